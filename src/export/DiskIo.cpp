/*
 * Wraps the POSIX calls the export shares: an owning descriptor, page-aligned buffers, reads and
 * writes repeated over EINTR and short counts, stat helpers, errno classification, folder syncs,
 * and a rename that never replaces a name. Failures come back as errno, either set or returned, so
 * callers can pass the value to IsDiskFull and IsDiskLost.
 */
#include "export/DiskIo.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// statfs's f_type of file systems served through FUSE.
constexpr long kFuseMagic = 0x65735546;
} // namespace

Fd::~Fd()
{
    if (fd >= 0)
        close(fd);
}

// Closes the descriptor held now before taking over other's. It leaves other at -1 so that other's
// destructor closes nothing. Self-assignment changes nothing.
Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

int Fd::Close()
{
    if (fd < 0)
        return 0;
    const int closed = close(fd);
    fd = -1;
    // fd is cleared even when close fails, so the same descriptor is never closed a second time.
    return closed == 0 ? 0 : errno;
}

AlignedBuffer::AlignedBuffer(qint64 bytes)
    : data(static_cast<char*>(std::aligned_alloc(size_t(kAlignment), size_t((bytes + kAlignment - 1) / kAlignment * kAlignment))))
{
}

AlignedBuffer::~AlignedBuffer()
{
    std::free(data);
}

qint64 ReadFull(int fd, char* buffer, qint64 bytes)
{
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t got = read(fd, buffer + done, size_t(bytes - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // At end of file the count so far is returned, and the caller compares it with what it
        // asked for.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool ReadAt(int fd, char* buffer, qint64 bytes, qint64 offset)
{
    qint64 done = 0;
    while (done < bytes) {
        const ssize_t got = pread(fd, buffer + done, size_t(bytes - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // An early end sets no errno of its own, so EIO is set for callers that read errno
            // after false.
            if (got == 0)
                errno = EIO;
            return false;
        }
        done += got;
    }
    return true;
}

bool WriteFull(int fd, const char* buffer, qint64 bytes)
{
    for (qint64 done = 0; done < bytes;) {
        const ssize_t put = write(fd, buffer + done, size_t(bytes - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

std::optional<struct stat> RegularFile(const QByteArray& path)
{
    struct stat info {};
    if (stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info;
}

QDateTime ModifiedOf(const struct stat& info)
{
    // Seconds become milliseconds and whole milliseconds of the nanoseconds are added: 12 s and
    // 345678901 ns give 12345 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

bool OnFuse(int fd)
{
    struct statfs info {};
    return fstatfs(fd, &info) == 0 && long(info.f_type) == kFuseMagic;
}

bool IsDiskFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

bool IsDiskLost(int error)
{
    switch (error) {
    case EIO:       // the drive fails, or was pulled (ext4, exFAT and NTFS through FUSE)
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ENOTCONN:  // the FUSE driver is gone
    case ESHUTDOWN:
    case ESTALE:
    case EROFS:     // the file system turned itself read-only after errors
        return true;
    default:
        return false;
    }
}

int SyncFolder(const QString& folder, const QString& fileInFolder)
{
    Fd dir(open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return errno;
    if (fsync(dir.fd) != 0 && errno != EINVAL) // EINVAL: folders cannot be synced here (and need not be)
        return errno;
    if (!fileInFolder.isEmpty() && OnFuse(dir.fd)) {
        Fd file(open(NativePath(fileInFolder).constData(), O_RDONLY | O_CLOEXEC));
        if (file.fd < 0)
            return errno;
        if (fsync(file.fd) != 0)
            return errno;
    }
    return 0;
}

bool RemoveHidden(const QByteArray& path)
{
    truncate(path.constData(), 0);
    return unlink(path.constData()) == 0;
}

const QByteArray kClaimMark = QByteArrayLiteral("ORVEK-FILE: name claimed for a copy under way\n");

int ClaimName(const QByteArray& from, const QByteArray& to)
{
    // Where to exists, RENAME_NOREPLACE fails with EEXIST, which is returned by the check below.
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // The file system cannot rename without replacing (NTFS and exFAT drives through FUSE): a
    // second name, which is refused where any file is, then the first name goes.
    if (link(from.constData(), to.constData()) == 0) {
        // Once the link stands the file has both names, and removing from completes the move.
        unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return errno;
    // O_EXCL makes this fail with EEXIST wherever any file has the name, so no existing file is
    // ever taken over.
    Fd claim(open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    if (claim.fd < 0)
        return errno;
    if (!WriteFull(claim.fd, kClaimMark.constData(), kClaimMark.size())) {
        const int error = errno;
        unlink(to.constData());
        return error;
    }
    claim.Close();
    if (rename(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    // The failed rename leaves the marked claim, which is removed so the name is free again; from
    // keeps its name.
    unlink(to.constData());
    return error;
}
