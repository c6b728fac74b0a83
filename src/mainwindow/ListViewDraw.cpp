/*
 * Paints one report-view row from a Row. The background follows the selection state, then each
 * cell gets either a progress bar or its icon and elided text, and selected rows get a frame last.
 */
#include "mainwindow/ListViewDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace listdraw {

namespace {

// Rounds to the nearest whole number, halves to the even neighbour.
int RoundHalfEven(double value)
{
    // Example: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2.
    return int(std::nearbyint(value)); // the default rounding mode is to nearest, ties to even
}

void DrawCellText(QPainter& painter, const Cell& cell)
{
    // There are 3 px of padding on each side, so a cell 6 px wide or less draws no text.
    const QRect inner = cell.label.adjusted(3, 0, -3, 0);
    if (inner.width() <= 0 || cell.text.isEmpty())
        return;
    const QString shown = painter.fontMetrics().elidedText(cell.text, Qt::ElideRight, inner.width());
    if (cell.colour.isValid()) {
        painter.save();
        painter.setPen(cell.colour);
    }
    painter.drawText(inner, int(cell.alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    if (cell.colour.isValid())
        painter.restore();
}

// A one-pixel frame inside r, as a frame rectangle of the platform would draw it.
void FrameInside(QPainter& painter, const QRect& r, const QColor& colour)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
}

} // namespace

int ProgressPercent(double value, int maximum)
{
    // This is checked first, so a value at or past the maximum gives 100 even when the maximum is
    // 0.
    if (maximum <= value)
        return 100;
    // The negated form makes NaN and negatives both give 0. Example: 1 of 200 is 0.5 and shows 0;
    // 3 of 200 is 1.5 and shows 2.
    if (!(value > 0))
        return 0;
    return RoundHalfEven(value / maximum * 100.0);
}

void DrawRowIcon(QPainter& painter, const QRect& iconRect, const QIcon& icon)
{
    if (!icon.isNull())
        icon.paint(&painter, QRect(iconRect.topLeft(), QSize(16, 16)));
}

void DrawProgressCell(QPainter& painter, const QRect& cell, const QColor& frame, const QColor& bar, bool showAtZero,
                      BarStyle style, int maximum, double value, const QColor& brush)
{
    painter.fillRect(cell, brush);
    const int percent = ProgressPercent(value, maximum);
    if (percent == 0 && !showAtZero)
        return;

    // Edges as left/top inclusive and right/bottom exclusive.
    int left = cell.left() + 2, top = cell.top() + 2;
    int right = cell.left() + cell.width() - 2, bottom = cell.top() + cell.height() - 2;
    FrameInside(painter, QRect(left, top, right - left, bottom - top), frame);
    left += 2;
    top += 2;
    right -= 2;
    bottom -= 2;
    // Example: a cell at x 0, 100 wide, gets a frame on 2–97 and a bar space of 4–95 (92 px). At
    // 50 % the bar ends at 96 − 46 = 50.
    const int barEnd = right - RoundHalfEven((100 - percent) / 100.0 * (right - left));
    if (barEnd > left && bottom > top) {
        if (style == BarStyle::Solid) {
            painter.fillRect(QRect(left, top, barEnd - left, bottom - top), bar);
        } else {
            // Stripes are 1 px columns every 3 px, each shading from the brush at the top to the
            // bar colour at the bottom.
            QLinearGradient fade(0, top, 0, bottom);
            fade.setColorAt(0, brush);
            fade.setColorAt(1, bar);
            for (int x = left; x < barEnd; x += 3)
                painter.fillRect(QRect(x, top, 1, bottom - top), fade);
        }
    }

    const QString text = QString::asprintf("%d%%", percent);
    const QFontMetrics metrics = painter.fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    // The text is centred in the whole cell. An odd spare pixel goes to the left: in a 100 px
    // cell, a 21 px text starts at 40.
    const int x = cell.left() + (cell.width() + 1 - textWidth) / 2;
    const int y = cell.top() + (cell.height() + 1 - textHeight) / 2;
    painter.save();
    // The clip keeps a percentage wider than a narrow cell from spilling into its neighbours.
    painter.setClipRect(cell);
    painter.drawText(QRect(x, y, textWidth, textHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

void DrawListRow(QPainter& painter, const Row& row)
{
    const QRect r = row.bounds.adjusted(1, 0, -1, 0);
    const QColor background =
        row.selected ? (row.focused ? kFocusedBackground : kSelectedBackground) : row.background;
    painter.fillRect(r, background);

    for (int i = 0; i < int(row.cells.size()); ++i) {
        const Cell& cell = row.cells[size_t(i)];
        // A bar replaces the whole cell, icon included, out of 100. It uses the row's background
        // as its brush, so it matches the selection colour.
        if (cell.bar) {
            DrawProgressCell(painter, cell.label, kProgressColour, kProgressColour, false, BarStyle::Solid, 100,
                             *cell.bar, background);
            continue;
        }
        if (i == 0)
            DrawRowIcon(painter, row.iconRect, row.icon);
        DrawCellText(painter, cell);
    }

    if (row.selected)
        FrameInside(painter, r, row.focused ? kFocusedFrame : kSelectedFrame);
}

} // namespace listdraw
