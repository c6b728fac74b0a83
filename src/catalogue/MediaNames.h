#pragma once
// Which files the catalogue lists, by the extension of their names (compared after lower-casing
// A-Z) and the names beside them, and the files that follow a listed one in export and removal.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// "|"-separated extension lists.
inline const QString kJpegExtensions = QStringLiteral(".jpg|.jpeg");
inline const QString kRawExtensions = QStringLiteral(".dng");
inline const QString kPhotoExtensions = kJpegExtensions + u'|' + kRawExtensions;
inline const QString kVideoExtensions = QStringLiteral(".mp4|.mov");

// True when the name's extension (from its last "."), lower-cased A-Z, is one of the
// "|"-separated extensions.
bool HasListedExt(const QString& name, const QString& extensions);
// A JPEG or a RAW photo.
bool IsPhotoName(const QString& name);
// A photo or a video: the names IsListedName decides on (not all of them are listed).
bool HasMediaExtension(const QString& name);

// The names of one folder's files, each found by its name with the extension lower-cased.
class FolderNames {
public:
    void Add(const QString& name);
    // The name that is stem + lowerExtension in some case of the extension; empty when none is.
    QString Find(const QString& stem, const QString& lowerExtension) const;

private:
    QHash<QString, QString> names_; // name with its extension lower-cased -> name
};

// The one rule of what the catalogue lists, given the names of the file's folder: a photo or a
// video, except a file that follows another one as its companion (below). So a RAW photo
// (".DNG") is listed on its own unless a JPEG of its name is beside it.
bool IsListedName(const QString& name, const FolderNames& folder);

// Whether the file called name goes with the list: listed, or the companion of a listed file.
bool GoesWithTheList(const QString& name, const FolderNames& folder);

// A file beside a listed one that goes where it goes: a video's flight log (".SRT"), a JPEG's
// RAW twin (".DNG"), each of the same name in any case. extension is the one a copy takes.
struct Companion {
    QString path;
    QString extension;
};

// Finds the companions of many files and whether files are listed, reading each folder's
// names once: an export or a removal asks for thousands of files of one folder, and listing the
// folder for each was quadratic.
class CompanionFinder {
public:
    QList<Companion> Of(const QString& path);
    // IsListedName of the file at path among its folder's names.
    bool IsListed(const QString& path);
    // Moves the file and its companions to the desktop's Trash (where a file manager can put
    // them back), so that no file is left that nothing lists or exports any more. Returns those
    // that could not be moved (a read-only card, a file system without a place for a Trash).
    QStringList MoveToTrashWithCompanions(const QString& path);

private:
    const FolderNames& NamesIn(const QString& folder);

    QHash<QString, FolderNames> folders_;
};
