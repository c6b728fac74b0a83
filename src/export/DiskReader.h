#pragma once
// Reading a file back from the disk it lies on rather than from memory, to prove that the disk
// holds what it was given: the file's cached pages are dropped first, on a FUSE drive or a loop
// device the cache below the file system too (see ReachOf), and where pages stay, the file is
// read past the cache. What was read is dropped again, so a long run does not fill the memory.

#include "export/DiskIo.h"
#include "export/Mounts.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <sys/types.h>
#include <time.h>

class DiskReader {
public:
    struct Outcome {
        bool read = false;     // the whole file was read (false: error says why, or stopped)
        bool stopped = false;
        int error = 0;         // errno of a failed read
        uint64_t hash = 0;     // XXH64 of the bytes read
        bool fromDisk = false; // the bytes provably came from the disk, not from memory
        qint64 size = 0;       // the file's, as it was read
        struct timespec modified {}; // the file's modification time as the disk keeps it
    };
    // Reads the whole file and hashes it. progress hears of every block read; beforeRead runs
    // once the file's pages are dropped, just before it is read (the tests change the disk there).
    Outcome Read(const QString& path, std::stop_token stop = {}, const std::function<void(qint64 bytes)>& progress = {},
                 const std::function<void()>& beforeRead = {});
    // The same of a file already open for reading (opened inside an export folder through no
    // link); path names it for the disk's lookup.
    Outcome Read(Fd file, const QString& path, std::stop_token stop = {}, const std::function<void(qint64 bytes)>& progress = {},
                 const std::function<void()>& beforeRead = {});
    // Files just written on the disk of path were synced: the cache below its file system holds
    // them and is dropped again before the next read there.
    void Synced(const QString& path);
    // Why reads from the disk of path cannot be shown to reach it; empty when they can.
    QString WhyNotFromDisk(const QString& path);

private:
    struct Disk {
        ReadBackReach reach;
        bool cacheDropped = false; // the cache below the file system, since the last sync
    };
    Disk& DiskOf(dev_t device, const QString& path);
    void DropCacheBelow(Disk& disk);

    QHash<dev_t, Disk> disks_;
};

// How many pages of the first size bytes of the open file are in memory (-1: cannot tell).
qint64 ResidentPages(int fd, qint64 size);
