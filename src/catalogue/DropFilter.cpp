/*
 * Keeps the dropped names the catalogue can take and derives a scan-time text from the first one
 * kept.
 */
#include "catalogue/DropFilter.h"

#include "catalogue/FileTimes.h"
#include "catalogue/MediaNames.h"

#include <QFileInfo>

QStringList KeepDroppedNames(const QStringList& names)
{
    QStringList kept;
    CompanionFinder folders;
    for (const QString& name : names) {
        const QFileInfo info(name);
        // A directory is kept without further checks, and a file only when IsListed accepts its
        // absolute path; names that are neither are dropped.
        if (info.isDir() || (info.isFile() && folders.IsListed(info.absoluteFilePath())))
            kept << name;
    }
    return kept;
}

QString ScanTimeOfDrop(const QStringList& names)
{
    const QStringList kept = KeepDroppedNames(names);
    // Only the first kept name counts; no kept name or an invalid creation time gives an empty
    // string.
    const QDateTime created = kept.isEmpty() ? QDateTime() : FileCreationTime(kept.front());
    return created.isValid() ? created.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString();
}
