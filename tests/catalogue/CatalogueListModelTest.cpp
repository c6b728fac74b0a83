/*
 * Checks the table model behind the catalogue list: the column widths derived from the list's
 * width, the header texts, and the per-row texts and roles that the model builds from each
 * appended CatalogueEntry. Rows are added with appendEntry, which returns the new row's number.
 * They are changed in place with setPlace, setExportProgress and clearExportProgress, and views
 * must learn of each change through dataChanged. The name column also carries an image index, and
 * its picture comes from the pictureForImage callback called with that index.
 */
#include "catalogue/CatalogueListModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <numeric>

namespace {

TEST(CatalogueColumnWidths, FollowTheListWidthAndLeaveRoomForTheScrollBar)
{
    // For 790, w is 790 / 6 = 131 rounded down, and the six widths sum to 760, which leaves 30 for
    // the scroll bar.
    const auto widths = CatalogueColumnWidths(790);
    // w = 131: name, half for type and size, double for place, +10 for time, -35 for status.
    EXPECT_EQ(widths, (std::array<int, 6>{131, 65, 65, 262, 141, 96}));
    const int listWidth = 792; // divisible by 6 with an even sixth: the sum is exactly 25 short
    const auto even = CatalogueColumnWidths(listWidth);
    // With 792, w = 132 and the widths 132, 66, 66, 264, 142 and 97 sum to 767.
    EXPECT_EQ(std::accumulate(even.begin(), even.end(), 0), listWidth - 25);
    // A list too narrow for the status column gives it no width rather than a negative one.
    EXPECT_EQ(CatalogueColumnWidths(60)[kColStatus], 0);
}

TEST(CatalogueListModel, RowsCarryCaptionSubItemsAndImageIndex)
{
    CatalogueListModel model;
    // The picture is made from the image index, so the decoration checks below show which index
    // the model passed.
    model.pictureForImage = [](int image) { return QVariant(image * 100); };
    EXPECT_EQ(model.columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < kColumnCount; ++c)
        headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, QStringList({"名称", "类型", "大小", "位置(GPS)", "拍摄时间", "状态...."}));

    CatalogueEntry photo;
    photo.name = "P0001.JPG";
    photo.bytes = 1048576;
    photo.shotTime = WallClock(QDate(2017, 5, 3), QTime(14, 22, 10));
    photo.place = "...";
    // appendEntry returns the row the entry landed on, counted from zero.
    EXPECT_EQ(model.appendEntry(photo), 0);
    CatalogueEntry video = photo;
    video.kind = MediaKind::Video;
    video.bytes = 1234567890;
    video.shotTime = {};
    video.exported = ExportProgress::Copying(37);
    EXPECT_EQ(model.appendEntry(video), 1);
    EXPECT_EQ(model.rowCount(), 2);
    const auto texts = [&](int row) {
        QStringList shown;
        for (int c = 0; c < kColumnCount; ++c)
            shown << model.data(model.index(row, c), Qt::DisplayRole).toString();
        return shown;
    };
    // 1048576 bytes show as 1.00, that is megabytes with two decimals; an entry with no export
    // progress has an empty status.
    EXPECT_EQ(texts(0), QStringList({"P0001.JPG", "图片", "1.00", "...", "2017/05/03 14:22:10", ""}));
    // 1234567890 / 1048576 = 1177.376..., which is shown as 1,177.38 with a thousands separator.
    EXPECT_EQ(texts(1), QStringList({"P0001.JPG", "视频", "1,177.38", "...", "0000/00/00 00:00:00", "37"}))
        << "a time with no valid date shows as zeros";

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Exactly one dataChanged is expected, and the place state is stored along with the text.
    model.setPlace(1, "遂宁市 船山区 灵泉街道", PlaceState::Web);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(1, kColLocation), Qt::DisplayRole).toString(), QStringLiteral("遂宁市 船山区 灵泉街道"));
    EXPECT_EQ(model.entry(1).placeState, PlaceState::Web);
    // Row 0 keeps its own place, so setPlace touched only row 1.
    EXPECT_EQ(model.text(0, kColLocation), QStringLiteral("..."));
    model.clearExportProgress();
    EXPECT_EQ(model.text(1, kColStatus), QString());
    // The photo row gets image 6 and the video row image 7. The decoration is pictureForImage of
    // that index, 6 * 100 = 600, and only the name column has one.
    EXPECT_EQ(model.data(model.index(0, kColName), CatalogueListModel::kImageIndexRole).toInt(), 6);
    EXPECT_EQ(model.data(model.index(0, kColName), Qt::DecorationRole).toInt(), 600);
    EXPECT_EQ(model.data(model.index(1, kColName), CatalogueListModel::kImageIndexRole).toInt(), 7);
    EXPECT_FALSE(model.data(model.index(0, kColType), Qt::DecorationRole).isValid());
}

// The status column shows a copy under way as its percentage and how the export ended as a word;
// the view reads the progress itself to draw it.
TEST(CatalogueListModel, TheStatusColumnShowsTheExportsProgressAndEnd)
{
    using Stage = ExportProgress::Stage;
    struct Case {
        ExportProgress progress;
        QString text;
    };
    // A copy at zero percent still shows 0, unlike an entry with no progress at all, which shows
    // nothing.
    const Case cases[] = {
        {{}, ""},
        {ExportProgress::Copying(0), "0"},
        {ExportProgress::Copying(37), "37"},
        {{Stage::Verified}, "已校验"},
        {{Stage::Copied}, "已复制"},
        {{Stage::Present}, "已存在"},
        {{Stage::Failed}, "失败"},
    };
    CatalogueListModel model;
    model.appendEntry(CatalogueEntry{});
    const QModelIndex status = model.index(0, kColStatus);
    for (const Case& c : cases) {
        model.setExportProgress(0, c.progress);
        EXPECT_EQ(model.data(status, Qt::DisplayRole).toString(), c.text);
        // The progress role hands back the whole ExportProgress for the view to draw, and it must
        // equal what was set.
        EXPECT_EQ(model.data(status, CatalogueListModel::kExportProgressRole).value<ExportProgress>(), c.progress);
    }
}

} // namespace
