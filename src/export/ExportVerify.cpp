#include "export/ExportVerify.h"

#include "core/Helpers.h"
#include "export/DiskReader.h"
#include "export/ExportCopy.h"
#include "export/ExportLock.h"
#include "export/FileHash.h"
#include "export/HashList.h"
#include "export/InsideFolder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Blocks this large keep a disk streaming; the buffer is filled by the kernel and hashed where
// it lies, so no byte is copied twice.
constexpr size_t kReadBlockBytes = size_t(4) << 20;

// The files under root that are no part of the record's business: the hash list's own folder,
// and hidden names (a copy under way or left over by an interrupted one).
bool Ignored(const QString& relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (parts.front() == QLatin1String(kHashListFolder))
        return true;
    return std::any_of(parts.cbegin(), parts.cend(), [](const QString& part) { return part.startsWith(QLatin1Char('.')); });
}

} // namespace

const char* VerifyResultText(VerifyLine::Result result)
{
    switch (result) {
    case VerifyLine::Result::Correct:
        return "正确";
    case VerifyLine::Result::Mismatch:
        return "不一致";
    case VerifyLine::Result::Missing:
        return "缺失";
    case VerifyLine::Result::Unrecorded:
        return "未记录";
    case VerifyLine::Result::Refused:
        return "已拒绝";
    }
    return "";
}

bool VerifyReport::AllRight() const
{
    return !cancelled && error.isEmpty() && recordProblems.isEmpty()
           && std::all_of(lines.cbegin(), lines.cend(),
                          [](const VerifyLine& line) { return line.result == VerifyLine::Result::Correct; });
}

namespace {

// A recorded file that is there, with what one look at it found.
struct Present {
    const HashedFile* entry;
    struct stat info;
};

// One look at each recorded file: which are there (in the order they lie on the disk, by inode,
// which on a cold cache of many small files is what makes reading them as fast as a tool given
// them in folder order), which are missing or refused, and how many bytes there are to read.
struct FirstLook {
    QList<Present> present;
    QHash<QString, VerifyLine> results;
    qint64 total = 0;
};
FirstLook LookAtRecordedFiles(const InsideFolder& inside, const QList<HashedFile>& recorded)
{
    FirstLook look;
    for (const HashedFile& entry : recorded) {
        const InsideFile file = inside.Stat(entry.path);
        if (!file.refused.isEmpty())
            look.results.insert(entry.path, {VerifyLine::Result::Refused, entry.path, file.refused});
        else if (file.error != 0)
            look.results.insert(entry.path, {VerifyLine::Result::Missing, entry.path, {}});
        else {
            look.present.append({&entry, file.info});
            look.total += file.info.st_size;
        }
    }
    std::sort(look.present.begin(), look.present.end(), [](const Present& a, const Present& b) {
        return std::pair(a.info.st_dev, a.info.st_ino) < std::pair(b.info.st_dev, b.info.st_ino);
    });
    return look;
}

// The entry a check records for a file it read: verified when the hash is the one expected
// (after a failed check, the hash recorded before that one), failed otherwise.
HashedFile CheckedEntry(const HashedFile& entry, const struct stat& info, const QString& hash, const QDateTime& hashedAt,
                        bool same)
{
    HashedFile checked = entry;
    checked.size = info.st_size;
    checked.modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC);
    checked.xxh64 = hash;
    checked.hashDate = hashedAt;
    checked.action = same ? HashedFile::Action::Verified : HashedFile::Action::Failed;
    checked.readBack = false; // this check's word is its action
    return checked;
}

// The files under root that no generation names, in path order.
QStringList UnrecordedFiles(const QString& root, const HashHistory& history)
{
    QStringList unrecorded;
    const int prefix = int(QDir(root).path().size()) + 1;
    for (QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next().mid(prefix);
        if (!Ignored(path) && !history.Find(path) && !history.refused().contains(path))
            unrecorded << path;
    }
    std::sort(unrecorded.begin(), unrecorded.end());
    return unrecorded;
}

} // namespace

VerifyReport VerifyExport(const QString& root, std::stop_token stop, const std::function<void(qint64, qint64)>& progress,
                          const std::function<void(const VerifyLine&)>& onLine, const std::function<void()>& waiting)
{
    VerifyReport report;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    if (!QFileInfo(root).isDir()) {
        report.error = QStringLiteral("(%1)不是文件夹").arg(root);
        return report;
    }
    // A folder this user may not write to (a write-protected drive) is still checked; only its
    // new generation cannot be written then, which is told.
    const ExportLock lock(root, stop, waiting);
    if (stop.stop_requested()) {
        report.cancelled = true;
        return report;
    }
    const QDir rootDir(root);
    QString problem;
    const HashHistory history = HashHistory::Load(root, &problem);
    // A record that was changed, lost a generation or cannot be read in part is told, and the
    // files are checked against what can still be trusted.
    report.recordProblems = problem;
    if (history.generations() == 0 && problem.isEmpty()) {
        report.error = QStringLiteral("%1 中没有校验记录（%2 文件夹）").arg(root, QLatin1String(kHashListFolder));
        return report;
    }
    const auto found = [&](VerifyLine::Result result, const QString& path, const QString& detail = {}) {
        VerifyLine line{result, path, detail};
        if (onLine)
            onLine(line);
        report.lines.append(std::move(line));
    };

    const QList<HashedFile> recorded = history.files();
    // Every file is reached inside root through no link: a record may name any path.
    const InsideFolder inside(root);
    FirstLook look = LookAtRecordedFiles(inside, recorded);
    QHash<QString, VerifyLine>& results = look.results;
    qint64 done = 0;
    if (progress)
        progress(done, look.total);

    // The files are read in the order they lie on the disk; the lines still come out in path order.
    QList<HashedFile> checked;
    DiskReader reader;
    for (const Present& file : std::as_const(look.present)) {
        const HashedFile& entry = *file.entry;
        const QDateTime hashedAt = QDateTime::currentDateTimeUtc();
        InsideFile opened = inside.Open(entry.path);
        if (!opened.refused.isEmpty()) {
            results.insert(entry.path, {VerifyLine::Result::Refused, entry.path, opened.refused});
            continue;
        }
        const DiskReader::Outcome read =
            opened.error != 0 ? DiskReader::Outcome{.error = opened.error}
                              : reader.Read(std::move(opened.fd), rootDir.filePath(entry.path), stop, [&](qint64 bytes) {
                                    done += bytes;
                                    if (progress)
                                        progress(done, std::max(look.total, done));
                                });
        if (read.stopped || stop.stop_requested()) {
            report.cancelled = true;
            return report;
        }
        if (!read.read) {
            results.insert(entry.path, {VerifyLine::Result::Mismatch, entry.path,
                                        QStringLiteral("%1：%2").arg(rootDir.filePath(entry.path), SystemErrorText(read.error))});
            continue;
        }
        if (!read.fromDisk && report.notFromDisk.isEmpty())
            report.notFromDisk = reader.WhyNotFromDisk(rootDir.filePath(entry.path));
        const QString now = Xxh64Hex(read.hash);
        const std::optional<HashedFile> expected = history.Expected(entry.path);
        const bool same = expected && expected->xxh64 == now;
        checked.append(CheckedEntry(entry, file.info, now, hashedAt, same));
        results.insert(entry.path, same ? VerifyLine{VerifyLine::Result::Correct, entry.path, {}}
                                        : VerifyLine{VerifyLine::Result::Mismatch, entry.path,
                                                     expected ? QStringLiteral("记录为 %1，现为 %2").arg(expected->xxh64, now)
                                                              : QStringLiteral("没有正确的记录，现为 %1").arg(now)});
    }
    // The refused entries among the recorded ones, in path order.
    QMap<QString, QString> lines;
    for (const HashedFile& entry : recorded)
        lines.insert(entry.path, QString());
    for (auto it = history.refused().cbegin(); it != history.refused().cend(); ++it) {
        lines.insert(it.key(), QString());
        results.insert(it.key(), {VerifyLine::Result::Refused, it.key(), it.value()});
    }
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        found(results[it.key()].result, it.key(), results[it.key()].detail);
    for (const QString& path : UnrecordedFiles(root, history))
        found(VerifyLine::Result::Unrecorded, path);

    if (!checked.isEmpty()) {
        GenerationInfo info;
        info.process = QStringLiteral("in-place");
        info.start = start;
        if (const std::optional<QString> written = WriteGeneration(root, info, checked, &problem))
            report.generation = *written;
        else
            report.error = problem;
    }
    return report;
}
