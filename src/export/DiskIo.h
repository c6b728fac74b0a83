#pragma once
// The few system calls the copy, the hash list and the check share, with their retries and
// errors handled once: whole reads and writes, making a name or a folder durable, and giving a
// file a name without ever replacing one, on every file system a pilot plugs in.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <optional>
#include <sys/stat.h>

// A file descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd& operator=(Fd&& other) noexcept;
    // Closes now and tells close's errno (0 when it went well): a write the disk refuses may
    // only show here.
    int Close();
};

// A buffer for whole blocks, aligned so that reads that pass the cache by can use it.
struct AlignedBuffer {
    static constexpr qint64 kAlignment = 4096;
    explicit AlignedBuffer(qint64 bytes);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* data;
};

inline QByteArray NativePath(const QString& path) { return QFile::encodeName(path); }

// Reads up to bytes at the current position, as many as there are; -1 with errno on failure.
qint64 ReadFull(int fd, char* buffer, qint64 bytes);
// Reads exactly bytes at offset; false (errno set, or EIO at an early end) otherwise.
bool ReadAt(int fd, char* buffer, qint64 bytes, qint64 offset);
bool WriteFull(int fd, const char* buffer, qint64 bytes);

// Size and modification time of a regular file; nothing when it is missing or not a file.
std::optional<struct stat> RegularFile(const QByteArray& path);
// A file's modification time, to the millisecond, in UTC.
QDateTime ModifiedOf(const struct stat& info);

// Whether the open file lies on a file system served through FUSE (exFAT and NTFS drives on
// most desktops), where syncing the file system does not reach the drive.
bool OnFuse(int fd);

// The disk is full (nothing more fits on it).
bool IsDiskFull(int error);
// The disk is gone or fails as a whole (pulled, unmounted, turned read-only after errors): every
// later write to it would fail too.
bool IsDiskLost(int error);

// Makes what was done to the names in folder durable (created, renamed, removed): 0, or the
// errno. Through FUSE a file of the folder (fileInFolder, when given) is synced too, since a
// driver that cannot sync folders answers their sync with success.
int SyncFolder(const QString& folder, const QString& fileInFolder = {});

// Removes a hidden copy. It is emptied first: a full NTFS drive refuses to remove a file until
// it has room to note the removal, and the room the copy held is what later copies need.
bool RemoveHidden(const QByteArray& path);

// What marks the empty file that claims a name on disks that can neither rename without
// replacing nor give a file a second name (ClaimName).
extern const QByteArray kClaimMark;

// Gives the file at from the name to, never over a file that is there: 0, or the errno (EEXIST
// where any file is). Where the file system can neither rename without replacing nor link (FAT,
// exFAT), the name is claimed with a marked file made only where nothing is, and from is moved
// onto it: only that file of ours can then be replaced. A run killed between the two steps
// leaves the mark, or an empty file, beside from; RemoveLeftoverCopies clears both.
int ClaimName(const QByteArray& from, const QByteArray& to);
