#pragma once
// Taking rows off the list, and on request their files with them: each file goes with its
// companions (a video's flight log, a photo's RAW twin) to the desktop's Trash, where a file
// manager can put them back, so that no file is left that nothing lists any more.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Catalogue;

struct RemovalReport {
    QStringList notMoved; // files that could not be moved to the Trash (a read-only card, …)
};

// Removes rows (positions in the list, in any order) from catalogue. With moveFiles, first moves
// each row's file and its companions to the Trash, and asks removeEmptiedFolder about each folder
// that is left empty, removing it on true. A row whose file could not be moved goes all the same:
// its file is in the report.
RemovalReport RemoveRows(Catalogue& catalogue, QList<int> rows, bool moveFiles,
                         const std::function<bool(const QString& folder)>& removeEmptiedFolder);

// True when folder holds nothing, hidden entries counted.
bool IsFolderEmpty(const QString& folder);
