// The disk that fails on demand, on each file system it is made with: a flush keeps a file and a
// pulled drive loses what was not flushed, a flush after the pull fails, and a drive can store
// other bytes than it acknowledged or refuse every write. The export's tests on failing disks
// rely on exactly these.
#include "FailingDisk.h"
#include "TestFiles.h"

#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

enum class Flush { No, Yes };

// A step and the error it failed with, as a failure message shows them.
QString ErrorOf(const char* step, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(strerror(error)));
}

// Writes a whole file, flushed to the drive (fsync) when asked. Empty when every step worked,
// else the step that failed and its error, e.g. "fsync: Input/output error".
QString WriteFile(const QString& path, const QByteArray& bytes, Flush flush)
{
    const auto failed = [](const char* step) { return ErrorOf(step, errno); };
    const int file = open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (file < 0)
        return failed("open");
    QString failure;
    // A driver may take part of the bytes before failing on the rest.
    for (qsizetype done = 0; done < bytes.size() && failure.isEmpty();) {
        const ssize_t written = write(file, bytes.constData() + done, bytes.size() - done);
        if (written < 0)
            failure = failed("write");
        done += qMax<ssize_t>(written, 0);
    }
    if (failure.isEmpty() && flush == Flush::Yes && fsync(file) != 0)
        failure = failed("fsync");
    close(file);
    return failure;
}

// Writes new bytes over a file's own, in place, and sends them on to the device below the file
// system without asking for a flush. Empty when that worked, else the step that failed.
QString OverwriteWithoutFlush(const QString& path, const QByteArray& bytes)
{
    const int file = open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return ErrorOf("open", errno);
    QString failure;
    if (pwrite(file, bytes.constData(), bytes.size(), 0) != bytes.size())
        failure = ErrorOf("pwrite", errno);
    else if (sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        failure = ErrorOf("sync_file_range", errno);
    close(file);
    return failure;
}

// Flushes a file written earlier. Empty when that worked, else the step that failed.
QString FlushFile(const QString& path)
{
    const int file = open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return ErrorOf("open", errno);
    const QString failure = fsync(file) == 0 ? QString() : ErrorOf("fsync", errno);
    close(file);
    return failure;
}

struct ReadBack {
    QByteArray bytes;
    QString failure; // the step that failed and its error; empty when none did
};

// What the disk gives back for a file once the kernel has forgotten its copies: the file's own
// pages, and the loop device's, which the FUSE drivers read through.
ReadBack ReadFromDrive(FailingDisk& disk, const QString& path)
{
    ReadBack read;
    const int file = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        read.failure = ErrorOf("open", errno);
        return read;
    }
    if (posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) != 0 || !disk.DropDeviceCache())
        read.failure = QStringLiteral("the kernel's copies stayed");
    char buffer[65536];
    for (ssize_t got = 1; got > 0 && read.failure.isEmpty();) {
        got = ::read(file, buffer, sizeof buffer);
        if (got < 0)
            read.failure = ErrorOf("read", errno);
        else
            read.bytes.append(buffer, got);
    }
    close(file);
    return read;
}

// Where a file's bytes first differ from those expected, short enough for a failure message; empty
// when they are the same.
QString Difference(const QByteArray& actual, const QByteArray& expected)
{
    if (actual == expected)
        return {};
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return QStringLiteral("%1 bytes where %2 were expected, first different at byte %3").arg(actual.size()).arg(expected.size()).arg(at);
}

QString Difference(const ReadBack& actual, const QByteArray& expected)
{
    return actual.failure.isEmpty() ? Difference(actual.bytes, expected) : actual.failure;
}

class OnFailingDisk : public testing::TestWithParam<FailingDisk::Kind> {
protected:
    void SetUp() override
    {
        disk_.emplace(GetParam(), 64LL * 1024 * 1024);
        if (!disk_->ok())
            GTEST_SKIP() << disk_->why().toStdString();
        root_ = disk_->root();
    }
    void TearDown() override { disk_.reset(); }

    std::optional<FailingDisk> disk_;
    QString root_;
};

TEST_P(OnFailingDisk, AFlushedFileSurvivesThePullAndAnUnflushedOneDoesNot)
{
    const QByteArray flushed = PatternBytes(300000, 1);
    const QByteArray unflushed = PatternBytes(1000000, 2);
    const int flushesBefore = disk_->Flushes();
    ASSERT_GE(flushesBefore, 0);
    ASSERT_EQ(WriteFile(root_ + "flushed.bin", flushed, Flush::Yes), QString());
    EXPECT_GT(disk_->Flushes(), flushesBefore) << "the file's fsync reaches the drive";
    ASSERT_EQ(WriteFile(root_ + "unflushed.bin", unflushed, Flush::No), QString());

    ASSERT_TRUE(disk_->Pull());
    const QString replugged = disk_->Replug();
    ASSERT_FALSE(replugged.isEmpty()) << disk_->why().toStdString();
    EXPECT_EQ(Difference(ReadFileBytes(replugged + "flushed.bin"), flushed), QString());
    // Gone, or not whole: a journal may have kept its name without its bytes.
    EXPECT_NE(Difference(ReadFileBytes(replugged + "unflushed.bin"), unflushed), QString())
        << "a file never flushed came through the pull whole";
}

// The drive's own cache: blocks it took but never flushed are what it reads back, until it is
// pulled; then a flush fails, and the bytes flushed before them are what is on the disk.
TEST_P(OnFailingDisk, AnOverwriteTheDriveTookButNeverFlushedIsLostAtThePull)
{
    const QByteArray flushed = PatternBytes(300000, 7);
    const QByteArray overwritten = PatternBytes(300000, 8);
    ASSERT_EQ(WriteFile(root_ + "file.bin", flushed, Flush::Yes), QString());
    const int flushes = disk_->Flushes();
    ASSERT_EQ(OverwriteWithoutFlush(root_ + "file.bin", overwritten), QString());
    // Through the drive's cache, not the kernel's; the FUSE drivers' writes reach the drive here.
    EXPECT_EQ(Difference(ReadFromDrive(*disk_, root_ + "file.bin"), overwritten), QString());
    EXPECT_EQ(disk_->Flushes(), flushes) << "nothing asked for a flush";

    ASSERT_TRUE(disk_->Pull());
    EXPECT_EQ(FlushFile(root_ + "file.bin"), ErrorOf("fsync", EIO)) << "the flush that would have kept it";
    const QString replugged = disk_->Replug();
    ASSERT_FALSE(replugged.isEmpty()) << disk_->why().toStdString();
    EXPECT_EQ(Difference(ReadFileBytes(replugged + "file.bin"), flushed), QString());
}

TEST_P(OnFailingDisk, ADriveStoringOtherBytesChangesTheByteAfterEachMarker)
{
    QByteArray written = PatternBytes(64 * 1024, 3);
    QByteArray stored = written;
    for (const qsizetype at : {1000, 50000}) {
        written.replace(at, 16, FailingDisk::kFlipMarker);
        stored.replace(at, 16, FailingDisk::kFlipMarker);
        stored[at + 16] = char(stored[at + 16] ^ 0x55);
    }
    ASSERT_TRUE(disk_->StoreOtherBytes(true));
    ASSERT_EQ(WriteFile(root_ + "changed.bin", written, Flush::Yes), QString());
    ASSERT_TRUE(disk_->StoreOtherBytes(false));
    ASSERT_EQ(WriteFile(root_ + "same.bin", written, Flush::Yes), QString());

    EXPECT_EQ(Difference(ReadFromDrive(*disk_, root_ + "changed.bin"), stored), QString());
    EXPECT_EQ(Difference(ReadFromDrive(*disk_, root_ + "same.bin"), written), QString());
    const QString replugged = disk_->Replug();
    ASSERT_FALSE(replugged.isEmpty()) << disk_->why().toStdString();
    EXPECT_EQ(Difference(ReadFileBytes(replugged + "changed.bin"), stored), QString());
    EXPECT_EQ(Difference(ReadFileBytes(replugged + "same.bin"), written), QString());
}

// After the pull, a file written before it fails its flush, and a file flushed before cannot be
// read back. One written after it fails at the first step that needs the drive: its creation
// where the file system must read its tables (ext4, NTFS), its writing where the driver must
// read before it writes (exFAT), or else its flush. The error is EIO, except that ext4, once its
// journal has failed, refuses every change as read-only (EROFS).
TEST_P(OnFailingDisk, AfterThePullFlushesAndReadsFail)
{
    const QByteArray bytes = PatternBytes(500000, 4);
    ASSERT_EQ(WriteFile(root_ + "flushed.bin", bytes, Flush::Yes), QString());
    const int early = open(QFile::encodeName(root_ + "early.bin").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(early, 0) << strerror(errno);
    EXPECT_EQ(write(early, bytes.constData(), bytes.size()), bytes.size());

    ASSERT_TRUE(disk_->Pull());
    const QString earlyFlush = fsync(early) == 0 ? QString() : ErrorOf("fsync", errno);
    close(early);
    EXPECT_EQ(earlyFlush, ErrorOf("fsync", EIO));
    EXPECT_EQ(ReadFromDrive(*disk_, root_ + "flushed.bin").failure, ErrorOf("read", EIO));
    const QString late = WriteFile(root_ + "late.bin", bytes, Flush::Yes);
    EXPECT_TRUE(late.endsWith(ErrorOf("", EIO)) || (GetParam() == FailingDisk::Kind::Ext4 && late.endsWith(ErrorOf("", EROFS))))
        << late.toStdString();
}

// A drive worn out to read-only: what it stored before still reads back.
TEST_P(OnFailingDisk, ADriveRefusingWritesFailsTheFlushAndStillReads)
{
    const QByteArray before = PatternBytes(200000, 5);
    ASSERT_EQ(WriteFile(root_ + "before.bin", before, Flush::Yes), QString());
    ASSERT_TRUE(disk_->FailWrites());
    EXPECT_EQ(WriteFile(root_ + "after.bin", PatternBytes(200000, 6), Flush::Yes), ErrorOf("fsync", EIO));
    EXPECT_EQ(Difference(ReadFromDrive(*disk_, root_ + "before.bin"), before), QString());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OnFailingDisk,
                         testing::Values(FailingDisk::Kind::Ext4, FailingDisk::Kind::Exfat, FailingDisk::Kind::Ntfs),
                         [](const testing::TestParamInfo<FailingDisk::Kind>& info) {
                             return std::string(FailingDisk::Name(info.param));
                         });

} // namespace
