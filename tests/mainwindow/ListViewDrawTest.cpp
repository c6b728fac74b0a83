/*
 * Checks row drawing by painting a made-up three-column row offscreen through DrawListRow and
 * reading pixels back against the colour constants that listdraw exports. PaintRow fixes the
 * geometry: name 20–120, text 120–200, and a progress cell from x = 200 that runs to the image's
 * right edge. BarLength counts the bar's columns inside that cell, and ProgressPercent's rounding
 * is tested on its own.
 */
#include "mainwindow/ListViewDraw.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace listdraw;

// Paints a row of three columns (name, text, progress) into an image; the third shows a bar
// when copied is set.
QImage PaintRow(std::optional<double> copied, bool selected, bool focused, int progressWidth = 112)
{
    // The image is exactly 200 + progressWidth wide, so the progress cell ends at the image's
    // right edge; BarLength depends on this when it stops 4 pixels short of the image width.
    QImage image(200 + progressWidth, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Row row;
    row.bounds = QRect(0, 0, image.width(), 24);
    row.cells = {{QRect(20, 0, 100, 24), "P0001.JPG", Qt::AlignLeft, QColor(), std::nullopt},
                 {QRect(120, 0, 80, 24), "图片", Qt::AlignLeft, QColor(), std::nullopt},
                 {QRect(200, 0, progressWidth, 24), QString(), Qt::AlignCenter, QColor(), copied}};
    row.iconRect = QRect(2, 4, 16, 16);
    row.selected = selected;
    row.focused = focused;
    DrawListRow(painter, row);
    return image;
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Columns inside the progress frame (4 pixels in from the cell's edges) painted in the bar colour.
int BarLength(const QImage& image)
{
    int length = 0;
    // It scans from the cell's left edge (200) plus the 4-pixel inset. For a 108-pixel cell the
    // image is 308 wide, so x runs from 204 to 303, which is the 100 inner columns the length test
    // assumes.
    for (int x = 204; x < image.width() - 4; ++x)
        if (At(image, x, 6) == kProgressColour && At(image, x, 5) == kProgressColour)
            ++length;
    return length;
}

TEST(ListViewDraw, SelectedRowsGetTheirBackgroundAndFrame)
{
    // The focused frame sits one pixel inside the row on the left and covers the top (y = 0) and
    // bottom (y = 23) rows, while x = 0 stays white.
    const QImage focused = PaintRow(std::nullopt, true, true);
    EXPECT_EQ(At(focused, 150, 12), kFocusedBackground);
    EXPECT_EQ(At(focused, 1, 12), kFocusedFrame) << "the frame is one pixel in from the left";
    EXPECT_EQ(At(focused, 150, 0), kFocusedFrame);
    EXPECT_EQ(At(focused, 150, 23), kFocusedFrame);
    EXPECT_EQ(At(focused, 0, 12), QColor(Qt::white)) << "left of the frame";

    const QImage other = PaintRow(std::nullopt, true, false);
    EXPECT_EQ(At(other, 150, 12), kSelectedBackground);
    EXPECT_EQ(At(other, 150, 0), kSelectedFrame);

    const QImage plain = PaintRow(std::nullopt, false, false);
    EXPECT_EQ(At(plain, 150, 12), QColor(Qt::white));
    EXPECT_EQ(At(plain, 150, 0), QColor(Qt::white));
}

TEST(ListViewDraw, ProgressBarLengthFollowsThePercentage)
{
    // A 112-pixel cell leaves an inner width of 104 pixels; "1" on an inner width of 100
    // pixels (a 108-pixel cell) is one pixel long.
    EXPECT_EQ(BarLength(PaintRow(1, false, false, 108)), 1);
    // 100 on the default 112-pixel cell fills all 104 inner columns.
    EXPECT_EQ(BarLength(PaintRow(100, false, false)), 104);
    EXPECT_EQ(BarLength(PaintRow(250, false, false)), 104) << "past the maximum: a full bar";
    // On a 100-pixel inner width the percentage maps one-to-one to pixels: 50 gives 50 columns,
    // and 37.6 gives 38, so it rounds rather than truncates.
    EXPECT_EQ(BarLength(PaintRow(50, false, false, 108)), 50);
    EXPECT_EQ(BarLength(PaintRow(37.6, false, false, 108)), 38);
}

TEST(ListViewDraw, NoFrameForEmptyOrZeroStatus)
{
    // An absent value, zero and a negative value must all draw no frame. Every column of the cell
    // is sampled on every second row.
    for (const std::optional<double> copied : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-5)}) {
        const QImage image = PaintRow(copied, true, false);
        for (int x = 200; x < image.width(); ++x)
            for (int y = 0; y < 24; y += 2)
                ASSERT_NE(At(image, x, y), kProgressColour) << copied.value_or(-1) << " at " << x << "," << y;
    }
    const QImage framed = PaintRow(37.6, false, false);
    // The frame is at x = 202 and the bar starts at 204, so column 203 must stay background.
    EXPECT_EQ(At(framed, 202, 12), kProgressColour) << "the frame lies 2 pixels inside the cell";
    EXPECT_EQ(At(framed, 203, 12), QColor(Qt::white)) << "a gap between frame and bar";
}

TEST(ListViewDraw, ThePercentageIsWrittenInTheCell)
{
    // The text is drawn over the bar: some pixels in the cell's middle are neither bar, frame
    // nor background.
    const QImage image = PaintRow(37.6, false, false);
    // It counts pixels that are neither bar colour nor white, which can only come from the drawn
    // text; more than 10 means a caption is there.
    int ink = 0;
    for (int x = 200; x < image.width(); ++x)
        for (int y = 4; y < 20; ++y) {
            const QColor c = At(image, x, y);
            ink += (c != kProgressColour && c != QColor(Qt::white)) ? 1 : 0;
        }
    EXPECT_GT(ink, 10);
}

TEST(ListViewDraw, PercentRoundsHalvesToEven)
{
    // Exact halves go to the even neighbour: 0.5 → 0, 1.5 → 2, 2.5 → 2, 99.5 → 100. Values are
    // clamped to 0..100, so −1 → 0 and 250 → 100.
    const std::pair<double, int> cases[] = {{0, 0}, {-1, 0}, {0.4, 0}, {0.5, 0}, {1.5, 2}, {2.5, 2},
                                            {37.6, 38}, {99.5, 100}, {100, 100}, {250, 100}};
    for (const auto& [value, percent] : cases)
        EXPECT_EQ(ProgressPercent(value, 100), percent) << value;
}

TEST(ListViewDraw, LongCaptionsEndInAnEllipsis)
{
    QImage image(60, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QString name = "DJI_0001_VERY_LONG_NAME.JPG";
    // Only Qt's own elidedText is exercised here: 54 pixels cannot hold the name, so it must end
    // in U+2026.
    EXPECT_TRUE(painter.fontMetrics().elidedText(name, Qt::ElideRight, 54).endsWith(QChar(0x2026)));
}

} // namespace
