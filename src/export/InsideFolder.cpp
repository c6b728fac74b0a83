/*
 * Confines every path a record names to one export folder. WhyPathLeavesFolder rejects absolute,
 * empty, "." or ".." names by text alone; Reach then looks the path up from the folder's
 * descriptor, taken once by the constructor, through OpenPath. OpenPath uses openat2, or walks one
 * name at a time when the kernel lacks it or ByName is asked. Reach stats what it reached, keeps
 * only a regular file or, for StatFolder, a folder, and reopens it for reading only for Open.
 */
#include "export/InsideFolder.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

int OpenAt2(int folder, const char* path, int flags)
{
    open_how how{};
    how.flags = uint64_t(flags);
    // RESOLVE_BENEATH fails with EXDEV and the symlink flags with ELOOP; Reach turns exactly those
    // two errnos into refusals.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(syscall(SYS_openat2, folder, path, &how, sizeof how));
}

// Whether this kernel has the confined lookup (Linux 5.6 and later).
bool KernelHasOpenAt2()
{
    static const bool has = [] {
        Fd probe(OpenAt2(AT_FDCWD, ".", O_PATH | O_CLOEXEC));
        // Only ENOSYS means the call is absent; any other failure still proves the kernel has it.
        return probe.fd >= 0 || errno != ENOSYS;
    }();
    return has;
}

} // namespace

QString WhyPathLeavesFolder(QStringView relative)
{
    if (relative.isEmpty())
        return QStringLiteral("路径是空的");
    if (relative.startsWith(u'/'))
        return QStringLiteral("是绝对路径，不在导出文件夹内");
    if (relative.contains(QChar(0)))
        return QStringLiteral("路径中有空字符");
    // "a//b" splits into "a", "", "b", so the empty name is refused.
    for (const QStringView name : relative.split(u'/')) {
        if (name.isEmpty() || name == u".")
            return QStringLiteral("路径的写法不规范（有空的或“.”的部分）");
        if (name == u"..")
            return QStringLiteral("路径经过“..”，会离开导出文件夹");
    }
    return {};
}

InsideFolder::InsideFolder(const QString& folder, Lookup lookup)
    : folder_(open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      folderError_(folder_.fd < 0 ? errno : 0), kernelLookup_(lookup == Lookup::Best && KernelHasOpenAt2())
{
}

int InsideFolder::OpenPath(const QByteArray& relative, int flags) const
{
    if (kernelLookup_)
        return OpenAt2(folder_.fd, relative.constData(), flags);
    // One name at a time: each is looked at before it is opened, and opened without following it.
    Fd at(dup(folder_.fd));
    const QList<QByteArray> names = relative.split('/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        struct stat info {};
        // The name is looked at without following it: a link gives ELOOP here, and Reach reports
        // it as a link.
        if (fstatat(at.fd, names[i].constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (S_ISLNK(info.st_mode)) {
            errno = ELOOP;
            return -1;
        }
        const bool last = i == names.size() - 1;
        if (!last && !S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        // Names on the way are opened O_PATH only; O_NOFOLLOW makes a link swapped in after the
        // fstatat fail instead of being followed.
        Fd next(openat(at.fd, names[i].constData(), (last ? flags : O_PATH | O_CLOEXEC) | O_NOFOLLOW));
        if (next.fd < 0)
            return -1;
        at = std::move(next);
    }
    // Ownership passes to the caller, so at's destructor must not close it.
    return std::exchange(at.fd, -1);
}

InsideFile InsideFolder::Reach(const QString& relative, bool openIt, bool folder) const
{
    InsideFile file;
    if (folder_.fd < 0) {
        file.error = folderError_;
        return file;
    }
    // The folder itself has no relative name, which WhyPathLeavesFolder would refuse.
    if (folder && relative.isEmpty()) {
        fstat(folder_.fd, &file.info);
        return file;
    }
    if (QString why = WhyPathLeavesFolder(relative); !why.isEmpty()) {
        file.refused = std::move(why);
        return file;
    }
    const QByteArray native = QFile::encodeName(relative);
    Fd path(OpenPath(native, O_PATH | O_CLOEXEC));
    if (path.fd < 0 || fstat(path.fd, &file.info) != 0) {
        if (errno == ELOOP)
            file.refused = QStringLiteral("路径经过符号链接，可能指向导出文件夹之外");
        else if (errno == EXDEV)
            file.refused = QStringLiteral("路径离开了导出文件夹");
        else
            file.error = errno;
        return file;
    }
    if (folder) {
        if (!S_ISDIR(file.info.st_mode))
            file.error = ENOTDIR;
        return file;
    }
    // A FIFO or device is refused before any read open, so nothing blocks on it.
    if (!S_ISREG(file.info.st_mode)) {
        file.refused = QStringLiteral("不是普通文件");
        return file;
    }
    if (!openIt)
        return file;
    // The very file looked at is opened for reading: through its descriptor where /proc is
    // there, else by a second lookup whose result must be the same file.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(path.fd);
    // Reopening the O_PATH descriptor through /proc reaches the same inode without another lookup.
    file.fd = Fd(open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd.fd < 0)
        file.fd = Fd(OpenPath(native, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    if (file.fd.fd < 0 || fstat(file.fd.fd, &opened) != 0) {
        file.error = errno;
        file.fd = Fd();
    } else if (opened.st_dev != file.info.st_dev || opened.st_ino != file.info.st_ino) {
        file.refused = QStringLiteral("文件在读取时被替换了");
        file.fd = Fd();
    }
    return file;
}

InsideFile InsideFolder::Open(const QString& relative) const
{
    return Reach(relative, true, false);
}

InsideFile InsideFolder::Stat(const QString& relative) const
{
    return Reach(relative, false, false);
}

InsideFile InsideFolder::StatFolder(const QString& relative) const
{
    return Reach(relative, false, true);
}
