/*
 * Keeps the list model, the set of listed keys and the entries waiting to be shown in step.
 * AddEntry builds an entry from what the scan found, refuses a key that is already listed or
 * pending, and queues it; Flush hands the whole queue to the model in one insertion. Removal,
 * clearing and typed places all go through a row's key, so listedKeys_ and the rows keep agreeing.
 * Typed places are loaded, saved and forgotten through the TypedPlaceStore callbacks, and each
 * callback is called only when it is set.
 */
#include "catalogue/Catalogue.h"

#include "core/Helpers.h"
#include "services/Geocoder.h"

Catalogue::Catalogue(TypedPlaceStore typedPlaces)
    : rows_(std::make_unique<CatalogueListModel>())
    , typedPlaces_(std::move(typedPlaces))
{
    // The place column shows names only: its tooltip shows the position behind the name, and
    // where a video's position came from when its log lies inside it (or why that log could not
    // be read).
    rows_->toolTipForPlace = [this](int row) {
        const CatalogueEntry& entry = Entry(row);
        QString tip = entry.position ? QStringLiteral("GPS：%1").arg(PositionText(entry.position)) : QStringLiteral("没有位置信息");
        if (entry.position && entry.logInside)
            tip += QStringLiteral("\n位置取自视频内嵌的飞行记录");
        if (!entry.readProblem.isEmpty())
            tip += u'\n' + entry.readProblem;
        return tip;
    };
}

bool Catalogue::AddEntry(const NewEntry& made, const QString& rootText)
{
    const qsizetype slash = made.path.lastIndexOf(u'/');
    CatalogueEntry entry;
    entry.name = made.path.mid(slash + 1);
    entry.key = CatalogueKey(entry.name, ShotTimeText(made.shotTime));
    // The key enters the set at once, so a duplicate within the same unflushed batch is refused as
    // well.
    if (listedKeys_.contains(entry.key))
        return false;
    listedKeys_.insert(entry.key);
    SetEntryFolder(entry, made.path.left(slash + 1), rootText);
    entry.kind = made.kind;
    entry.bytes = made.bytes;
    entry.shotTime = made.shotTime;
    entry.shotTimeFrom = made.shotTimeFrom;
    entry.position = made.position;
    entry.logInside = made.logInside;
    entry.readProblem = made.readProblem;

    entry.place = kPlacePending;
    // The place is looked up first under the shot-time key, then under the key the file's own time
    // gives; when neither is found, the place stays kPlacePending and the state keeps its Pending
    // default.
    if (typedPlaces_.load
        && (typedPlaces_.load(entry.key, entry.place)
            || (made.fileTime && typedPlaces_.load(CatalogueKey(entry.name, ShotTimeText(*made.fileTime)), entry.place))))
        entry.placeState = PlaceState::Typed;
    pendingEntries_.push_back(std::move(entry));
    return true;
}

void Catalogue::Flush()
{
    rows_->appendEntries(std::move(pendingEntries_));
    // The moved-from vector is cleared so that the next batch starts empty.
    pendingEntries_.clear();
}

void Catalogue::RemoveEntry(int row)
{
    if (row < 0 || row >= rows_->rowCount())
        return;
    // The key is taken out before the row goes, since RowKey reads it from the row.
    listedKeys_.remove(RowKey(row));
    rows_->removeRow(row);
}

void Catalogue::Clear()
{
    // Pending entries are shown first so they are removed with the rest; rows are taken from the
    // end so no remaining row has to shift.
    Flush();
    while (rows_->rowCount() > 0)
        rows_->removeRow(rows_->rowCount() - 1);
    listedKeys_.clear();
}

int Catalogue::RowOfKey(const QString& key, int hint) const
{
    const int count = rows_->rowCount();
    if (hint >= 0 && hint < count && RowKey(hint) == key)
        return hint;
    for (int row = 0; row < count; ++row)
        if (RowKey(row) == key)
            return row;
    return -1;
}

void Catalogue::TypePlace(int row, const QString& place)
{
    if (row < 0 || row >= rows_->rowCount())
        return;
    const QString key = RowKey(row);
    const QString kept = TrimLowChars(place);
    if (kept.isEmpty() || kept == kPlacePending) {
        if (typedPlaces_.forget)
            typedPlaces_.forget(key);
        SetPlace(row, kPlacePending, PlaceState::Pending);
        return;
    }
    if (typedPlaces_.save)
        typedPlaces_.save(key, kept);
    SetPlace(row, kept, PlaceState::Typed);
}

QString Catalogue::SourcePath(int row) const
{
    if (row < 0 || row >= rows_->rowCount())
        return {};
    return Entry(row).Path();
}
