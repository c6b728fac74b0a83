#pragma once
// A disk for one test that fails the way drives really fail, on demand. Bottom to top: an image
// file; the failing_disk drive (our own FUSE file system, see FailingDiskDaemon.cpp), which
// keeps written blocks in a volatile cache until a flush; a loop device over the drive's
// disk.img; and the file system under test mounted on that loop device.
//
// Needs root, /dev/fuse, losetup and the file system's tools; when any of them is missing,
// ok() is false and why() says which, so the test can skip with that reason.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

class FailingDisk {
public:
    enum class Kind { Ext4, Exfat, Ntfs };

    FailingDisk(Kind kind, qint64 bytes);
    // Unmounts everything (lazily as a last resort), detaches the loop devices and stops the
    // drive.
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool ok() const { return ok_; }
    // Why the disk could not be made or replugged, in plain words.
    QString why() const { return why_; }
    // The mounted disk's top folder, with a trailing "/"; empty when nothing is mounted.
    QString root() const;
    // The loop device the disk is mounted from.
    QString device() const { return loopDevice_; }

    static const char* Name(Kind kind);

    // The drive is pulled: the writes it has not flushed are lost and every later read, write
    // and flush fails with EIO.
    bool Pull();
    // While on, the drive stores other bytes than it acknowledged: the byte right after each
    // kFlipMarker in written data is stored XOR 0x55.
    bool StoreOtherBytes(bool on);
    // Every later write fails with EIO; reads and flushes still work.
    bool FailWrites();
    // How many flushes reached the image so far; -1 when the drive cannot say.
    int Flushes() const;
    // Forgets what the kernel keeps of the loop device's blocks, so that the FUSE drivers, which
    // read and write through it, fetch them from the drive again. What they wrote goes to the
    // drive first, without a flush: the drive holds it, and loses it when pulled.
    bool DropDeviceCache();

    // Unplugs the disk and plugs it in again: pulls the drive (if not yet), unmounts the disk,
    // stops the drive, checks and repairs the image with the file system's own tool, then
    // mounts the image on a loop device of its own, no failing drive below. Returns the new
    // root, whose files are what really reached the disk; empty when that fails (why() says
    // why).
    QString Replug();

    // 16 bytes; the drive looks for the same ones.
    static constexpr char kFlipMarker[] = "ORVEK-FLIP-ME-16";

private:
    bool Make(qint64 bytes);
    bool StartDrive();
    bool Mount(const QString& file, const QString& mountPoint);
    bool Repair();
    bool Command(const QByteArray& command);
    void Unplug();

    Kind kind_;
    QTemporaryDir folder_;
    QString image_;
    QString log_;
    std::unique_ptr<QProcess> drive_;
    QString driveMount_;
    QString loopDevice_;
    QString mountPoint_;
    bool ok_ = false;
    QString why_;
};
