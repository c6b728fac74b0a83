#include "FailingDisk.h"

#include "DiskTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A disk that was pulled can make a tool wait for I/O that never comes; no test waits longer.
constexpr int kToolTimeoutMs = 20000;

struct KindTools {
    QString format;
    QStringList formatOptions;
    QString mount;
    QStringList mountOptions; // before the device and the mount point
    QString repair;
    QStringList repairOptions;
};

KindTools ToolsOf(FailingDisk::Kind kind)
{
    switch (kind) {
    case FailingDisk::Kind::Ext4:
        // -F: a plain file rather than a block device.
        return {"mkfs.ext4", {"-q", "-F"}, "mount", {"-t", "ext4"}, "e2fsck", {"-f", "-y"}};
    case FailingDisk::Kind::Exfat:
        return {"mkfs.exfat", {}, "mount.exfat-fuse", {}, "fsck.exfat", {"-y"}};
    case FailingDisk::Kind::Ntfs:
        // -Q: without zeroing the whole image.
        return {"mkntfs", {"-F", "-Q"}, "ntfs-3g", {}, "ntfsfix", {}};
    }
    return {};
}

} // namespace

const char* FailingDisk::Name(Kind kind)
{
    switch (kind) {
    case Kind::Ext4: return "ext4";
    case Kind::Exfat: return "exFAT";
    case Kind::Ntfs: return "NTFS";
    }
    return "";
}

FailingDisk::FailingDisk(Kind kind, qint64 bytes)
    : kind_(kind)
{
    ok_ = Make(bytes);
    if (!ok_)
        Unplug();
}

FailingDisk::~FailingDisk()
{
    Unplug();
}

bool FailingDisk::Make(qint64 bytes)
{
    why_ = WhyNoDisks(QStringLiteral("需要 root、/dev/fuse 和 losetup 才能挂载 %1 故障磁盘").arg(QString::fromLatin1(Name(kind_))));
    if (!why_.isEmpty())
        return false;
    const KindTools tools = ToolsOf(kind_);
    QStringList missing;
    for (const QString& tool : {tools.format, tools.mount, tools.repair, QStringLiteral("fusermount3")})
        if (FindTool(tool).isEmpty())
            missing.append(tool);
    if (!missing.isEmpty()) {
        why_ = QStringLiteral("没有 %1 故障磁盘要用的工具（%2）：scripts/install-deps.sh 会装上它们")
                   .arg(QString::fromLatin1(Name(kind_)), missing.join(QStringLiteral("、")));
        return false;
    }
    if (!QFileInfo(QStringLiteral(ORVEK_FAILING_DISK)).isExecutable()) {
        why_ = QStringLiteral("没有故障磁盘程序 %1：先构建 failing_disk").arg(QStringLiteral(ORVEK_FAILING_DISK));
        return false;
    }
    if (!folder_.isValid()) {
        why_ = QStringLiteral("无法创建临时文件夹：%1").arg(folder_.errorString());
        return false;
    }

    image_ = folder_.filePath(QStringLiteral("disk.img"));
    log_ = folder_.filePath(QStringLiteral("tool.log"));
    QFile file(image_);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        why_ = QStringLiteral("无法创建磁盘映像 %1：%2").arg(image_, file.errorString());
        return false;
    }
    file.close();
    const ToolRun formatted = RunTool(FindTool(tools.format), tools.formatOptions + QStringList{image_}, log_, kToolTimeoutMs);
    if (!formatted.ok) {
        why_ = QStringLiteral("格式化失败：%1").arg(formatted.output);
        return false;
    }
    return StartDrive() && Mount(QDir(driveMount_).filePath(QStringLiteral("disk.img")), folder_.filePath(QStringLiteral("disk")));
}

bool FailingDisk::StartDrive()
{
    driveMount_ = folder_.filePath(QStringLiteral("lower"));
    if (!QDir().mkpath(driveMount_)) {
        why_ = QStringLiteral("无法创建挂载点 %1").arg(driveMount_);
        return false;
    }
    // In the foreground, its output to a file: it ends when its mount is unmounted.
    const QString driveLog = folder_.filePath(QStringLiteral("drive.log"));
    drive_ = std::make_unique<QProcess>();
    drive_->setProcessChannelMode(QProcess::MergedChannels);
    drive_->setStandardOutputFile(driveLog, QIODevice::Truncate);
    drive_->setStandardInputFile(QProcess::nullDevice());
    drive_->start(QStringLiteral(ORVEK_FAILING_DISK), {image_, driveMount_});
    const QString image = QDir(driveMount_).filePath(QStringLiteral("disk.img"));
    for (int waited = 0; waited < 5000; waited += 20) {
        if (IsMountPoint(driveMount_) && QFileInfo::exists(image))
            return true;
        if (drive_->state() == QProcess::NotRunning || drive_->waitForFinished(20))
            break;
    }
    QFile log(driveLog);
    const QString output = log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).trimmed() : QString();
    why_ = QStringLiteral("故障磁盘没有挂载出来：%1").arg(output.isEmpty() ? drive_->errorString() : output);
    return false;
}

bool FailingDisk::Mount(const QString& file, const QString& mountPoint)
{
    QString failure;
    loopDevice_ = AttachLoop(file, log_, &failure, kToolTimeoutMs);
    if (loopDevice_.isEmpty()) {
        why_ = QStringLiteral("losetup失败：%1").arg(failure);
        return false;
    }
    if (!QDir().mkpath(mountPoint)) {
        why_ = QStringLiteral("无法创建挂载点 %1").arg(mountPoint);
        return false;
    }
    // Set before mounting: a FUSE driver that reports a failure may still have mounted.
    mountPoint_ = mountPoint;
    const KindTools tools = ToolsOf(kind_);
    const ToolRun mounted = RunTool(FindTool(tools.mount), tools.mountOptions + QStringList{loopDevice_, mountPoint}, log_, kToolTimeoutMs);
    if (!mounted.ok) {
        why_ = QStringLiteral("挂载失败：%1").arg(mounted.output);
        return false;
    }
    if (!IsMountPoint(mountPoint)) {
        why_ = QStringLiteral("挂载后 %1 不是挂载点：%2").arg(mountPoint, mounted.output);
        return false;
    }
    return true;
}

QString FailingDisk::root() const
{
    return mountPoint_.isEmpty() ? QString() : mountPoint_ + u'/';
}

bool FailingDisk::Command(const QByteArray& command)
{
    if (driveMount_.isEmpty())
        return false;
    // Unbuffered: the drive answers a command it does not know with an error of write().
    QFile control(QDir(driveMount_).filePath(QStringLiteral("control")));
    return control.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && control.write(command) == command.size();
}

bool FailingDisk::Pull()
{
    return Command("pull");
}

bool FailingDisk::StoreOtherBytes(bool on)
{
    return Command(on ? "flip" : "noflip");
}

bool FailingDisk::FailWrites()
{
    return Command("eio-writes");
}

int FailingDisk::Flushes() const
{
    if (driveMount_.isEmpty())
        return -1;
    QFile control(QDir(driveMount_).filePath(QStringLiteral("control")));
    if (!control.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray status = control.readAll().trimmed(); // "fsyncs N"
    bool number = false;
    const int flushes = status.mid(status.indexOf(' ') + 1).toInt(&number);
    return status.startsWith("fsyncs ") && number ? flushes : -1;
}

bool FailingDisk::DropDeviceCache()
{
    const int device = open(QFile::encodeName(loopDevice_).constData(), O_RDONLY | O_CLOEXEC);
    if (device < 0)
        return false;
    // Dirty blocks cannot be forgotten: they go to the drive first, with no flush after them. A
    // drive that refuses them fails them; that is for the writes' own flushes to report.
    sync_file_range(device, 0, 0, SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    const bool dropped = posix_fadvise(device, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(device);
    return dropped;
}

QString FailingDisk::Replug()
{
    Pull(); // fails harmlessly when the drive is gone already
    Unplug();
    if (!Repair())
        return {};
    if (!Mount(image_, folder_.filePath(QStringLiteral("replugged")))) {
        Unplug();
        return {};
    }
    return root();
}

bool FailingDisk::Repair()
{
    const KindTools tools = ToolsOf(kind_);
    const ToolRun repaired = RunTool(FindTool(tools.repair), tools.repairOptions + QStringList{image_}, log_, kToolTimeoutMs);
    // e2fsck and fsck.exfat: 1 and 2 say errors were corrected, 4 and up that some are left.
    const bool corrected = kind_ != Kind::Ntfs && repaired.exitCode > 0 && repaired.exitCode < 4;
    if (!repaired.ok && !corrected) {
        why_ = QStringLiteral("%1 修复失败：%2").arg(tools.repair, repaired.output);
        return false;
    }
    return true;
}

void FailingDisk::Unplug()
{
    if (!mountPoint_.isEmpty() && !Unmount(mountPoint_, {QStringLiteral("umount")}, log_, kToolTimeoutMs))
        folder_.setAutoRemove(false); // never delete through a disk still mounted there
    mountPoint_.clear();
    // A driver still closing the device leaves it marked to go when it is closed.
    if (!loopDevice_.isEmpty())
        DetachLoop(loopDevice_, log_);
    if (!driveMount_.isEmpty() && !Unmount(driveMount_, {QStringLiteral("fusermount3"), QStringLiteral("-u")}, log_, kToolTimeoutMs))
        folder_.setAutoRemove(false);
    driveMount_.clear();
    if (drive_) {
        // The drive ends with its mount; one still there holds a disk that nothing can unmount.
        if (drive_->state() != QProcess::NotRunning && !drive_->waitForFinished(5000)) {
            drive_->kill();
            drive_->waitForFinished(5000);
        }
        drive_.reset();
    }
    // A loop device whose file system let go only once the drive had gone.
    if (!loopDevice_.isEmpty())
        DetachLoop(loopDevice_, log_);
    loopDevice_.clear();
}
