/*
 * Keeps one line edit over a list cell and writes its text into the catalogue by row key. Open
 * records the column, the row's key, its text and its place state. FollowTyping writes each change
 * through while the edit is open. Close or Cancel looks the row up again by key, writes the final
 * or the saved text, hides the edit and forgets the key.
 */
#include "mainwindow/PlaceEditor.h"

#include "catalogue/Catalogue.h"
#include "core/Helpers.h"
#include "services/Geocoder.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>

PlaceEditor::PlaceEditor(QLineEdit& edit, Catalogue& catalogue) : edit_(edit), catalogue_(catalogue) {}

void PlaceEditor::Open(int row, int column, int left, int width, const QRect& rowRect)
{
    column_ = column;
    rowKey_ = catalogue_.RowKey(row);
    edit_.setGeometry(left, rowRect.top(), width, rowRect.height() + 3);
    original_ = catalogue_.rows().text(row, column);
    originalState_ = catalogue_.Entry(row).placeState;
    edit_.setText(original_);
    edit_.show();
    edit_.setFocus();
}

void PlaceEditor::FollowTyping(const QString& text)
{
    if (!edit_.isVisible() || column_ != kColLocation)
        return; // only the place column is ever edited
    const int row = catalogue_.RowOfKey(rowKey_);
    if (row >= 0) // a text that stands for "..." gives the row back to the lookup at once
        catalogue_.SetPlace(row, text, TrimLowChars(text) == kPlacePending ? PlaceState::Pending : PlaceState::Typed);
}

void PlaceEditor::Close()
{
    const QString place = PlaceFromTyping(edit_.text());
    // A hidden editor or another column commits nothing, and a row removed since Open gives -1; in
    // each case the edit is only hidden.
    const int row = edit_.isVisible() && column_ == kColLocation ? catalogue_.RowOfKey(rowKey_) : -1;
    if (row >= 0) {
        // Example: a looked-up "Paris" closed unchanged keeps originalState_ through SetPlace
        // instead of being pinned as typed. Empty text always goes to TypePlace.
        if (!place.isEmpty() && place == original_)
            catalogue_.SetPlace(row, place, originalState_); // unchanged: whoever gave it keeps it
        else
            catalogue_.TypePlace(row, place);
    }
    edit_.hide();
    rowKey_.clear();
}

void PlaceEditor::Cancel()
{
    const int row = edit_.isVisible() && column_ == kColLocation ? catalogue_.RowOfKey(rowKey_) : -1;
    if (row >= 0)
        catalogue_.SetPlace(row, original_, originalState_);
    edit_.hide();
    rowKey_.clear();
}

QString PlaceFromTyping(const QString& typed)
{
    QStringList pieces;
    // Example: " Paris / France " splits into " Paris " and " France ", and each is trimmed; they
    // are joined as "Paris France". In "a//b" the empty middle piece is dropped.
    for (const QString& piece : typed.split(QRegularExpression(QStringLiteral("[/／]")))) {
        const QString trimmed = TrimLowChars(piece);
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces.join(u' ');
}

bool PlaceEditor::IsOpen() const
{
    return edit_.isVisible();
}
