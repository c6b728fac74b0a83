#include "catalogue/MediaNames.h"

#include "core/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <span>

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

// A name without its extension (from its last ".").
QString Stem(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

// Files of these extensions are followed by the file of their name with extension.
struct CompanionRule {
    QString owners;
    QString extension; // as a copy takes it
    QString lowerExtension;
};

std::span<const CompanionRule> CompanionRules()
{
    static const CompanionRule rules[] = {
        {kJpegExtensions, QStringLiteral(".DNG"), QStringLiteral(".dng")},
        {kVideoExtensions, QStringLiteral(".SRT"), QStringLiteral(".srt")},
    };
    return rules;
}

// The name of the companion of the file called name, found among folder's names; empty when it
// has none. rule (optional) is set to the rule it follows.
QString CompanionName(const QString& name, const FolderNames& folder, const CompanionRule** rule = nullptr)
{
    for (const CompanionRule& candidate : CompanionRules())
        if (HasListedExt(name, candidate.owners)) {
            if (rule)
                *rule = &candidate;
            return folder.Find(Stem(name), candidate.lowerExtension);
        }
    return {};
}

// Whether the file called name follows another file of its folder.
bool IsCompanion(const QString& name, const FolderNames& folder)
{
    for (const CompanionRule& rule : CompanionRules()) {
        if (!HasListedExt(name, rule.lowerExtension))
            continue;
        std::array<QString, 8> owners;
        const int count = std::min<int>(SplitStr(rule.owners, owners, u'|'), int(owners.size()));
        for (int i = 0; i < count; ++i) {
            const QString owner = folder.Find(Stem(name), owners[size_t(i)]);
            // The owner's companion is this very name (of two names that differ only in the
            // case of their extension, one is).
            if (!owner.isEmpty() && CompanionName(owner, folder) == name)
                return true;
        }
    }
    return false;
}

} // namespace

void FolderNames::Add(const QString& name)
{
    const QString key = WithLowerExtension(name);
    const auto known = names_.find(key);
    if (known == names_.end())
        names_.insert(key, name);
    else if (name < *known)
        *known = name; // the same one of two such names, whatever order the folder lists them in
}

QString FolderNames::Find(const QString& stem, const QString& lowerExtension) const
{
    return names_.value(stem + lowerExtension);
}

bool HasMediaExtension(const QString& name)
{
    static const QString extensions = kPhotoExtensions + u'|' + kVideoExtensions;
    return HasListedExt(name, extensions);
}

bool IsListedName(const QString& name, const FolderNames& folder)
{
    return HasMediaExtension(name) && !IsCompanion(name, folder);
}

bool GoesWithTheList(const QString& name, const FolderNames& folder)
{
    return IsListedName(name, folder) || IsCompanion(name, folder);
}

const FolderNames& CompanionFinder::NamesIn(const QString& folder)
{
    auto names = folders_.constFind(folder);
    if (names == folders_.constEnd()) {
        FolderNames listed;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            listed.Add(name);
        names = folders_.insert(folder, listed);
    }
    return *names;
}

QList<Companion> CompanionFinder::Of(const QString& path)
{
    const QFileInfo file(path);
    const CompanionRule* rule = nullptr;
    const QString companion = CompanionName(file.fileName(), NamesIn(file.path()), &rule);
    if (companion.isEmpty())
        return {};
    return {{file.path() + u'/' + companion, rule->extension}};
}

bool CompanionFinder::IsListed(const QString& path)
{
    const QFileInfo file(path);
    return IsListedName(file.fileName(), NamesIn(file.path()));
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
