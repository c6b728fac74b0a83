#pragma once
// Copying catalogue files into the export tree without ever losing, replacing or half-writing
// one, on any disk a pilot plugs in (ext4, btrfs, tmpfs, FAT, exFAT, NTFS): each copy is written
// under a hidden name beside its target while its source is hashed, made durable, read back
// from the disk and compared, and only then given its final name, never over a file that is
// there. A target name already taken by a different file makes the next free "-1", "-2", ...
// name.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <sys/stat.h>
#include <sys/types.h>

// Blocks of the copy; the progress shown moves once per block.
constexpr qint64 kCopyBlockBytes = 2000000;

// Whether b is a copy of a: both are files of the same size, and either their modification
// times agree to the second (a copy keeps its source's time; no byte is read) or their first
// and last 4 KiB agree.
bool SameFileQuick(const QString& a, const QString& b);

enum class CopyOutcome { Copied, Cancelled, Failed };

// What became of one copy.
struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Failed;
    QString error;          // for Failed: what went wrong, in Chinese, with the file
    int errorCode = 0;      // for Failed: the errno behind it, 0 for a mismatch
    bool diskFull = false;  // the failure was a full disk: every later copy would fail too
    bool diskLost = false;  // the export disk is gone or fails as a whole: so would every later copy
    // Read back from the disk, equal to the source, and named durably: the copy is proven.
    bool verified = false;
    // For a copy read back and equal but not proven: why the read-back may have come from
    // memory rather than from the disk (in Chinese).
    QString unproven;
    uint64_t xxh64 = 0;     // of the source's bytes, for Copied
    qint64 size = 0;        // of the copy, for Copied
    QDateTime modified;     // the copy's modification time as the disk keeps it, for Copied
};

// The steps of a checked copy, for the tests to fail the disk at each.
enum class CopyStep {
    Syncing,      // the copies waiting in a batch are about to be made durable
    ReadingBack,  // a copy's pages were dropped and it is about to be read back
    Naming,       // a copy proved equal is about to get its final name
    SyncingNames, // a folder whose names changed is about to be synced
};

struct CopyOptions {
    // Read every copy back from the disk and compare it with its source before naming it.
    bool verify = true;
    // Called before each step with the path it is about to work on (a hidden copy, a final
    // name, a folder); tests change or pull the disk here as a failing drive would. ReadingBack
    // comes with the attempt (1, then 2 for the copy written again).
    std::function<void(CopyStep step, const QString& path, int attempt)> atStep;
};

class DiskReader;

// Copies waiting for their check. Write puts each copy on the disk under a hidden name; Finish
// makes the waiting copies durable at once (one sync for many small files, as a copy followed
// by a sync does), reads each back from the disk and names it, then makes the names durable.
// Without verification each copy is named as soon as it is written. Copies still waiting when
// the batch ends are removed.
class CopyBatch {
public:
    // reader reads the copies back; it is shared with the run, which reads copies found there
    // before, so that each disk's cache is dropped once per sync.
    CopyBatch(DiskReader& reader, CopyOptions options = {});
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Writes src to a hidden file beside dst, keeping src's modification time. progress
    // receives "0" at the start, after each block the share copied before that block (a whole
    // percentage), and "100" at the end. Gives Copied when the copy waits for Finish; a stop
    // request removes the partial copy and gives Cancelled.
    CopyResult Write(const QString& src, const QString& dst, const std::function<void(int percent)>& progress,
                     std::stop_token stop);
    // A folder made for the copies: its own name is made durable with the copies'.
    void FolderMade(const QString& folder);
    // Whether enough copies wait that checking them now is worth a sync.
    bool Due() const;
    bool Empty() const { return waiting_.isEmpty(); }

    struct Finished {
        QString source;
        QString target;
        CopyResult result;
    };
    // Makes every waiting copy durable, reads each back from the disk (not from the cache) and
    // gives it its name when it equals its source, then syncs the folders of the new names; a
    // copy that differs is written again from its source once, then fails with "校验不一致". A
    // copy whose name could not be made durable fails with the reason and keeps its name. One
    // entry per copy, in the order written.
    QList<Finished> Finish();
    // Removes every waiting copy (the export was cancelled or ended early).
    void Abandon();

private:
    struct Waiting {
        QString source;
        QString target;
        QString hidden;       // empty for a copy written unnamed and named at once
        uint64_t xxh64 = 0;
        qint64 size = 0;
        dev_t disk = 0;
    };
    // Reads a synced copy back and names it; fromDisk tells whether the read reached the disk.
    CopyResult Check(Waiting& copy, bool& fromDisk);
    void Step(CopyStep step, const QString& path, int attempt = 1) const;

    DiskReader& reader_;
    CopyOptions options_;
    QList<Waiting> waiting_;
    qint64 waitingBytes_ = 0;
    // One folder per disk of this batch's copies, opened before the first copy there was
    // written, so that its sync reports every write error since.
    QHash<dev_t, int> syncFolders_;
    QHash<dev_t, bool> fuseDisks_;      // served through FUSE: each copy is synced on its own
    QHash<QString, dev_t> folderDisks_; // the disk of each folder written into
    QStringList madeFolders_;
    // Disks on which a sync failed, with its errno: a later sync there may answer success for
    // writes that never arrived (the error is told once), so nothing more is proven there.
    QHash<dev_t, int> failedDisks_;
};

// Copies src to dst as one batch of one file: written, checked when options.verify is set, and
// named. The result tells what happened.
CopyResult CopyWithProgress(const QString& src, const QString& dst, const std::function<void(int percent)>& progress,
                            std::stop_token stop, const CopyOptions& options = {});

// The hidden name a copy to target is written under until it is complete.
QString HiddenCopyPath(const QString& target);
// Whether name is one a copy under way is written under (HiddenCopyPath's).
bool IsHiddenCopyName(const QString& name);
// Removes the hidden copies a killed run left in folder, with the file it may have just made to
// claim a name (the mark, or an empty file when it was killed before writing the mark; see
// ClaimName).
void RemoveLeftoverCopies(const QString& folder);

// Where each file of one export goes. In folder dir (with trailing "/") under filename, a
// source takes the first of filename, "stem-1.ext", "stem-2.ext", ... that already holds what
// looks like a copy of it (alreadyThere: the same size, and the same modification time or first
// and last bytes; the caller proves it, or tells Wrote that the name is another file's), or else
// the first that is free, together with its companions' names (the same name with each
// companion's extension, such as a video's ".SRT"): a companion name counts as free when
// nothing is there or what looks like a copy of that very companion is. A name that holds
// another file is never taken: nothing the export did not just write is replaced. Re-runs find
// every earlier copy, so suffixes never move between files; a name this export gave (or is
// writing for) one file is never taken for another file that looks the same. There is no limit
// to the suffixes, and the names this export gave are passed over without a look at the disk.
struct TargetChoice {
    QString path;
    bool alreadyThere = false;
};
struct CompanionSource {
    QString extension; // ".SRT"
    QString path;      // the companion's own file
};
class ExportTargets {
public:
    TargetChoice Choose(const QString& dir, const QString& filename, const QString& source,
                        const QList<CompanionSource>& companions = {}) const;
    // The same for a source whose facts are known already (one stat of it per file).
    TargetChoice Choose(const QString& dir, const QString& filename, const QString& source, const struct stat& sourceInfo,
                        const QList<CompanionSource>& companions) const;
    // Tells that path holds (or is about to hold) a copy of source.
    void Wrote(const QString& path, const QString& source);

private:
    bool Taken(const QString& path, const QString& source) const;
    QHash<QString, QString> written_; // target -> source, for this export
    // dir + filename -> the first suffix not given by this export yet
    mutable QHash<QString, int> firstNotWritten_;
};

// The k-th name of filename in a run of names that must not meet: filename itself for 0, else
// "stem-k.ext".
QString NumberedName(const QString& filename, int k);

// Writes bytes as a new file named path or, where that name is taken, the first free
// NumberedName of it in the same folder: a file that is there is never replaced, and the new one
// appears whole or not at all. Returns the path written, or an empty string with the reason in
// error.
QString WriteNewFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The path with its extension (if any) replaced by extension (".SRT").
QString WithExtension(const QString& path, const QString& extension);
