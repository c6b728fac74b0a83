/*
 * Paints each catalogue row itself. drawRow copies the row's cell rectangles, texts, icon and
 * export progress from the model into a listdraw::Row and leaves all painting to
 * listdraw::DrawListRow. rowBounds gives the same full-width rectangle to callers outside
 * painting.
 */
#include "mainwindow/CatalogueListView.h"

#include "catalogue/CatalogueListModel.h"
#include "mainwindow/ListViewDraw.h"

#include <QHeaderView>
#include <QPainter>

namespace {
constexpr int kIconGap = 2;
const QColor kFailedColour(0xc0, 0x10, 0x10);

// The status cell: a bar while the file is copied, then how the export ended, centred, a
// failure in red.
void ShowExportProgress(listdraw::Cell& cell, const ExportProgress& progress)
{
    using Stage = ExportProgress::Stage;
    // While copying, the cell becomes a bar, which DrawListRow draws in place of the text.
    if (progress.stage == Stage::Copying) {
        cell.bar = progress.percent;
        return;
    }
    cell.alignment = Qt::AlignCenter;
    if (progress.stage == Stage::Failed)
        cell.colour = kFailedColour;
}
}

CatalogueListView::CatalogueListView(QWidget* parent)
    : QTreeView(parent)
{
}

QRect CatalogueListView::rowBounds(int row) const
{
    // With no model, or a row out of range, the index is invalid and the result is an empty
    // rectangle.
    const QModelIndex first = model() ? model()->index(row, 0) : QModelIndex();
    const QRect cell = visualRect(first);
    if (!cell.isValid())
        return {};
    // The rectangle starts at column 0's left edge, which moves with horizontal scrolling, and
    // spans the header's whole length.
    const int left = header()->sectionViewportPosition(0);
    return QRect(left, cell.top(), header()->length(), cell.height());
}

void CatalogueListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    listdraw::Row row;
    const int columns = model()->columnCount();
    row.bounds = QRect(header()->sectionViewportPosition(0), option.rect.top(), header()->length(), option.rect.height());
    row.cells.reserve(size_t(columns));
    for (int column = 0; column < columns; ++column) {
        QRect cell(header()->sectionViewportPosition(column), option.rect.top(), header()->sectionSize(column),
                   option.rect.height());
        const QModelIndex at = index.siblingAtColumn(column);
        if (column == 0) {
            // The icon is 16×16, 2 px in and centred vertically, and the text starts 2 px after
            // it. Example: a cell at x 0 puts the icon on 2–17 and the text from 20.
            row.iconRect = QRect(cell.left() + kIconGap, cell.top() + (cell.height() - 16) / 2, 16, 16);
            row.icon = at.data(Qt::DecorationRole).value<QIcon>();
            cell.setLeft(row.iconRect.right() + 1 + kIconGap);
        }
        row.cells.push_back({cell, at.data(Qt::DisplayRole).toString(), Qt::AlignLeft, QColor(), std::nullopt});
        if (column == kColStatus)
            ShowExportProgress(row.cells.back(), at.data(CatalogueListModel::kExportProgressRole).value<ExportProgress>());
    }
    row.selected = selectionModel() && selectionModel()->isSelected(index);
    // This is the current row, whether or not the view has keyboard focus; DrawListRow uses it
    // only for selected rows.
    row.focused = currentIndex().row() == index.row();
    row.background = palette().color(QPalette::Base);
    // The pen carries the text colour for every cell; save and restore keep it out of the view's
    // other painting.
    painter->save();
    painter->setPen(palette().color(QPalette::Text));
    listdraw::DrawListRow(*painter, row);
    painter->restore();
}
