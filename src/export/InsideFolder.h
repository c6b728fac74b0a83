#pragma once
// Opening the files an export folder holds without ever leaving it. The folder is on a drive
// anyone may have touched, and its record names files by path: a path with "..", an absolute
// path or a symbolic link on the way could make the program read, or replace, a file elsewhere.
// Every path is taken relative to the folder, through no link, and only a regular file is
// opened (a FIFO or a device is never opened, so a check never hangs on one).

#include "export/DiskIo.h"

#include <QString>
#include <QStringView>
#include <sys/stat.h>

// Whether a path as a record holds it stays inside its folder: relative, "/" between names,
// no empty, "." or ".." name and no NUL. The reason in Chinese when it does not; empty when it does.
QString WhyPathLeavesFolder(QStringView relative);

// What opening a file inside the folder found.
struct InsideFile {
    Fd fd;               // open for reading (only when asked to open and the file is fine)
    struct stat info {}; // the file's, when it is there
    int error = 0;       // errno when it cannot be reached (ENOENT: not there)
    QString refused;     // in Chinese: why the path is refused (leaves the folder, a link, not a file)
    bool ok() const { return error == 0 && refused.isEmpty(); }
};

class InsideFolder {
public:
    // How paths are followed: the kernel's confined lookup (openat2) where it has one, else
    // one name at a time, each opened without following a link. Both give the same answers.
    enum class Lookup { Best, ByName };
    // Opens the folder itself as given (it may be reached through a link: the user chose it).
    explicit InsideFolder(const QString& folder, Lookup lookup = Lookup::Best);

    bool opened() const { return folder_.fd >= 0; }
    int folderError() const { return folderError_; }

    // The regular file at relative, opened for reading.
    InsideFile Open(const QString& relative) const;
    // The same without opening it: whether it is there, a regular file, and its stat.
    InsideFile Stat(const QString& relative) const;
    // Whether the folder at relative (empty: the folder itself) is a real folder inside, reached
    // through no link; a part that is missing is ENOENT.
    InsideFile StatFolder(const QString& relative) const;

private:
    InsideFile Reach(const QString& relative, bool open, bool folder) const;
    int OpenPath(const QByteArray& relative, int flags) const; // O_PATH fd, or -1 with errno

    Fd folder_;
    int folderError_ = 0;
    bool kernelLookup_ = false;
};
