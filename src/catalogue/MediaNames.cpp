#include "catalogue/MediaNames.h"

#include "core/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>

bool HasListedExt(const QString& name, const QString& extensions)
{
    std::array<QString, 8> pieces;
    const int count = std::min<int>(SplitStr(extensions, pieces, u'|'), int(pieces.size()));
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : LowerAsciiLetters(name.mid(dot));
    for (int i = 0; i < count; ++i)
        if (extension == pieces[size_t(i)])
            return true;
    return false;
}

bool IsPhotoName(const QString& name)
{
    return HasListedExt(name, kPhotoExtensions);
}

namespace {

// A name with its extension (from its last ".") lower-cased A-Z.
QString WithLowerExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot) + LowerAsciiLetters(name.mid(dot));
}

} // namespace

QList<Companion> CompanionFinder::Of(const QString& path)
{
    const QFileInfo file(path);
    auto names = folders_.constFind(file.path());
    if (names == folders_.constEnd()) {
        QHash<QString, QString> listed;
        for (const QString& name : QDir(file.path()).entryList(QDir::Files | QDir::Hidden))
            listed.insert(WithLowerExtension(name), name);
        names = folders_.insert(file.path(), listed);
    }
    const QString extension = IsPhotoName(path) ? QStringLiteral(".DNG") : QStringLiteral(".SRT");
    const auto companion = names->constFind(file.completeBaseName() + LowerAsciiLetters(extension));
    if (companion == names->constEnd())
        return {};
    return {{file.path() + u'/' + *companion, extension}};
}

QStringList CompanionFinder::MoveToTrashWithCompanions(const QString& path)
{
    QStringList left;
    QStringList files{path};
    for (const Companion& companion : Of(path))
        files << companion.path;
    for (const QString& file : std::as_const(files)) {
        QString inTrash;
        if (!QFile::exists(file))
            continue;
        if (!QFile::moveToTrash(file, &inTrash)) {
            left << file;
            continue;
        }
        if (QFileInfo(inTrash).isAbsolute())
            continue;
        // Qt, when it cannot make a Trash folder, moves the file into "files/" of the working
        // folder and says it succeeded: the file goes back, its note is removed, and it counts
        // as not moved.
        const QDir here = QDir::current();
        QFile::rename(here.absoluteFilePath(inTrash), file);
        QFile::remove(here.absoluteFilePath(QStringLiteral("info/") + QFileInfo(inTrash).fileName() + QStringLiteral(".trashinfo")));
        here.rmdir(QStringLiteral("files"));
        here.rmdir(QStringLiteral("info"));
        left << file;
    }
    return left;
}
