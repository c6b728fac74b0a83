/*
 * Stateless functions that turn a pointer position or a key into a column or a row of the list.
 * Every function that returns a row gives −1 for an empty list. The file search reads paths
 * through a callback rather than a model.
 */
#include "catalogue/ListNavigation.h"

#include "core/Helpers.h"

#include <array>

int ColumnUnderPointer(int x, int scroll, const std::vector<int>& widths)
{
    // With widths {100, 50} and no scroll, x 100 gives column 0 (its right edge counts), x 120
    // gives 1 and x 200 gives 2, the count. A scroll of 30 moves every edge 30 to the left.
    int left = -scroll;
    for (int i = 0; i < int(widths.size()); ++i) {
        if (left + widths[size_t(i)] >= x)
            return i;
        left += widths[size_t(i)];
    }
    return int(widths.size());
}

int ArrowKeyTarget(int currentRow, int rowCount, int direction)
{
    if (rowCount <= 0)
        return -1;
    if (currentRow < 0 || currentRow >= rowCount)
        return direction > 0 ? 0 : rowCount - 1;
    // Adding rowCount − 1 steps back one row without a negative remainder: row 0 of 5 goes to 4.
    // Any direction not above 0 counts as up.
    return (currentRow + (direction > 0 ? 1 : rowCount - 1)) % rowCount;
}

bool ExtInList(int count, const QString* pieces, const QString& extension)
{
    for (int i = 0; i < count; ++i)
        if (pieces[i] == extension)
            return true;
    return false;
}

int NextMatchingRow(int rowCount, const std::function<QString(int)>& pathOfRow, const QString& extensions, int index,
                    int direction)
{
    if (rowCount <= 0 || (direction != 0 && direction != 1))
        return -1;
    std::array<QString, 4> pieces;
    const int count = std::min(SplitStr(extensions, pieces, u'|'), 4);
    const auto matches = [&](int row) {
        const QString path = pathOfRow(row);
        const qsizetype dot = path.lastIndexOf(u'.');
        const qsizetype slash = path.lastIndexOf(u'/');
        // A dot before the last slash belongs to a folder name, so such a file has no extension.
        // The extension keeps its dot: "IMG.JPG" is compared as ".jpg".
        if (path.isEmpty() || dot < 0 || dot < slash)
            return false;
        return ExtInList(count, pieces.data(), LowerAsciiLetters(path.mid(dot)));
    };
    const int last = rowCount - 1;
    if (direction == 1) {
        // Walking rowCount rows from one past index visits every row once, with index itself last.
        const int start = index + 1 > last ? 0 : index + 1;
        for (int i = 0; i < rowCount; ++i) {
            const int row = (start + i) % rowCount;
            if (matches(row))
                return row;
        }
    } else {
        const int start = index - 1 < 0 ? last : index - 1;
        for (int i = 0; i < rowCount; ++i) {
            const int row = (start - i + rowCount) % rowCount;
            if (matches(row))
                return row;
        }
    }
    return -1;
}

int ListMoveTarget(ListMove move, int current, int rowCount, int pageRows)
{
    if (rowCount <= 0)
        return -1;
    // A page moves pageRows − 1 rows, but at least one: with 20 rows shown, PageDown moves 19
    // rows.
    const int page = std::max(pageRows - 1, 1);
    const bool none = current < 0 || current >= rowCount;
    int target = 0;
    switch (move) {
    case ListMove::Up: target = none ? rowCount - 1 : current - 1; break;
    case ListMove::Down: target = none ? 0 : current + 1; break;
    case ListMove::PageUp: target = none ? rowCount - 1 : current - page; break;
    case ListMove::PageDown: target = none ? 0 : current + page; break;
    case ListMove::Home: target = 0; break;
    case ListMove::End: target = rowCount - 1; break;
    }
    return std::clamp(target, 0, rowCount - 1);
}
