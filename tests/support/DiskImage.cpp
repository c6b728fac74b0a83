#include "DiskImage.h"

#include "DiskTools.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

const char* DiskImage::Name(Kind kind)
{
    switch (kind) {
    case Kind::Exfat: return "exFAT";
    case Kind::Ntfs: return "NTFS";
    }
    return "";
}

DiskImage::DiskImage(Kind kind, qint64 bytes, Users users)
{
    mounted_ = Make(kind, bytes, users);
}

bool DiskImage::Make(Kind kind, qint64 bytes, Users users)
{
    why_ = WhyNoDisks(QStringLiteral("需要 root、/dev/fuse 和 losetup 才能挂载 %1 磁盘映像").arg(QString::fromLatin1(Name(kind))));
    if (!why_.isEmpty())
        return false;
    const QString format = FindTool(kind == Kind::Exfat ? QStringLiteral("mkfs.exfat") : QStringLiteral("mkntfs"));
    const QString mount = FindTool(kind == Kind::Exfat ? QStringLiteral("mount.exfat-fuse") : QStringLiteral("ntfs-3g"));
    if (format.isEmpty() || mount.isEmpty()) {
        why_ = QStringLiteral("没有 %1 的工具（%2）：scripts/install-deps.sh 会装上它们")
                   .arg(QString::fromLatin1(Name(kind)),
                        kind == Kind::Exfat ? QStringLiteral("mkfs.exfat、mount.exfat-fuse") : QStringLiteral("mkntfs、ntfs-3g"));
        return false;
    }
    if (!folder_.isValid()) {
        why_ = QStringLiteral("无法创建临时文件夹：%1").arg(folder_.errorString());
        return false;
    }

    const QString image = folder_.filePath(QStringLiteral("disk.img"));
    const QString log = folder_.filePath(QStringLiteral("tool.log"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        why_ = QStringLiteral("无法创建磁盘映像 %1：%2").arg(image, file.errorString());
        return false;
    }
    file.close();
    const auto failed = [&](const QString& step, const ToolRun& run) {
        why_ = QStringLiteral("%1失败：%2").arg(step, run.output);
        return false;
    };

    // -F: mkntfs formats a plain file only when told to; -Q: without zeroing the whole image.
    const ToolRun formatted = RunTool(format, kind == Kind::Exfat ? QStringList{image} : QStringList{"-F", "-Q", image}, log);
    if (!formatted.ok)
        return failed(QStringLiteral("格式化"), formatted);

    QString attachFailure;
    loopDevice_ = AttachLoop(image, log, &attachFailure, 60000);
    if (loopDevice_.isEmpty()) {
        why_ = QStringLiteral("losetup失败：%1").arg(attachFailure);
        return false;
    }

    // The mount point lies in the temporary folder, which only its owner may enter.
    if (users == Users::Everyone)
        QFile::setPermissions(folder_.path(), QFile::permissions(folder_.path()) | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    mountPoint_ = folder_.filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(mountPoint_)) {
        why_ = QStringLiteral("无法创建挂载点 %1").arg(mountPoint_);
        return false;
    }
    // Both drivers take these: allow_other lets other users into the mount, umask=0 shows every
    // file and folder open to all.
    const QStringList options = users == Users::Everyone ? QStringList{"-o", "allow_other,umask=0"} : QStringList{};
    const ToolRun mounted = RunTool(mount, options + QStringList{loopDevice_, mountPoint_}, log);
    if (!mounted.ok)
        return failed(QStringLiteral("挂载"), mounted);
    if (!IsMountPoint(mountPoint_)) {
        why_ = QStringLiteral("挂载后 %1 不是挂载点：%2").arg(mountPoint_, mounted.output);
        return false;
    }
    return true;
}

QString DiskImage::root() const
{
    return mountPoint_ + u'/';
}

DiskImage::~DiskImage()
{
    const QString log = folder_.filePath(QStringLiteral("tool.log"));
    if (!mountPoint_.isEmpty() && !Unmount(mountPoint_, {QStringLiteral("umount")}, log, 60000))
        folder_.setAutoRemove(false); // never delete through a disk still mounted there
    // Detaching a loop device that the driver still closes marks it to go when it is closed.
    if (!loopDevice_.isEmpty())
        DetachLoop(loopDevice_, log);
}
