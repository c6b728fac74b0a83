#include "export/Mounts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as octal escapes.
QString Unescape(const QByteArray& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
            bytes.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.append(field[i]);
        }
    }
    return QFile::decodeName(bytes);
}

QString RealPath(const QString& path)
{
    char* real = realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return {};
    const QString resolved = QFile::decodeName(real);
    std::free(real);
    return resolved;
}

// Whether path is folder or lies below it ("/" holds everything).
bool Below(const QString& path, const QString& folder)
{
    if (folder == QStringLiteral("/") || path == folder)
        return true;
    return path.startsWith(folder) && path[folder.size()] == u'/';
}

// What lies after folder in path, with its leading "/" ("" for the folder itself).
QString Rest(const QString& path, const QString& folder)
{
    return folder == QStringLiteral("/") ? (path == QStringLiteral("/") ? QString() : path) : path.mid(folder.size());
}

// File system types that keep their files in memory or on another machine.
bool InMemory(const QString& type)
{
    return type == QStringLiteral("tmpfs") || type == QStringLiteral("ramfs");
}

} // namespace

std::optional<MountFacts> MountOf(const QString& path)
{
    const QString real = RealPath(path);
    struct stat info {};
    if (real.isEmpty() || stat(QFile::encodeName(real).constData(), &info) != 0)
        return std::nullopt;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Of the mounts of the path's device, the one whose mount point holds the path most closely:
    // a later mount over the same point hides the earlier, so the last of equal length wins.
    std::optional<MountFacts> best;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2 || makedev(numbers[0].toUInt(), numbers[1].toUInt()) != info.st_dev)
            continue;
        MountFacts mount{info.st_dev, Unescape(fields[3]), Unescape(fields[4]), Unescape(fields[dash + 1]),
                         Unescape(fields[dash + 2])};
        if (Below(real, mount.mountPoint) && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = mount;
    }
    return best;
}

std::optional<PlaceOnDisk> PlaceOf(const QString& path)
{
    const std::optional<MountFacts> mount = MountOf(path);
    if (!mount)
        return std::nullopt;
    const QString real = RealPath(path);
    QString inside = (mount->root == QStringLiteral("/") ? QString() : mount->root) + Rest(real, mount->mountPoint);
    if (inside.isEmpty())
        inside = QStringLiteral("/");
    return PlaceOnDisk{mount->device, inside};
}

bool Within(const PlaceOnDisk& inner, const PlaceOnDisk& outer)
{
    return inner.device == outer.device && Below(inner.path, outer.path);
}

QString LoopBackingFile(const QString& device)
{
    static const QRegularExpression loop(QStringLiteral("^/dev/loop(\\d+)(p\\d+)?$"));
    const QRegularExpressionMatch match = loop.match(device);
    if (!match.hasMatch())
        return {};
    QFile backing(QStringLiteral("/sys/block/loop%1/loop/backing_file").arg(match.captured(1)));
    if (!backing.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(backing.readAll()).trimmed();
}

ReadBackReach ReachOf(const MountFacts& mount)
{
    ReadBackReach reach;
    if (InMemory(mount.type)) {
        reach.provable = false;
        reach.whyNot = QStringLiteral("%1 是内存中的文件系统（%2），不是磁盘").arg(mount.mountPoint, mount.type);
        return reach;
    }
    if (!mount.source.startsWith(QStringLiteral("/dev/"))) {
        reach.provable = false;
        reach.whyNot = QStringLiteral("%1 不在本机的磁盘上（%2 %3），读回可能来自缓存").arg(mount.mountPoint, mount.type, mount.source);
        return reach;
    }
    reach.backingFile = LoopBackingFile(mount.source);
    if (!mount.type.startsWith(QStringLiteral("fuse")))
        return reach;
    // A FUSE driver reads the device through the device's cache: that cache must be dropped too.
    reach.device = mount.source;
    const int fd = open(QFile::encodeName(mount.source).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reach.provable = false;
        reach.whyNot = QStringLiteral("%1 通过 FUSE 挂载（%2），没有权限读取磁盘设备 %3，读回可能来自系统缓存")
                           .arg(mount.mountPoint, mount.type, mount.source);
        return reach;
    }
    close(fd);
    return reach;
}
