/*
 * Walks a card's folder tree with the POSIX directory calls and collects every regular file as a
 * CardFile, skipping links and the folders LeftOut matches. Walk reads one folder and sets its
 * subfolders aside. It closes the folder, marks that folder's files with MarkListed, and only then
 * descends, so only one directory handle is open at a time and each folder's files are judged
 * against their own folder's names. Hidden state passes downward: a folder whose name starts with
 * "." hides everything below it. FilesOnCard trims the root, walks from it and sorts the result by
 * the path below the card.
 */
#include "catalogue/CardFiles.h"

#include "catalogue/MediaNames.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

bool LeftOut(const char* name)
{
    // The pattern is compiled once, on the first call, and matched case-insensitively against the
    // whole decoded name.
    static const QRegularExpression systemFolder(
        QStringLiteral("^(System Volume Information|\\.Spotlight-V100|\\.fseventsd|\\.Trashes|\\.Trash-\\d+|\\$RECYCLE\\.BIN)$"),
        QRegularExpression::CaseInsensitiveOption);
    return systemFolder.match(QFile::decodeName(name)).hasMatch();
}

// Marks the files of one folder that the scan lists, or that travel with a listed file, by the
// catalogue's own rule; a hidden name or a name in a hidden folder the scan never lists.
void MarkListed(QList<CardFile>& files, qsizetype first, bool hiddenFolder)
{
    // Files below a hidden folder keep listed false, the default.
    if (hiddenFolder)
        return;
    FolderNames names;
    for (qsizetype i = first; i < files.size(); ++i)
        names.Add(files[i].onCard.section(u'/', -1));
    for (qsizetype i = first; i < files.size(); ++i) {
        const QString name = files[i].onCard.section(u'/', -1);
        files[i].listed = !name.startsWith(u'.') && GoesWithTheList(name, names);
    }
}

void Walk(const QByteArray& folder, const QString& onCardFolder, bool hiddenFolder, QList<CardFile>& files)
{
    DIR* dir = opendir(folder.constData());
    if (!dir)
        return;
    QList<std::pair<QByteArray, bool>> subfolders; // path, hidden
    // This folder's files start at this index, and MarkListed looks only from here on.
    const qsizetype first = files.size();
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0 || LeftOut(name))
            continue;
        const QByteArray path = folder + '/' + name;
        CardFile file{QFile::decodeName(path), onCardFolder + QFile::decodeName(name)};
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) { // the file system does not say: look
            struct stat info {};
            if (lstat(path.constData(), &info) != 0)
                continue;
            // A link or any other kind ends as DT_UNKNOWN and is dropped below; lstat gives size
            // and time at no extra cost, so they are kept.
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            file.size = qint64(info.st_size);
            file.modified = info.st_mtim.tv_sec;
        }
        if (type == DT_DIR)
            subfolders.append({path, hiddenFolder || name[0] == '.'});
        else if (type == DT_REG)
            files.append(file);
    }
    closedir(dir);
    MarkListed(files, first, hiddenFolder);
    for (const auto& [path, hidden] : std::as_const(subfolders))
        Walk(path, onCardFolder + QFile::decodeName(path.mid(folder.size() + 1)) + u'/', hidden, files);
}

} // namespace

QList<CardFile> FilesOnCard(const QString& root)
{
    QByteArray folder = QFile::encodeName(root);
    // Trailing slashes are dropped so joined paths get a single "/" between parts; a lone "/" is
    // kept.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    QList<CardFile> files;
    Walk(folder, QString(), false, files);
    std::sort(files.begin(), files.end(), [](const CardFile& a, const CardFile& b) { return a.onCard < b.onCard; });
    return files;
}
