/*
 * Tests the list's navigation helpers and its sorting. The helpers cover the column under the
 * pointer, arrow-key and page moves, and jumping to the next row whose path ends in one of several
 * suffixes. CatalogueListModel is filled with entries and sorted by column in both directions;
 * sizes and statuses sort by their values, other texts by CompareCellTexts, and equal texts keep
 * their order.
 */
#include "catalogue/CatalogueListModel.h"
#include "catalogue/ListNavigation.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(ColumnUnderPointer, FirstColumnWhoseRightEdgeIsAtOrPastThePointer)
{
    // The right edges fall at 100, 150, 200 and 400. The pointer's x plus the scroll is matched
    // against them: 10 + 95 = 105 lands in column 1, and 401 lies past every edge, so it gets 4,
    // one past the last column.
    const std::vector<int> widths = {100, 50, 50, 200};
    const std::tuple<int, int, int> cases[] = {
        // x, scroll, column
        {0, 0, 0}, {100, 0, 0}, {101, 0, 1}, {150, 0, 1}, {399, 0, 3}, {400, 0, 3}, {401, 0, 4},
        {10, 95, 1}, {0, 120, 1},
    };
    for (const auto& [x, scroll, column] : cases)
        EXPECT_EQ(ColumnUnderPointer(x, scroll, widths), column) << x << " " << scroll;
}

TEST(ArrowKeyTarget, WrapsAtBothEnds)
{
    // ArrowKeyTarget takes the current row, the row count and the step.
    EXPECT_EQ(ArrowKeyTarget(0, 3, 1), 1);
    EXPECT_EQ(ArrowKeyTarget(2, 3, 1), 0);
    EXPECT_EQ(ArrowKeyTarget(0, 3, -1), 2);
    EXPECT_EQ(ArrowKeyTarget(1, 3, -1), 0);
    EXPECT_EQ(ArrowKeyTarget(-1, 3, 1), 0) << "no current row: Down starts at the top";
    EXPECT_EQ(ArrowKeyTarget(-1, 3, -1), 2) << "no current row: Up starts at the bottom";
    // With no rows there is no target.
    EXPECT_EQ(ArrowKeyTarget(-1, 0, 1), -1);
    // A single row wraps onto itself.
    EXPECT_EQ(ArrowKeyTarget(0, 1, 1), 0);
}

// The suffix list is split on '|' and matched ignoring case, so ".jpg" finds "P2.JPG". Direction 1
// searches forward, 0 backward, and any other value finds nothing.
TEST(NextMatchingRow, WrapsAroundAndLooksAtItselfLast)
{
    // Rows 2 and 5 are photos; row 3 has no record; the rest are videos.
    const QStringList paths = {"/c/V0.MOV", "/c/V1.mp4", "/c/P2.JPG", "", "/c/V4.mov", "/c/P5.jpg", "/c/V6.MP4"};
    const auto pathOf = [&](int row) { return paths[row]; };
    const int n = int(paths.size());
    // Forward from 5 passes 6, wraps to 0 and 1, and reaches 2.
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".jpg", 5, 1), 2);
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".jpg", 5, 0), 2);
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".jpg", 2, 1), 5);
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".jpg", 6, 1), 2) << "past the last row: from the top";
    // A start of 0 going backward wraps to 6 and then finds 5.
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".jpg", 0, 0), 5) << "before the first row: from the bottom";
    // Forward from 1 skips photo row 2 and empty row 3 and finds the .mov at 4.
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".mov|.mp4", 1, 1), 4);
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".mov|.mp4", 0, 0), 6);
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".jpg", 5, 2), -1) << "another direction";
    EXPECT_EQ(NextMatchingRow(n, pathOf, ".png", 5, 1), -1);

    const QStringList onePhoto = {"/c/V0.MOV", "/c/P1.JPG"};
    // The current row is tried after every other row, so a lone match is returned rather than
    // nothing.
    EXPECT_EQ(NextMatchingRow(2, [&](int r) { return onePhoto[r]; }, ".jpg", 1, 1), 1) << "the only match is itself";
    EXPECT_EQ(NextMatchingRow(2, [&](int r) { return onePhoto[r]; }, ".jpg", 1, 0), 1);
}

// Unlike ArrowKeyTarget, these moves clamp at the ends instead of wrapping. A page step is page -
// 1 rows (3 to 7 with a page of 5), but at least one row when the page is 1. With no current row,
// Down and PageDown go to the top and Up to the bottom; with no rows the target is -1.
TEST(ListMoveTarget, StepsPagesAndEndsStopAtTheEnds)
{
    using M = ListMove;
    const struct {
        M move;
        int current, rows, page, target;
    } cases[] = {
        {M::Down, 3, 10, 5, 4},   {M::Up, 3, 10, 5, 2},      {M::Down, 9, 10, 5, 9},   {M::Up, 0, 10, 5, 0},
        {M::PageDown, 3, 10, 5, 7}, {M::PageDown, 7, 10, 5, 9}, {M::PageUp, 7, 10, 5, 3}, {M::PageUp, 2, 10, 5, 0},
        {M::PageDown, 3, 10, 1, 4}, {M::Home, 6, 10, 5, 0},     {M::End, 2, 10, 5, 9},
        {M::Down, -1, 10, 5, 0},  {M::Up, -1, 10, 5, 9},     {M::PageDown, -1, 10, 5, 0}, {M::Down, 0, 0, 5, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListMoveTarget(c.move, c.current, c.rows, c.page), c.target)
            << int(c.move) << " from " << c.current << " of " << c.rows;
}

// Sizes and statuses sort by what they are: their texts would put "10.00" before "9.00" and a
// copy at 100 % before one at 25 %.
TEST(SortRows, SizesAndStatusesByWhatTheyAre)
{
    using Stage = ExportProgress::Stage;
    struct Row {
        double mebibytes;
        ExportProgress progress;
    };
    // A default ExportProgress, the 0.5 MiB row, has no status text and sorts before every copy.
    const std::vector<Row> rows = {
        {9, ExportProgress::Copying(25)},       {10, {Stage::Failed, 0}},   {0.5, {}},
        {1177.38, ExportProgress::Copying(100)}, {2, {Stage::Verified, 0}}, {100, ExportProgress::Copying(9)},
    };
    CatalogueListModel model;
    for (const Row& row : rows) {
        CatalogueEntry entry;
        // Sizes are stored in bytes rounded from MiB, and the size texts show two decimals, group
        // separators and no leading zero.
        entry.bytes = std::llround(row.mebibytes * 1048576);
        entry.exported = row.progress;
        model.appendEntry(entry);
    }
    const auto column = [&](int which) {
        QStringList texts;
        for (int r = 0; r < model.rowCount(); ++r)
            texts << model.text(r, which);
        return texts;
    };
    // The second argument is the direction: 1 sorts ascending and -1 descending.
    model.sortRows(kColSize, 1);
    EXPECT_EQ(column(kColSize), QStringList({".50", "2.00", "9.00", "10.00", "100.00", "1,177.38"}));
    model.sortRows(kColSize, -1);
    EXPECT_EQ(column(kColSize), QStringList({"1,177.38", "100.00", "10.00", "9.00", "2.00", ".50"}));
    model.sortRows(kColStatus, 1);
    // The status order is no status, then copies by their number, then verified, then failed.
    EXPECT_EQ(column(kColStatus), QStringList({"", "9", "25", "100", "已校验", "失败"}));
}

TEST(SortRows, TextOrderWithLettersFoldedAndTheDirectionGiven)
{
    CatalogueListModel model;
    for (const char* place : {"2.00", ".50", "1,177.38", "b", "B", "a"}) {
        CatalogueEntry entry;
        entry.place = QString::fromUtf8(place);
        model.appendEntry(entry);
    }
    QStringList order;
    model.sortRows(kColLocation, 1);
    for (int r = 0; r < model.rowCount(); ++r)
        order << model.text(r, kColLocation);
    // The sort is stable: b and B keep the order they were appended in both directions.
    EXPECT_EQ(order, QStringList({".50", "1,177.38", "2.00", "a", "b", "B"})) << "b and B compare equal and keep their order";
    model.sortRows(kColLocation, -1);
    order.clear();
    for (int r = 0; r < model.rowCount(); ++r)
        order << model.text(r, kColLocation);
    EXPECT_EQ(order, QStringList({"b", "B", "a", "2.00", "1,177.38", ".50"}));

    EXPECT_LT(CompareCellTexts("0", "100"), 0);
    // Plain texts compare character by character, so "100" comes before "25".
    EXPECT_LT(CompareCellTexts("100", "25"), 0);
    EXPECT_LT(CompareCellTexts("图片", "视频"), 0) << "UTF-16 order for other characters";
    EXPECT_EQ(CompareCellTexts("abc", "ABC"), 0);
    // Letters compare as their upper-case forms: 'A' (0x41) is below '_' (0x5F), so '_' sorts
    // after 'a'.
    EXPECT_GT(CompareCellTexts("_", "a"), 0) << "'_' lies between the upper- and lower-case letters";
}

} // namespace
