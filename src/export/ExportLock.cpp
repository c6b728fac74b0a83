#include "export/ExportLock.h"

#include "core/Helpers.h"
#include "export/DiskIo.h"

#include <QDir>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

const char* ExportLock::FileName()
{
    return ".orvek-export.lock";
}

ExportLock::ExportLock(const QString& out, std::stop_token stop, const std::function<void()>& waiting)
    : path_(QDir(out).filePath(QString::fromLatin1(FileName())))
{
    const QByteArray path = NativePath(path_);
    bool told = false;
    for (bool first = true; first || !stop.stop_requested(); first = false) {
        Fd fd(open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
        if (fd.fd < 0) {
            error_ = QStringLiteral("无法在 %1 中建立导出锁：%2").arg(out, SystemErrorText(errno));
            return;
        }
        if (flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                error_ = QStringLiteral("无法在 %1 中建立导出锁：%2").arg(out, SystemErrorText(errno));
                return;
            }
            if (!told && waiting)
                waiting();
            told = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // The run before may have removed the file between our open and our lock: the lock then
        // holds a file nobody else can find, and is taken again on the file under the name.
        struct stat held {};
        struct stat named {};
        if (fstat(fd.fd, &held) == 0 && stat(path.constData(), &named) == 0 && held.st_ino == named.st_ino
            && held.st_dev == named.st_dev) {
            fd_ = fd.fd;
            fd.fd = -1;
            return;
        }
    }
    error_ = QStringLiteral("等待 %1 中的另一个导出时被取消").arg(out);
}

ExportLock::~ExportLock()
{
    if (fd_ < 0)
        return;
    unlink(NativePath(path_).constData()); // while still held, so no other run holds it meanwhile
    close(fd_);
}
