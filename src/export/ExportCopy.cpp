#include "export/ExportCopy.h"

#include "core/Helpers.h"
#include "export/DiskIo.h"
#include "export/DiskReader.h"
#include "export/FileHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kCompareBytes = 4096;
constexpr qint64 kReserveFromBytes = 64LL * 1024 * 1024;
// How much waits for one sync before it is checked: enough small files that one sync serves
// them all (a sync costs a flush of the drive's cache), little enough that the copies are still
// on their way to the disk, not in memory, and that the list hears of its rows every second or so.
constexpr qint64 kBatchBytes = 256LL * 1024 * 1024;
constexpr int kBatchFiles = 2048;
const QString kHiddenSuffix = QStringLiteral(".orvek-part");

QByteArray Native(const QString& path) { return NativePath(path); }

bool SameEnds(const QByteArray& a, const QByteArray& b, qint64 size)
{
    Fd fa(open(a.constData(), O_RDONLY | O_CLOEXEC));
    Fd fb(open(b.constData(), O_RDONLY | O_CLOEXEC));
    if (fa.fd < 0 || fb.fd < 0)
        return false;
    const qint64 head = std::min(size, kCompareBytes);
    const qint64 tailStart = std::max(head, size - kCompareBytes);
    char x[kCompareBytes], y[kCompareBytes];
    for (const auto& [offset, bytes] : {std::pair{qint64(0), head}, std::pair{tailStart, size - tailStart}}) {
        if (bytes == 0)
            continue;
        if (!ReadAt(fa.fd, x, bytes, offset) || !ReadAt(fb.fd, y, bytes, offset) || std::memcmp(x, y, size_t(bytes)) != 0)
            return false;
    }
    return true;
}

// Whether the file b (known: bInfo) is a copy of a (known: aInfo).
bool IsCopy(const QByteArray& a, const struct stat& aInfo, const QByteArray& b, const struct stat& bInfo)
{
    if (aInfo.st_size != bInfo.st_size)
        return false;
    if (aInfo.st_mtim.tv_sec == bInfo.st_mtim.tv_sec)
        return true; // the quick check: the export keeps the source's time
    return SameEnds(a, b, aInfo.st_size);
}

} // namespace


bool SameFileQuick(const QString& a, const QString& b)
{
    const QByteArray pathA = Native(a);
    const QByteArray pathB = Native(b);
    const auto infoA = RegularFile(pathA);
    const auto infoB = infoA ? RegularFile(pathB) : std::nullopt;
    return infoA && infoB && IsCopy(pathA, *infoA, pathB, *infoB);
}

namespace {

CopyResult Failure(const QString& file, int error)
{
    CopyResult result;
    result.outcome = CopyOutcome::Failed;
    result.error = QStringLiteral("%1：%2").arg(file, SystemErrorText(error));
    result.errorCode = error;
    result.diskFull = IsDiskFull(error);
    result.diskLost = IsDiskLost(error);
    return result;
}

// The bytes of one pass from a source into a copy.
struct Transfer {
    int error = 0;             // errno of the failure, 0 when none
    bool sourceFailed = false; // the failure was reading the source
    bool cancelled = false;
    uint64_t xxh64 = 0;        // of the bytes that passed
};

// Writes the first total bytes of from into to, hashing them on the way. Both start where they
// are (a fresh copy) or, for a second pass, from their start with to emptied first.
Transfer TransferAll(int from, int to, qint64 total, const std::function<void(int percent)>& progress,
                     std::stop_token stop, bool again = false)
{
    Transfer transfer;
    if (again && (lseek(from, 0, SEEK_SET) < 0 || lseek(to, 0, SEEK_SET) < 0 || ftruncate(to, 0) != 0)) {
        transfer.error = errno;
        return transfer;
    }
    thread_local AlignedBuffer buffer(kCopyBlockBytes);
    Xxh64 hash;
    for (qint64 remaining = total; remaining > 0;) {
        if (stop.stop_requested()) {
            transfer.cancelled = true;
            return transfer;
        }
        const qint64 block = std::min(kCopyBlockBytes, remaining);
        const qint64 got = ReadFull(from, buffer.data, block);
        if (got != block) {
            transfer.error = got < 0 ? errno : EIO; // a source that ends early cannot be copied whole
            transfer.sourceFailed = true;
            return transfer;
        }
        hash.Add(buffer.data, size_t(block));
        if (!WriteFull(to, buffer.data, block)) {
            transfer.error = errno;
            return transfer;
        }
        if (progress)
            progress(int((1.0 - double(remaining) / double(total)) * 100.0));
        remaining -= block;
    }
    transfer.xxh64 = hash.Value();
    return transfer;
}

} // namespace

QString NumberedName(const QString& filename, int k)
{
    if (k == 0)
        return filename;
    const qsizetype dot = filename.lastIndexOf(u'.');
    const QString stem = dot < 0 ? filename : filename.left(dot);
    const QString extension = dot < 0 ? QString() : filename.mid(dot);
    return QStringLiteral("%1-%2%3").arg(stem).arg(k).arg(extension);
}

QString WriteNewFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto fail = [&](int code) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(code));
        return QString();
    };
    const QByteArray hidden = Native(HiddenCopyPath(path));
    Fd file(open(hidden.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    if (file.fd < 0 && errno == EEXIST && RemoveHidden(hidden)) // left by a run that died
        file.fd = open(hidden.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (file.fd < 0)
        return fail(errno);
    if (!WriteFull(file.fd, bytes.constData(), bytes.size()) || fsync(file.fd) != 0) {
        const int code = errno;
        RemoveHidden(hidden);
        return fail(code);
    }
    if (const int code = file.Close(); code != 0) {
        RemoveHidden(hidden);
        return fail(code);
    }
    const QFileInfo info(path);
    for (int k = 0;; ++k) {
        const QString target = info.dir().filePath(NumberedName(info.fileName(), k));
        const int code = ClaimName(hidden, Native(target));
        if (code == 0) {
            if (const int synced = SyncFolder(info.path(), target); synced != 0)
                return fail(synced); // there under its name, but perhaps not after a power cut
            return target;
        }
        if (code != EEXIST) {
            RemoveHidden(hidden);
            return fail(code);
        }
    }
}

QString HiddenCopyPath(const QString& target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + kHiddenSuffix;
}

bool IsHiddenCopyName(const QString& name)
{
    return name.startsWith(u'.') && name.endsWith(kHiddenSuffix);
}

void RemoveLeftoverCopies(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral(".*") + kHiddenSuffix}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray hidden = Native(dir.filePath(name));
        const QByteArray claimed = Native(dir.filePath(name.mid(1, name.size() - 1 - kHiddenSuffix.size())));
        // A name is claimed only for a hidden copy waiting beside it: an empty file there was made
        // by a run killed before it could write the mark (a copy of an empty file made by a run
        // that finished has no hidden copy beside it), and holds nothing to lose.
        const std::optional<struct stat> claim = RegularFile(claimed);
        if (claim && claim->st_size == 0) {
            unlink(claimed.constData());
        } else if (claim && claim->st_size == kClaimMark.size()) {
            QFile file(QFile::decodeName(claimed));
            if (file.open(QIODevice::ReadOnly) && file.readAll() == kClaimMark)
                unlink(claimed.constData());
        }
        RemoveHidden(hidden);
    }
}

CopyBatch::CopyBatch(DiskReader& reader, CopyOptions options)
    : reader_(reader)
    , options_(std::move(options))
{
}

CopyBatch::~CopyBatch()
{
    Abandon();
}

void CopyBatch::Step(CopyStep step, const QString& path, int attempt) const
{
    if (options_.atStep)
        options_.atStep(step, path, attempt);
}

CopyResult CopyBatch::Write(const QString& src, const QString& dst, const std::function<void(int percent)>& progress,
                            std::stop_token stop)
{
    Fd from(open(Native(src).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (from.fd < 0 || fstat(from.fd, &info) != 0) {
        CopyResult failed = Failure(src, errno);
        failed.diskLost = false; // the card's trouble, not the export disk's
        return failed;
    }
    if (info.st_size > kCopyBlockBytes) // a hint worth its call only for files read in several blocks
        posix_fadvise(from.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const QString folder = QFileInfo(dst).path();
    // The disk of the folder, known after its first copy: a copy of a card of small photos
    // costs a handful of calls, and each one counts.
    auto disk = folderDisks_.constFind(folder);
    if (disk == folderDisks_.constEnd()) {
        struct stat there {};
        if (stat(Native(folder).constData(), &there) != 0)
            return Failure(dst, errno);
        disk = folderDisks_.insert(folder, there.st_dev);
    }
    if (options_.verify && !syncFolders_.contains(*disk)) {
        const int fd = open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            syncFolders_.insert(*disk, fd);
            fuseDisks_.insert(*disk, OnFuse(fd));
        }
    }
    // The copy is written under a hidden name beside its target (the scan skips it) and named
    // only when complete. A hidden file of the same name is a leftover of a killed run. A copy
    // that is not checked is named as soon as it is written: where the file system has unnamed
    // files it is written as one, which leaves nothing at all behind if the run is killed and
    // spares the rename.
    QString hiddenPath;
    Fd to(options_.verify ? -1 : open(Native(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
    if (to.fd < 0) {
        hiddenPath = HiddenCopyPath(dst);
        to.fd = open(Native(hiddenPath).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
        if (to.fd < 0 && errno == EEXIST && RemoveHidden(Native(hiddenPath)))
            to.fd = open(Native(hiddenPath).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
    }
    if (to.fd < 0)
        return Failure(dst, errno);
    const QByteArray hidden = Native(hiddenPath);
    const auto giveUp = [&](CopyResult result) {
        if (!hidden.isEmpty())
            RemoveHidden(hidden);
        return result;
    };
    const qint64 total = info.st_size;
    // A large file takes its room at once, so a full disk is known before minutes of copying;
    // for small files the extra step costs more than it saves.
    if (total >= kReserveFromBytes && posix_fallocate(to.fd, 0, off_t(total)) == ENOSPC)
        return giveUp(Failure(dst, ENOSPC));

    progress(0);
    const Transfer transfer = TransferAll(from.fd, to.fd, total, progress, stop);
    if (transfer.cancelled) {
        CopyResult cancelled;
        cancelled.outcome = CopyOutcome::Cancelled;
        return giveUp(cancelled);
    }
    if (transfer.error != 0) {
        CopyResult failed = Failure(transfer.sourceFailed ? src : dst, transfer.error);
        failed.diskLost = failed.diskLost && !transfer.sourceFailed;
        return giveUp(failed);
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(to.fd, times);
    // An unnamed copy gets its name where none is: a file that appeared there meanwhile stays.
    if (hidden.isEmpty()
        && linkat(AT_FDCWD, QByteArray("/proc/self/fd/" + QByteArray::number(to.fd)).constData(), AT_FDCWD,
                  Native(dst).constData(), AT_SYMLINK_FOLLOW) != 0)
        return Failure(dst, errno);
    if (const int closed = to.Close(); closed != 0) {
        if (hidden.isEmpty())
            unlink(Native(dst).constData()); // named a moment ago by this copy: not whole
        return giveUp(Failure(dst, closed));
    }
    progress(100);

    waiting_.append({src, dst, hiddenPath, transfer.xxh64, total, *disk});
    waitingBytes_ += total;
    CopyResult result;
    result.outcome = CopyOutcome::Copied;
    result.xxh64 = transfer.xxh64;
    result.size = total;
    return result;
}

void CopyBatch::FolderMade(const QString& folder)
{
    madeFolders_ << QDir::cleanPath(folder);
}

bool CopyBatch::Due() const
{
    return !options_.verify || waiting_.size() >= kBatchFiles || waitingBytes_ >= kBatchBytes;
}

QList<CopyBatch::Finished> CopyBatch::Finish()
{
    QHash<QString, int> failed; // hidden path -> errno of its sync
    if (options_.verify && !waiting_.isEmpty()) {
        Step(CopyStep::Syncing, waiting_.front().hidden);
        // The copies reach the disk before they are read back: one sync of each file system for
        // them all (its errors since the batch's first copy there), file by file where the sync
        // of a file system would not reach the drive (FUSE).
        QHash<dev_t, int> syncedDisks; // disk -> errno of its sync
        for (const Waiting& copy : std::as_const(waiting_)) {
            const int folder = syncFolders_.value(copy.disk, -1);
            int error = 0;
            if (folder >= 0 && !fuseDisks_.value(copy.disk)) {
                if (!syncedDisks.contains(copy.disk))
                    syncedDisks.insert(copy.disk, syncfs(folder) == 0 ? 0 : errno);
                error = syncedDisks.value(copy.disk);
            } else {
                Fd fd(open(Native(copy.hidden).constData(), O_RDONLY | O_CLOEXEC));
                if (fd.fd < 0 || fdatasync(fd.fd) != 0)
                    error = errno;
            }
            if (error != 0) {
                failed.insert(copy.hidden, error);
                failedDisks_.insert(copy.disk, error);
            }
        }
        QSet<dev_t> disks;
        for (const Waiting& copy : std::as_const(waiting_))
            if (!disks.contains(copy.disk)) {
                disks.insert(copy.disk);
                reader_.Synced(copy.hidden);
            }
    }
    for (const int fd : std::as_const(syncFolders_))
        close(fd);
    syncFolders_.clear();

    struct Named {
        Finished done;
        dev_t disk = 0;
        bool fromDisk = false;
    };
    QList<Named> finished;
    for (Waiting& copy : waiting_) {
        Named named{{copy.source, copy.target, {}}, copy.disk, false};
        int error = failed.value(copy.hidden, failedDisks_.value(copy.disk, 0));
        if (error != 0) {
            RemoveHidden(Native(copy.hidden));
            named.done.result = Failure(copy.target, error);
        } else {
            named.done.result = Check(copy, named.fromDisk);
        }
        finished.append(named);
    }
    waiting_.clear();
    waitingBytes_ = 0;

    // The new names reach the disk: each folder that got one, and the folder above each folder
    // made for them.
    QHash<QString, QString> toSync; // folder -> a file named in it
    QHash<QString, dev_t> diskOf;   // folder -> its disk
    if (options_.verify) {
        for (const Named& named : std::as_const(finished)) {
            if (named.done.result.outcome != CopyOutcome::Copied)
                continue;
            const QString folder = QFileInfo(named.done.target).path();
            toSync.insert(folder, named.done.target);
            diskOf.insert(folder, named.disk);
        }
        for (const QString& folder : std::as_const(madeFolders_)) {
            const QString parent = QFileInfo(folder).path();
            toSync.insert(parent, QString());
            struct stat info {};
            if (stat(Native(parent).constData(), &info) == 0)
                diskOf.insert(parent, info.st_dev);
        }
    }
    madeFolders_.clear();
    for (auto it = toSync.cbegin(); it != toSync.cend(); ++it) {
        Step(CopyStep::SyncingNames, it.key());
        const int error = SyncFolder(it.key(), it.value());
        if (error == 0)
            continue;
        // A disk whose folder could not be synced proves nothing of this batch: the names of its
        // other folders may be lost as well, and their syncs may not say so.
        if (diskOf.contains(it.key()))
            failedDisks_.insert(diskOf.value(it.key()), error);
        else
            for (const Named& named : std::as_const(finished))
                failedDisks_.insert(named.disk, error);
    }

    QList<Finished> done;
    for (Named& named : finished) {
        CopyResult& result = named.done.result;
        if (result.outcome == CopyOutcome::Copied && options_.verify) {
            if (const int error = failedDisks_.value(named.disk, 0); error != 0) {
                result = Failure(named.done.target, error);
                result.error = QStringLiteral("%1：名称或内容没有写入磁盘（%2）").arg(named.done.target, SystemErrorText(error));
            } else {
                result.verified = named.fromDisk;
                if (!named.fromDisk)
                    result.unproven = reader_.WhyNotFromDisk(named.done.target);
            }
        }
        done.append(named.done);
    }
    return done;
}

CopyResult CopyBatch::Check(Waiting& copy, bool& fromDisk)
{
    fromDisk = false;
    if (copy.hidden.isEmpty()) { // written unnamed and named at once (not checked)
        CopyResult result;
        result.outcome = CopyOutcome::Copied;
        result.xxh64 = copy.xxh64;
        result.size = copy.size;
        if (const auto info = RegularFile(Native(copy.target)))
            result.modified = ModifiedOf(*info);
        return result;
    }
    const QByteArray hidden = Native(copy.hidden);
    const auto giveUp = [&](CopyResult result) {
        RemoveHidden(hidden);
        return result;
    };
    bool equal = false;
    struct timespec modified {}; // the copy's time as the disk keeps it (FAT: to 2 s)
    for (int attempt = 1; options_.verify && !equal && attempt <= 2; ++attempt) {
        if (attempt == 2) {
            // Written again from the source, which is read again too: a card that gives other
            // bytes each time is caught here as well.
            Fd from(open(Native(copy.source).constData(), O_RDONLY | O_CLOEXEC));
            if (from.fd < 0) {
                CopyResult failed = Failure(copy.source, errno);
                failed.diskLost = false;
                return giveUp(failed);
            }
            Fd to(open(hidden.constData(), O_WRONLY | O_CLOEXEC));
            if (to.fd < 0)
                return giveUp(Failure(copy.target, errno));
            const Transfer transfer = TransferAll(from.fd, to.fd, copy.size, {}, {}, true);
            if (transfer.error != 0) {
                CopyResult failed = Failure(transfer.sourceFailed ? copy.source : copy.target, transfer.error);
                failed.diskLost = failed.diskLost && !transfer.sourceFailed;
                return giveUp(failed);
            }
            struct stat info {};
            if (fstat(from.fd, &info) == 0) {
                const struct timespec times[2] = {info.st_atim, info.st_mtim};
                futimens(to.fd, times);
            }
            if (fdatasync(to.fd) != 0)
                return giveUp(Failure(copy.target, errno));
            if (const int closed = to.Close(); closed != 0)
                return giveUp(Failure(copy.target, closed));
            reader_.Synced(copy.hidden);
            copy.xxh64 = transfer.xxh64;
        }
        const DiskReader::Outcome read
            = reader_.Read(copy.hidden, {}, {}, [&] { Step(CopyStep::ReadingBack, copy.hidden, attempt); });
        if (!read.read)
            return giveUp(Failure(copy.target, read.error));
        equal = read.hash == copy.xxh64;
        fromDisk = read.fromDisk;
        modified = read.modified;
    }
    if (options_.verify && !equal) {
        CopyResult result = giveUp({});
        result.error = QStringLiteral("%1：校验不一致").arg(copy.target);
        return result;
    }
    Step(CopyStep::Naming, copy.target);
    const QByteArray target = Native(copy.target);
    if (const int error = ClaimName(hidden, target); error != 0)
        return giveUp(Failure(copy.target, error));
    CopyResult result;
    result.outcome = CopyOutcome::Copied;
    result.xxh64 = copy.xxh64;
    result.size = copy.size;
    if (options_.verify) {
        struct stat known {};
        known.st_mtim = modified;
        result.modified = ModifiedOf(known);
    } else if (const auto info = RegularFile(target)) {
        result.modified = ModifiedOf(*info);
    }
    return result;
}

void CopyBatch::Abandon()
{
    for (const Waiting& copy : std::as_const(waiting_))
        if (!copy.hidden.isEmpty()) // an unnamed copy was named when written: it is whole
            RemoveHidden(Native(copy.hidden));
    waiting_.clear();
    waitingBytes_ = 0;
    for (const int fd : std::as_const(syncFolders_))
        close(fd);
    syncFolders_.clear();
    madeFolders_.clear();
    folderDisks_.clear();
}

CopyResult CopyWithProgress(const QString& src, const QString& dst, const std::function<void(int percent)>& progress,
                            std::stop_token stop, const CopyOptions& options)
{
    DiskReader reader;
    CopyBatch batch(reader, options);
    const CopyResult written = batch.Write(src, dst, progress, stop);
    if (written.outcome != CopyOutcome::Copied)
        return written;
    return batch.Finish().front().result;
}

QString WithExtension(const QString& path, const QString& extension)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    return (dot > slash ? path.left(dot) : path) + extension;
}

bool ExportTargets::Taken(const QString& path, const QString& source) const
{
    const auto written = written_.constFind(path);
    return written != written_.constEnd() && *written != source;
}

TargetChoice ExportTargets::Choose(const QString& dir, const QString& filename, const QString& source,
                                   const QList<CompanionSource>& companions) const
{
    const std::optional<struct stat> sourceInfo = RegularFile(Native(source));
    if (!sourceInfo) {
        struct stat none {};
        none.st_size = -1; // matches no file: the first free name
        return Choose(dir, filename, source, none, companions);
    }
    return Choose(dir, filename, source, *sourceInfo, companions);
}

TargetChoice ExportTargets::Choose(const QString& dir, const QString& filename, const QString& source,
                                   const struct stat& sourceInfo, const QList<CompanionSource>& companions) const
{
    const auto slot = [&](int k) { return dir + NumberedName(filename, k); };
    const QByteArray sourcePath = Native(source);
    // A companion's name is free for this file when nothing is there, or what looks like a copy
    // of that very companion is (the log of a video whose copy was removed from the backup).
    const auto companionFits = [&](const QString& path, const CompanionSource& companion) {
        const QString target = WithExtension(path, companion.extension);
        if (Taken(target, companion.path))
            return false;
        struct stat info {};
        if (lstat(Native(target).constData(), &info) != 0)
            return errno == ENOENT;
        return S_ISREG(info.st_mode) && SameFileQuick(companion.path, target);
    };

    // The names this export gave other files so far come first in a run of same names: they are
    // passed over at once, so ten thousand same-second photos cost one look each, not a walk.
    int& first = firstNotWritten_[dir + filename];
    while (written_.contains(slot(first)))
        ++first;
    // Up to the first free name: an earlier copy of this very file, at any suffix. A name this
    // export gave another file is never that file's, however alike the two look.
    for (int k = first;; ++k) {
        const QString path = slot(k);
        if (Taken(path, source))
            continue;
        const QByteArray native = Native(path);
        struct stat info {};
        if (lstat(native.constData(), &info) != 0) {
            // A name the disk cannot tell about (a failing disk, a name too long): the copy is
            // tried there, never over a file, and says why it cannot be made.
            if (errno != ENOENT)
                return {path, false};
            if (std::all_of(companions.begin(), companions.end(), [&](const CompanionSource& c) { return companionFits(path, c); }))
                return {path, false};
            continue;
        }
        if (sourceInfo.st_size >= 0 && S_ISREG(info.st_mode) && IsCopy(sourcePath, sourceInfo, native, info))
            return {path, true};
    }
}

void ExportTargets::Wrote(const QString& path, const QString& source)
{
    written_.insert(path, source);
}
