#pragma once
// The system tools that the disk fixtures run: formatting, loop devices, mounting. They live in
// sbin, may hang on a disk that fails, and FUSE drivers leave daemons behind that could hold a
// pipe open; these helpers see to all three.

#include <QString>
#include <QStringList>

// What keeps this process from mounting disks of its own (not root, no /dev/fuse, no losetup), in
// plain words after needs ("需要 root、/dev/fuse 和 losetup 才能挂载 …"); empty when nothing does.
QString WhyNoDisks(const QString& needs);

// The tool's full path, looked up in sbin too (a test runner's PATH may leave it out); empty
// when it is not installed.
QString FindTool(const QString& name);

struct ToolRun {
    bool ok = false;    // ran to its end with exit code 0
    int exitCode = -1;  // -1 when it did not start, crashed or ran out of time
    QString output;     // standard output and error together
};

// Runs a tool to its end, or kills it after timeoutMs. Its output goes to logFile rather than
// a pipe.
ToolRun RunTool(const QString& tool, const QStringList& arguments, const QString& logFile, int timeoutMs = 60000);

// Whether a file system is mounted exactly at path.
bool IsMountPoint(const QString& path);

// Unmounts path with command (umount, or fusermount3 -u) and path appended, trying again for a
// few seconds while the disk is busy (a program that just ended may still hold a file open),
// each try at most timeoutMs. Falls back to a lazy unmount: detached now, gone once nothing
// uses it. False when something is still mounted there.
bool Unmount(const QString& path, const QStringList& command, const QString& logFile, int timeoutMs);

// Attaches a loop device over file; its /dev path, or empty with the tool's output in why.
QString AttachLoop(const QString& file, const QString& logFile, QString* why, int timeoutMs);

// Detaches a loop device, trying again while it is still in use. A device still open is marked
// to go when it is closed.
void DetachLoop(const QString& device, const QString& logFile);

// Whether a loop device is still attached (it then names its file in sysfs).
bool IsLoopAttached(const QString& device);
