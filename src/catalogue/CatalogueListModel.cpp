/*
 * A table model over a vector of CatalogueEntry, one row per entry and one column per header,
 * whose shown texts all come from Text. Rows change only through the append, remove, sort and set
 * calls, and each of these wraps its change in the model's begin/end calls or change signals so
 * that views and persistent indexes follow. Icons and the place tooltip come from the
 * pictureForImage and toolTipForPlace callbacks when they are set. Free helpers size the columns
 * from the list's width and store widths as comma-separated shares in ten-thousandths of it;
 * CompareCellTexts orders texts the same way sortRows orders text columns.
 */
#include "catalogue/CatalogueListModel.h"

#include "resources/ImageIndexes.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace {
// There is one header per column, in column order, and columnHeader returns them.
const char* const kHeaders[kColumnCount] = {"名称", "类型", "大小", "位置(GPS)", "拍摄时间", "状态...."};
}

std::array<int, kColumnCount> CatalogueColumnWidths(int listWidth)
{
    // For example, a list 600 wide gives w = 100 and widths 100, 50, 50, 200, 110, 65. A list
    // under six wide gives zero for every column except the fifth, which gets 10.
    const int w = std::max(0, listWidth / kColumnCount);
    const int c = w;
    return {w, c / 2, c / 2, 2 * c, c + 10, std::max(0, c - 35)};
}

namespace {
constexpr int kMostShare = 40000; // a column four times the list's width: wider is a slip
} // namespace

ColumnShares ColumnSharesOf(const std::array<int, kColumnCount>& widths, int listWidth)
{
    ColumnShares shares{};
    for (size_t i = 0; i < shares.size(); ++i)
        shares[i] = listWidth > 0 ? int(std::clamp<qint64>(qint64(widths[i]) * 10000 / listWidth, 0, kMostShare)) : 0;
    return shares;
}

std::array<int, kColumnCount> ColumnWidthsOf(const ColumnShares& shares, int listWidth)
{
    std::array<int, kColumnCount> widths{};
    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] = int(qint64(std::max(listWidth, 0)) * shares[i] / 10000);
    return widths;
}

QString ColumnSharesText(const ColumnShares& shares)
{
    QStringList parts;
    for (const int share : shares)
        parts << QString::number(share);
    return parts.join(u',');
}

std::optional<ColumnShares> ParseColumnShares(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != kColumnCount)
        return std::nullopt;
    ColumnShares shares{};
    int sum = 0;
    for (int i = 0; i < kColumnCount; ++i) {
        bool ok = false;
        // Each piece is trimmed, so "2500, 1250" reads the same as "2500,1250".
        shares[size_t(i)] = parts[i].trimmed().toInt(&ok);
        if (!ok || shares[size_t(i)] < 0 || shares[size_t(i)] > kMostShare)
            return std::nullopt;
        sum += shares[size_t(i)];
    }
    // All zeros would leave every column with no width, so that text is refused.
    if (sum == 0)
        return std::nullopt;
    return shares;
}

int CompareCellTexts(const QString& a, const QString& b)
{
    // Only ASCII a to z fold to upper case; all other characters compare by code unit.
    const auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c; };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = fold(a[i].unicode());
        const char16_t y = fold(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter comes first: "AB" sorts before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString CatalogueListModel::columnHeader(int column)
{
    return (column >= 0 && column < kColumnCount) ? QString::fromUtf8(kHeaders[column]) : QString();
}

QString CatalogueListModel::ShotTimeSourceText(TimeSource source)
{
    switch (source) {
    case TimeSource::Exif:
        return QStringLiteral("拍摄时间取自照片的Exif信息");
    case TimeSource::FlightLog:
        return QStringLiteral("拍摄时间取自飞行记录（无人机的时钟）");
    case TimeSource::EmbeddedFlightLog:
        return QStringLiteral("拍摄时间取自视频内嵌的飞行记录（无人机的时钟）");
    case TimeSource::Container:
        return QStringLiteral("拍摄时间取自视频文件记录的创建时间");
    case TimeSource::FileTime:
        break;
    }
    return QStringLiteral("拍摄时间取自文件的修改时间");
}

QString CatalogueListModel::StatusText(const ExportProgress& progress)
{
    using Stage = ExportProgress::Stage;
    switch (progress.stage) {
    case Stage::None: return {};
    case Stage::Copying: return QString::number(progress.percent);
    case Stage::Verified: return QStringLiteral("已校验");
    case Stage::Copied: return QStringLiteral("已复制");
    case Stage::Present: return QStringLiteral("已存在");
    case Stage::Failed: return QStringLiteral("失败");
    }
    return {};
}

qint64 CatalogueListModel::StatusOrder(const ExportProgress& progress)
{
    // Not exported, then copying by its percentage, then how the export ended.
    using Stage = ExportProgress::Stage;
    static const QHash<Stage, int> rank = {{Stage::None, 0},   {Stage::Copying, 1}, {Stage::Copied, 2},
                                           {Stage::Verified, 3}, {Stage::Present, 4}, {Stage::Failed, 5}};
    // A percent stays within 0..100, below the step of 1000, so copying rows never reach the next
    // rank: copying at 40 gives 1040, and Copied gives 2000. These ranks put Copied before
    // Verified, unlike the enum's order.
    return qint64(rank.value(progress.stage)) * 1000 + (progress.stage == Stage::Copying ? progress.percent : 0);
}

QString CatalogueListModel::Text(const CatalogueEntry& entry, int column)
{
    switch (column) {
    case kColName:
        return entry.name;
    case kColType:
        return entry.kind == MediaKind::Photo ? kTypePhoto : kTypeVideo;
    case kColSize:
        return FileSizeText(entry.bytes);
    case kColLocation:
        return entry.place;
    case kColShotTime:
        return ShotTimeText(entry.shotTime);
    case kColStatus:
        return StatusText(entry.exported);
    default:
        return {};
    }
}

int CatalogueListModel::ImageIndex(const CatalogueEntry& entry)
{
    return entry.kind == MediaKind::Photo ? kImgPhotoRow : kImgVideoRow;
}

int CatalogueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int CatalogueListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CatalogueListModel::data(const QModelIndex& index, int role) const
{
    // A row past the end gives an empty value; a negative row already makes the index invalid.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CatalogueEntry& e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Text(e, index.column());
    case Qt::DecorationRole:
        if (index.column() == kColName && pictureForImage)
            return pictureForImage(ImageIndex(e));
        return {};
    case Qt::ToolTipRole:
        if (index.column() == kColLocation && toolTipForPlace)
            return toolTipForPlace(index.row());
        // The shot-time tooltip says where the time came from, with any read problem on its own
        // line after it.
        if (index.column() == kColShotTime)
            return e.readProblem.isEmpty() ? ShotTimeSourceText(e.shotTimeFrom)
                                          : ShotTimeSourceText(e.shotTimeFrom) + u'\n' + e.readProblem;
        return {};
    case kImageIndexRole:
        return ImageIndex(e);
    case kExportProgressRole:
        return QVariant::fromValue(e.exported);
    default:
        return {};
    }
}

QVariant CatalogueListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnHeader(section);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

int CatalogueListModel::appendEntry(CatalogueEntry entry)
{
    const int at = rowCount();
    // beginInsertRows has to come before the vector grows and endInsertRows after it, so views
    // only see the row once it exists.
    beginInsertRows({}, at, at);
    entries_.push_back(std::move(entry));
    endInsertRows();
    return at;
}

void CatalogueListModel::appendEntries(std::vector<CatalogueEntry>&& entries)
{
    if (entries.empty())
        return;
    const int first = rowCount();
    // One insertion signal covers the whole batch, from first to first + size - 1.
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    entries_.insert(entries_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    endInsertRows();
    // This leaves the caller's vector empty, whatever the move left in it.
    entries.clear();
}

void CatalogueListModel::removeRow(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    beginRemoveRows({}, index, index);
    entries_.erase(entries_.begin() + index);
    endRemoveRows();
}

void CatalogueListModel::sortRows(int column, int way)
{
    if (column < 0 || column >= kColumnCount)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // stable_sort keeps rows with equal keys in their present order; a way above zero sorts
    // ascending, and any other value sorts descending by swapping the operands.
    const auto compareBy = [&](const auto& keys) {
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            const auto& a = keys[size_t(x)];
            const auto& b = keys[size_t(y)];
            return way > 0 ? a < b : b < a;
        });
    };
    if (column == kColSize || column == kColStatus) {
        // Sizes and export progress order by what they are, not by their texts ("9.00" before
        // "10.00", 9 % before 10 %).
        std::vector<qint64> keys(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i)
            keys[i] = column == kColSize ? entries_[i].bytes : StatusOrder(entries_[i].exported);
        compareBy(keys);
    } else {
        // Fold each text once; then plain code-unit comparisons order the rows.
        std::vector<QString> folded(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            folded[i] = Text(entries_[i], column);
            for (QChar& ch : folded[i])
                if (ch >= u'a' && ch <= u'z')
                    ch = QChar(ch.unicode() - (u'a' - u'A'));
        }
        compareBy(folded);
    }
    std::vector<CatalogueEntry> sorted;
    sorted.reserve(entries_.size());
    std::vector<int> newPosition(entries_.size());
    // order[i] is the old row placed at position i; newPosition is its inverse, mapping each old
    // row to its new one.
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(entries_[size_t(order[i])]));
        newPosition[size_t(order[i])] = int(i);
    }
    entries_ = std::move(sorted);
    // Selections and other kept positions follow their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& index : before)
        after << this->index(newPosition[size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CatalogueListModel::setPlace(int row, const QString& place, PlaceState state)
{
    // row must be in range; only the place cell is reported as changed.
    CatalogueEntry& e = entries_[static_cast<size_t>(row)];
    e.place = place;
    e.placeState = state;
    const QModelIndex changed = index(row, kColLocation);
    emit dataChanged(changed, changed);
}

void CatalogueListModel::setExportProgress(int row, const ExportProgress& progress)
{
    entries_[static_cast<size_t>(row)].exported = progress;
    const QModelIndex changed = index(row, kColStatus);
    emit dataChanged(changed, changed);
}

void CatalogueListModel::clearExportProgress()
{
    for (CatalogueEntry& e : entries_)
        e.exported = {};
    // One signal covers the whole status column, and an empty list sends none.
    if (!entries_.empty())
        emit dataChanged(index(0, kColStatus), index(rowCount() - 1, kColStatus));
}
