/*
 * Wraps the system tools the disk fixtures need. FindTool locates a program, and RunTool runs it
 * with its output in a log file and a time limit. AttachLoop, DetachLoop and Unmount build on
 * those two, while IsMountPoint and IsLoopAttached read /proc and sysfs to check the outcome of
 * each step. WhyNoDisks checks the preconditions before any of them is tried.
 */
#include "DiskTools.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

QString FindTool(const QString& name)
{
    // PATH is searched first, and only on a miss the usual system folders.
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

ToolRun RunTool(const QString& tool, const QStringList& arguments, const QString& logFile, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(logFile, QIODevice::Truncate);
    // With null input, a tool that prompts reads end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    ToolRun run;
    const bool ended = process.waitForFinished(timeoutMs);
    // exitCode stays -1 after a timeout, a crash or a failed start, so ok is false in each case.
    if (ended && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.ok = run.exitCode == 0;
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly))
        run.output = QString::fromLocal8Bit(log.readAll()).trimmed();
    // A tool still running at the limit is killed; its message gives the limit in whole seconds,
    // so 60000 ms reads as 60.
    if (!ended && process.state() != QProcess::NotRunning) {
        run.output = QStringLiteral("%1 在 %2 秒内没有结束：%3").arg(tool).arg(timeoutMs / 1000).arg(run.output).trimmed();
        process.kill();
        process.waitForFinished(5000);
    } else if (!run.ok && run.output.isEmpty()) {
        run.output = process.errorString();
    }
    return run;
}

// The fifth field of /proc/self/mountinfo; the temporary folders the fixtures use hold no
// blanks, which that file writes escaped.
bool IsMountPoint(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Compared as raw bytes in the local file name encoding.
    const QByteArray wanted = QFile::encodeName(path);
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == wanted)
            return true;
    }
    return false;
}

bool Unmount(const QString& path, const QStringList& command, const QString& logFile, int timeoutMs)
{
    const QString tool = FindTool(command.value(0));
    // Up to 50 tries, 100 ms apart after the first, stopping as soon as path is no longer mounted
    // or the command succeeds.
    for (int attempt = 0; attempt < 50 && IsMountPoint(path); ++attempt) {
        if (attempt > 0)
            QThread::msleep(100);
        if (!tool.isEmpty() && RunTool(tool, command.mid(1) + QStringList{path}, logFile, timeoutMs).ok)
            break;
    }
    const QString umount = FindTool(QStringLiteral("umount"));
    // Reached with path still mounted only after every try has failed.
    if (IsMountPoint(path) && !umount.isEmpty())
        RunTool(umount, {QStringLiteral("-l"), path}, logFile, timeoutMs);
    return !IsMountPoint(path);
}

QString AttachLoop(const QString& file, const QString& logFile, QString* why, int timeoutMs)
{
    const ToolRun attached = RunTool(FindTool(QStringLiteral("losetup")), {"-f", "--show", file}, logFile, timeoutMs);
    // losetup --show prints the device; output that does not start with /dev/ is passed back as
    // the reason.
    if (!attached.ok || !attached.output.startsWith(QStringLiteral("/dev/"))) {
        *why = attached.output;
        return {};
    }
    // Only the first line of the output is kept.
    return attached.output.section(u'\n', 0, 0).trimmed();
}

bool IsLoopAttached(const QString& device)
{
    // Uses the device's base name, so /dev/loop3 checks /sys/block/loop3/loop/backing_file.
    return QFileInfo::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(device).fileName()));
}

void DetachLoop(const QString& device, const QString& logFile)
{
    const QString losetup = FindTool(QStringLiteral("losetup"));
    // Up to 20 tries, 100 ms apart, for as long as the device is still attached.
    for (int attempt = 0; attempt < 20 && IsLoopAttached(device); ++attempt) {
        if (RunTool(losetup, {"-d", device}, logFile).ok)
            break;
        QThread::msleep(100);
    }
}

QString WhyNoDisks(const QString& needs)
{
    // The effective user id is checked, so a setuid run counts as root.
    if (geteuid() != 0)
        return needs + QStringLiteral("：不是 root");
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return needs + QStringLiteral("：没有 /dev/fuse");
    if (FindTool(QStringLiteral("losetup")).isEmpty())
        return needs + QStringLiteral("：没有 losetup");
    return {};
}
