#pragma once
// Which mounted file system a path lies on (from /proc/self/mountinfo): to tell whether an
// export folder lies in the card, also through a symlink or a bind mount, and how far a copy
// read back from that file system can be trusted to come from the disk rather than from memory.

#include <QString>
#include <optional>
#include <sys/types.h>

struct MountFacts {
    dev_t device = 0;   // st_dev of the files on it
    QString root;       // the folder of the file system mounted here ("/" for all of it)
    QString mountPoint;
    QString type;       // "ext4", "fuseblk", "tmpfs", ...
    QString source;     // "/dev/sdb1", ...
};

// The mount an existing path lies on, after symlinks; nothing when it cannot be told.
std::optional<MountFacts> MountOf(const QString& path);

// Where a folder lies in its file system, whichever symlinks and bind mounts lead to it.
struct PlaceOnDisk {
    dev_t device = 0;
    QString path; // from the file system's own top, "/"-separated, starting with "/"
};
std::optional<PlaceOnDisk> PlaceOf(const QString& path);
// Whether inner is outer or lies below it.
bool Within(const PlaceOnDisk& inner, const PlaceOnDisk& outer);

// How a copy on a file system can be read back from the disk itself. Its own cached pages are
// dropped first; beyond them:
// - a block device's file system (ext4, FAT, exFAT and NTFS in the kernel, btrfs, xfs): the read
//   goes to the device;
// - a drive served through FUSE (exFAT, NTFS): the driver reads the block device through that
//   device's own cache, so the device's cached pages are dropped too, which needs the right to
//   read the device;
// - a loop device (a disk image): the image file's cached pages are dropped too;
// - anything else (memory, the network, a FUSE file system without a device): no read can be
//   shown to reach a disk.
struct ReadBackReach {
    bool provable = true;
    QString device;      // the block device whose cache is dropped too (FUSE drives)
    QString backingFile; // a loop device's image, whose cache is dropped too
    QString whyNot;      // in Chinese, when not provable
};
ReadBackReach ReachOf(const MountFacts& mount);

// The image file of a loop device ("/dev/loop3", "/dev/loop3p1"); empty for any other device.
QString LoopBackingFile(const QString& device);
