/*
 * Takes rows off the catalogue, and with moveFiles first sends each row's file and its companions
 * to the Trash through one CompanionFinder, offering each emptied folder to the callback.
 */
#include "catalogue/RemoveJob.h"

#include "catalogue/Catalogue.h"
#include "catalogue/MediaNames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

RemovalReport RemoveRows(Catalogue& catalogue, QList<int> rows, bool moveFiles,
                         const std::function<bool(const QString& folder)>& removeEmptiedFolder)
{
    // Sorted and without duplicates, so the backward removal below takes each row once, at its
    // current position.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    RemovalReport report;
    if (moveFiles) {
        CompanionFinder companions;
        for (const int row : std::as_const(rows)) {
            const QString path = catalogue.Entry(row).Path();
            report.notMoved << companions.MoveToTrashWithCompanions(path);
            const QString folder = QFileInfo(path).path();
            // With a null callback emptied folders stay; otherwise only its true removes one.
            if (IsFolderEmpty(folder) && removeEmptiedFolder && removeEmptiedFolder(folder))
                QDir().rmdir(folder);
        }
    }
    // From the last row up, so that the positions of the rows still to go stay put.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        catalogue.RemoveEntry(*row);
    return report;
}

bool IsFolderEmpty(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}
