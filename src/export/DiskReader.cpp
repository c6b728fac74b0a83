#include "export/DiskReader.h"

#include "export/DiskIo.h"
#include "export/FileHash.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads of the check: large, and aligned for reads that pass the cache by.
constexpr qint64 kReadBytes = 4 * 1024 * 1024;

// Reads a whole open file and hashes it; false with errno set when a read fails.
bool HashOpenFile(int fd, uint64_t& hash, std::stop_token stop, const std::function<void(qint64)>& progress, bool& stopped)
{
    thread_local AlignedBuffer buffer(kReadBytes);
    Xxh64 state;
    for (;;) {
        if (stop.stop_requested()) {
            stopped = true;
            return false;
        }
        const qint64 got = ReadFull(fd, buffer.data, kReadBytes);
        if (got < 0)
            return false;
        state.Add(buffer.data, size_t(got));
        if (progress && got > 0)
            progress(got);
        if (got < kReadBytes)
            break;
    }
    hash = state.Value();
    return true;
}

// Drops the clean cached pages of a whole file or device.
void DropPages(const QString& path)
{
    Fd fd(open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.fd >= 0)
        posix_fadvise(fd.fd, 0, 0, POSIX_FADV_DONTNEED);
}

// cachestat(2) (Linux 6.5): how many pages of a range of a file are in memory, in one call.
// The system's headers may predate it.
struct CacheStatRange {
    uint64_t offset;
    uint64_t length;
};
struct CacheStat {
    uint64_t cached;
    uint64_t dirty;
    uint64_t writeback;
    uint64_t evicted;
    uint64_t recentlyEvicted;
};
constexpr long kCacheStatCall = 451;

} // namespace

qint64 ResidentPages(int fd, qint64 size)
{
    if (size <= 0)
        return 0;
    static std::atomic<bool> noCacheStat = false;
    if (!noCacheStat) {
        CacheStatRange range{0, uint64_t(size)};
        CacheStat stat{};
        if (syscall(kCacheStatCall, fd, &range, &stat, 0) == 0)
            return qint64(stat.cached);
        if (errno == ENOSYS)
            noCacheStat = true; // an older kernel: pages are counted with mincore
    }
    void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    const qint64 page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(size_t((size + page - 1) / page));
    qint64 resident = -1;
    if (mincore(map, size_t(size), pages.data()) == 0)
        resident = std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
    munmap(map, size_t(size));
    return resident;
}

DiskReader::Disk& DiskReader::DiskOf(dev_t device, const QString& path)
{
    auto it = disks_.find(device);
    if (it == disks_.end()) {
        Disk disk;
        if (const std::optional<MountFacts> mount = MountOf(path))
            disk.reach = ReachOf(*mount);
        else
            disk.reach = {false, {}, {}, QStringLiteral("不知道 %1 在哪个磁盘上").arg(path)};
        it = disks_.insert(device, disk);
    }
    return *it;
}

void DiskReader::DropCacheBelow(Disk& disk)
{
    if (disk.cacheDropped)
        return;
    // What the file system wrote is on the device by now (it was synced): only clean pages are
    // dropped, and the next read of the device goes to the disk.
    if (!disk.reach.device.isEmpty())
        DropPages(disk.reach.device);
    if (!disk.reach.backingFile.isEmpty())
        DropPages(disk.reach.backingFile);
    disk.cacheDropped = true;
}

void DiskReader::Synced(const QString& path)
{
    struct stat info {};
    if (stat(NativePath(path).constData(), &info) == 0)
        DiskOf(info.st_dev, path).cacheDropped = false;
}

QString DiskReader::WhyNotFromDisk(const QString& path)
{
    struct stat info {};
    if (stat(NativePath(path).constData(), &info) != 0)
        return QStringLiteral("不知道 %1 在哪个磁盘上").arg(path);
    return DiskOf(info.st_dev, path).reach.whyNot;
}

DiskReader::Outcome DiskReader::Read(const QString& path, std::stop_token stop,
                                     const std::function<void(qint64 bytes)>& progress, const std::function<void()>& beforeRead)
{
    Fd file(open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        Outcome outcome;
        outcome.error = errno;
        return outcome;
    }
    return Read(std::move(file), path, stop, progress, beforeRead);
}

DiskReader::Outcome DiskReader::Read(Fd cached, const QString& path, std::stop_token stop,
                                     const std::function<void(qint64 bytes)>& progress, const std::function<void()>& beforeRead)
{
    Outcome outcome;
    struct stat info {};
    if (fstat(cached.fd, &info) != 0) {
        outcome.error = errno;
        return outcome;
    }
    Disk& disk = DiskOf(info.st_dev, path);
    posix_fadvise(cached.fd, 0, 0, POSIX_FADV_DONTNEED);
    DropCacheBelow(disk);
    if (beforeRead)
        beforeRead();
    if (info.st_size > kReadBytes) // worth its call for large files only
        posix_fadvise(cached.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Pages that stayed (a file system that keeps them) are passed by.
    const bool resident = ResidentPages(cached.fd, info.st_size) != 0;
    // The same file opened anew past the cache, through its descriptor: never by its path, which
    // may since name another file.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(cached.fd);
    Fd direct(resident ? open(self.constData(), O_RDONLY | O_CLOEXEC | O_DIRECT) : -1);
    bool passedCache = !resident;
    if (direct.fd >= 0) {
        outcome.read = HashOpenFile(direct.fd, outcome.hash, stop, progress, outcome.stopped);
        passedCache = outcome.read;
        if (!outcome.read && !outcome.stopped && errno != EINVAL) {
            outcome.error = errno;
            return outcome;
        }
    }
    if (!outcome.read && !outcome.stopped) // no way past the cache here: read it as it is
        outcome.read = HashOpenFile(cached.fd, outcome.hash, stop, progress, outcome.stopped);
    if (!outcome.read && !outcome.stopped)
        outcome.error = errno;
    // What a large file's read left in memory goes, so that a long run does not push everything
    // else out of it; a small file's few pages are not worth the call.
    if (info.st_size > kReadBytes)
        posix_fadvise(cached.fd, 0, 0, POSIX_FADV_DONTNEED);
    outcome.fromDisk = outcome.read && passedCache && disk.reach.provable;
    outcome.size = qint64(info.st_size);
    outcome.modified = info.st_mtim;
    return outcome;
}
