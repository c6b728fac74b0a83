#pragma once
// One export or check at a time per export folder, whichever process runs it (the window or
// the command line): both write generations of the same record and copies into the same
// folders. The lock is a hidden file in the folder held with flock, which the system lets go
// when its process ends however it ends, so a killed run never blocks the next one.

#include <QString>
#include <functional>
#include <stop_token>

class ExportLock {
public:
    // Takes the lock of folder out. When another run holds it, waiting (when given) is told once
    // and the lock is waited for until stop is requested. ok() is false when the lock could not
    // be taken (error() says why, in Chinese) or the wait was stopped.
    ExportLock(const QString& out, std::stop_token stop = {}, const std::function<void()>& waiting = {});
    // Lets the lock go and removes its file.
    ~ExportLock();
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

    bool ok() const { return fd_ >= 0; }
    QString error() const { return error_; }

    static const char* FileName();

private:
    QString path_;
    int fd_ = -1;
    QString error_;
};
