#include "catalogue/ExportTask.h"

#include "catalogue/Catalogue.h"
#include "catalogue/JobChecks.h"
#include "catalogue/JobTexts.h"
#include "catalogue/ExportNaming.h"
#include "catalogue/FolderScan.h"
#include "catalogue/MediaNames.h"
#include "core/Helpers.h"
#include "export/DiskIo.h"
#include "export/DiskReader.h"
#include "export/ExportCopy.h"
#include "export/ExportLock.h"
#include "export/FileHash.h"
#include "export/HashList.h"
#include "export/InsideFolder.h"
#include "services/Geocoder.h"
#include "services/SettingsInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

struct Target {
    QString folder;
    QString filename;
};

Target TargetOf(const ExportRowFacts& row, const ExportSettings& settings)
{
    const iteminfo info = FillItemInfo(row.name, row.kind, row.place, row.shotTime);
    return {ExportFolder(settings, BuildExportFolder(info, settings.rule, settings.defaultPlace)), info.filename};
}

} // namespace

namespace {

QStringList DistinctFolders(const Catalogue& catalogue, bool droppedFiles)
{
    QStringList folders;
    QSet<QString> seen;
    for (int row = 0; row < catalogue.Count(); ++row) {
        const CatalogueEntry& entry = catalogue.Entry(row);
        if (entry.root.isEmpty() && !droppedFiles)
            continue;
        const QString folder = entry.root.isEmpty() ? QFileInfo(entry.Path()).absolutePath() : entry.root;
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders << folder;
        }
    }
    return folders;
}

} // namespace

QStringList CardsOf(const Catalogue& catalogue)
{
    return DistinctFolders(catalogue, false);
}

QStringList SourceFoldersOf(const Catalogue& catalogue)
{
    return DistinctFolders(catalogue, true);
}

ExportRowFacts ExportFactsOf(const Catalogue& catalogue, int row)
{
    const CatalogueEntry& entry = catalogue.Entry(row);
    const QString source = entry.Path();
    QString onCard = entry.root.isEmpty() ? source : entry.folder + entry.name;
    if (!entry.root.isEmpty())
        while (onCard.startsWith(u'/'))
            onCard.remove(0, 1);
    return {entry.key,  source, entry.name, entry.kind, entry.place, entry.placeState, entry.shotTime, onCard, entry.root,
            entry.readProblem};
}

CatalogueExportHost::CatalogueExportHost(Catalogue& catalogue, ExportSettings settings)
    : catalogue_(catalogue)
    , settings_(std::move(settings))
{
}

QStringList CatalogueExportHost::TakeRows()
{
    QStringList keys;
    rowOf_.clear();
    for (int row = 0; row < catalogue_.Count(); ++row) {
        keys << catalogue_.RowKey(row);
        rowOf_.insert(keys.back(), row);
    }
    return keys;
}

QStringList CatalogueExportHost::Cards()
{
    return CardsOf(catalogue_);
}

void CatalogueExportHost::Tell(const QString& text)
{
    if (told)
        told(text);
}

std::optional<ExportRowFacts> CatalogueExportHost::Row(const QString& key, bool)
{
    const int row = rowOf_.value(key, -1);
    if (row < 0)
        return std::nullopt;
    return ExportFactsOf(catalogue_, row);
}

ExportSettings ExportSettingsOf(const TSetInfo& settings)
{
    const ExportSettings::Mode mode = settings.Outck2 ? ExportSettings::NewFiles
                                    : settings.Outck1 ? ExportSettings::ModifySource
                                                      : ExportSettings::NoMode;
    return {mode, settings.OutPath, settings.CityText, settings.MorenCity, settings.VerifyCopies, settings.ExportOtherFiles};
}

QString ExportFolder(const ExportSettings& settings, const QString& relativeFolder)
{
    const QString out = settings.outPath;
    return out + (TrimLowChars(out).endsWith(u'/') ? QString() : QStringLiteral("/")) + relativeFolder;
}

namespace {

// The row as it is when its turn comes; a pending place is waited for a little while places
// are still being looked up.
std::optional<ExportRowFacts> RowWhenItsTurnComes(ExportHost& host, const QString& key, std::stop_token stop)
{
    constexpr auto kPoll = std::chrono::milliseconds(50);
    std::optional<ExportRowFacts> row = host.Row(key, true);
    QElapsedTimer waited;
    waited.start();
    while (row && row->placeState == PlaceState::Pending && waited.elapsed() < kPlaceWaitMs && !stop.stop_requested()
           && host.PlacesComing()) {
        std::this_thread::sleep_for(kPoll);
        row = host.Row(key, false);
    }
    return row;
}

// The folders of the output tree: made on demand, noting which ones this run made, so that
// those left empty (a file stopped or failed, a run ended early) are removed again at the end.
// A folder that was there before the run is never removed.
class ExportFolders {
public:
    // The folders are made inside root, and never through a link found there: a link may lead
    // anywhere, and the copies would then be written there.
    void SetRoot(const QString& root)
    {
        root_ = root;
        inside_.emplace(root);
    }

    // Makes folder with every missing folder above it, telling each folder made; false with
    // error (an errno) set when that fails.
    bool Make(const QString& folder, int& error, const std::function<void(const QString&)>& made)
    {
        const QString path = QDir::cleanPath(folder);
        if (known_.contains(path))
            return true;
        if (inside_ && path.startsWith(root_ + u'/')) {
            if (const InsideFile there = inside_->StatFolder(path.mid(root_.size() + 1)); !there.refused.isEmpty()) {
                error = ELOOP;
                return false;
            }
        }
        if (QFileInfo(path).isDir())
            RemoveLeftoverCopies(path); // what a killed run left there, the first time the run goes there
        QStringList missing; // folder and the missing folders above it, deepest first
        for (QString dir = path; !QFileInfo::exists(dir);) {
            missing << dir;
            const QString parent = QFileInfo(dir).path();
            if (parent == dir)
                break;
            dir = parent;
        }
        // What stands where the first missing folder goes must be a folder (a file there
        // cannot hold one).
        const QString parent = missing.isEmpty() ? path : QFileInfo(missing.back()).path();
        if (!QFileInfo(parent).isDir()) {
            error = ENOTDIR;
            return false;
        }
        for (auto dir = missing.crbegin(); dir != missing.crend(); ++dir) {
            if (mkdir(QFile::encodeName(*dir).constData(), 0777) != 0 && errno != EEXIST) {
                error = errno;
                return false;
            }
            made_ << *dir; // also when a deeper one fails: whatever part of the chain was made is this run's
            made(*dir);
        }
        known_.insert(path);
        return true;
    }
    // Removes every folder this run made that is empty now, the deepest first, so that a chain
    // of folders made for one file goes as a whole. A folder that holds anything stays.
    void RemoveEmpty()
    {
        std::sort(made_.begin(), made_.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& dir : made_)
            QDir().rmdir(dir); // refused unless empty
        made_.clear();
        known_.clear();
    }

private:
    QString root_;
    std::optional<InsideFolder> inside_;
    QSet<QString> known_; // folders known to exist: no need to ask the disk again
    QStringList made_;    // folders this run made
};

} // namespace

namespace {

const QString kOtherFilesFolder = QStringLiteral("其他文件");

// One export run: rows in, copies out through a batch of checked copies, and the hash list's
// new generation at the end.
//
// A re-export of a card already in the output folder must cost about what `rsync` costs: one
// look at each card file and at its copy. So a copy the record proves (at the same size and
// time, copied from this very card file, and read back from the disk when it was made or
// checked since) is only noted. Anything else that looks like a copy is read, with the card's
// file, before it counts. A run that copied and read nothing adds no generation: the list
// already says everything it could.
class ExportRun {
public:
    ExportRun(ExportHost& host, std::stop_token stop, const std::function<void(const ExportLine&)>& onLine,
              const ExportSeams& seams)
        : host_(host)
        , stop_(stop)
        , onLine_(onLine)
        , seams_(seams)
        , start_(QDateTime::currentDateTimeUtc())
    {
    }

    ExportReport Run();

private:
    // What became of one row (or one file of the card the list does not show), told when all
    // of its copies are done.
    struct RowResult {
        ExportLine line;
        int copiesWaiting = 0;
        bool stopped = false; // its copy was stopped: nothing of it stays, and it is not told
        bool other = false;   // a file the list does not show
    };
    // Where a card file is, or goes.
    struct Place {
        QString path;
        bool alreadyThere = false;
        bool proven = false; // for alreadyThere
    };
    enum class Sameness { Same, Different, Unreadable };

    bool Start(const ExportSettings& settings);
    void ExportRow(const QString& key, const ExportRowFacts& row, const ExportSettings& settings);
    void ExportOtherFiles();
    // Puts one card file (and its companions) in folder under filename, or finds its copy.
    void ExportFile(int rowIndex, const QString& folder, const QString& filename, const QString& source,
                    const struct stat& sourceInfo, const QString& onCard, const QList<Companion>& companions);
    // Makes folder; a failure fails the row (and ends the run when the disk is gone).
    bool MakeFolder(int rowIndex, const QString& folder);
    // A copy of the card file that the record proves anywhere in the export folder.
    std::optional<QString> ProvenByRecord(const QString& onCard, const struct stat& source);
    // Whether the record proves the file at copy to be the card file onCard (known: source).
    bool Trusted(const QString& copy, const QString& onCard, const struct stat& source);
    // Where a card file goes in dir under filename: a copy of it proven there (by the record, or
    // read now and equal), or the first free name. Nothing when the disk is gone.
    std::optional<Place> PlaceIn(int rowIndex, const QString& dir, const QString& filename, const QString& source,
                                 const struct stat& sourceInfo, const QString& onCard, const QList<CompanionSource>& companions);
    // Whether the file at target holds the card file's bytes: both read, the copy from the disk.
    Sameness Compare(const QString& source, const QString& target, const QString& onCard, bool& fromDisk, int& error);
    void Found(int rowIndex, const QString& source, const QString& path, const QString& onCard, bool proven);
    void Write(int rowIndex, const QString& source, const QString& onCard, const QString& target);
    void FinishBatch();
    void Fail(RowResult& row, const QString& error);
    void EndEarly(const QString& why, bool diskLost);
    void Emit();
    void RecordWhatTheRecordLost();
    void WriteRecord();
    void Account();
    const HashHistory& History();
    // The export folder, for what is reached inside it through no link.
    const InsideFolder& Inside();
    // The files on a card, walked once per run.
    const QList<CardFile>& FilesOf(const QString& card);
    QString Relative(const QString& path) const { return path.mid(root_.size() + 1); }
    // The hash list's entry of a copy hashed by this run.
    HashedFile Entry(const QString& target, const QString& onCard, uint64_t hash, qint64 size, const QDateTime& modified,
                     bool readBack) const;

    ExportHost& host_;
    std::stop_token stop_;
    const std::function<void(const ExportLine&)>& onLine_;
    const ExportSeams& seams_;
    QDateTime start_;
    QString root_;
    QStringList cards_;
    ExportReport report_;
    std::optional<ExportLock> lock_;
    DiskReader reader_;
    std::optional<CopyBatch> batch_;
    bool recordLostEntries_ = false;
    std::optional<HashHistory> history_; // read on first use
    std::optional<InsideFolder> inside_; // opened on first use
    QHash<QString, QList<CardFile>> cardFiles_;
    QList<HashedFile> recorded_;         // copied or read by this run
    QList<std::pair<QString, QString>> found_; // copies the record proves: target, card path
    QSet<QString> accounted_;            // card files with a copy equal to them
    ExportTargets targets_;
    ExportFolders folders_;
    CompanionFinder companionFinder_;
    QList<RowResult> rows_;                 // rows not yet told, in list order
    QHash<QString, int> waitingRowOf_;      // target of a waiting copy -> index in rows_
    QHash<QString, QString> waitingOnCard_; // target of a waiting copy -> its source on the card
    bool ended_ = false;    // a full or lost disk ended the run
    bool diskLost_ = false;
};

const QList<CardFile>& ExportRun::FilesOf(const QString& card)
{
    auto files = cardFiles_.find(card);
    if (files == cardFiles_.end())
        files = cardFiles_.insert(card, FilesOnCard(card));
    return *files;
}

const InsideFolder& ExportRun::Inside()
{
    if (!inside_)
        inside_.emplace(root_);
    return *inside_;
}

const HashHistory& ExportRun::History()
{
    if (!history_)
        history_ = HashHistory::Load(root_);
    return *history_;
}

HashedFile ExportRun::Entry(const QString& target, const QString& onCard, uint64_t hash, qint64 size,
                            const QDateTime& modified, bool readBack) const
{
    HashedFile entry;
    entry.path = Relative(target);
    entry.size = size;
    entry.modified = modified;
    entry.xxh64 = Xxh64Hex(hash);
    entry.hashDate = QDateTime::currentDateTimeUtc();
    entry.action = HashedFile::Action::Original;
    entry.source = onCard;
    entry.readBack = readBack;
    return entry;
}

bool ExportRun::Start(const ExportSettings& settings)
{
    cards_ = host_.Cards();
    if (const std::optional<JobProblem> refused = ExportIntoCard(root_, cards_)) {
        report_.failure = ProblemText(*refused);
        return false;
    }
    if (const std::optional<JobProblem> inside = CardInsideExport(root_, cards_))
        report_.cardInsideExport = ProblemText(*inside);
    lock_.emplace(root_, stop_, [this] { host_.Tell(QStringLiteral("%1 正在被另一个导出或校验使用，等它结束……").arg(root_)); });
    if (!lock_->ok()) {
        report_.cancelled = stop_.stop_requested();
        if (!report_.cancelled)
            report_.failure = lock_->error();
        return false;
    }
    // A record damaged by a killed run or a failing disk is put in order before anything is
    // trusted from it; what it lost is read again at the end.
    const RecordRepair repair = RepairRecord(root_);
    report_.recordNotes = repair.notes;
    recordLostEntries_ = repair.entriesLost;
    if (!repair.error.isEmpty())
        report_.recordFailure = repair.error;
    batch_.emplace(reader_, CopyOptions{settings.verify, seams_.atStep});
    return true;
}

bool ExportRun::Trusted(const QString& copy, const QString& onCard, const struct stat& source)
{
    const std::optional<HashedFile> entry = History().Find(Relative(copy));
    if (!entry || !entry->Proven() || entry->source != onCard)
        return false;
    // The copy is looked at inside the folder through no link: a record may name a path that
    // leads to the card file itself.
    const InsideFile file = Inside().Stat(Relative(copy));
    const struct stat& there = file.info;
    return file.ok() && there.st_size == entry->size && there.st_size == source.st_size
        && there.st_mtim.tv_sec == entry->modified.toSecsSinceEpoch()
        // FAT keeps a card file's time to 2 s
        && std::abs(qint64(there.st_mtim.tv_sec) - qint64(source.st_mtim.tv_sec)) <= 2;
}

std::optional<QString> ExportRun::ProvenByRecord(const QString& onCard, const struct stat& source)
{
    if (onCard.isEmpty())
        return std::nullopt;
    for (const HashedFile& entry : History().FromSource(onCard, source.st_size)) {
        const QString path = root_ + u'/' + entry.path;
        if (Trusted(path, onCard, source))
            return path;
    }
    return std::nullopt;
}

ExportRun::Sameness ExportRun::Compare(const QString& source, const QString& target, const QString& onCard, bool& fromDisk,
                                       int& error)
{
    const DiskReader::Outcome copy = reader_.Read(target, stop_);
    if (!copy.read) {
        error = copy.error;
        return Sameness::Unreadable;
    }
    const DiskReader::Outcome card = reader_.Read(source, stop_);
    if (!card.read || card.hash != copy.hash)
        return Sameness::Different;
    fromDisk = copy.fromDisk;
    struct stat info {};
    if (stat(QFile::encodeName(target).constData(), &info) == 0)
        recorded_ << Entry(target, onCard, copy.hash, qint64(info.st_size), ModifiedOf(info), fromDisk);
    return Sameness::Same;
}

std::optional<ExportRun::Place> ExportRun::PlaceIn(int rowIndex, const QString& dir, const QString& filename,
                                                   const QString& source, const struct stat& sourceInfo, const QString& onCard,
                                                   const QList<CompanionSource>& companions)
{
    for (;;) {
        const TargetChoice choice = targets_.Choose(dir, filename, source, sourceInfo, companions);
        if (!choice.alreadyThere)
            return Place{choice.path, false, false};
        // It looks like a copy (the same size, and time or ends): it counts only when proven.
        if (Trusted(choice.path, onCard, sourceInfo))
            return Place{choice.path, true, true};
        bool fromDisk = false;
        int error = 0;
        switch (Compare(source, choice.path, onCard, fromDisk, error)) {
        case Sameness::Same:
            if (!fromDisk && report_.unproven.isEmpty())
                report_.unproven = reader_.WhyNotFromDisk(choice.path);
            return Place{choice.path, true, fromDisk};
        case Sameness::Unreadable:
            if (IsDiskLost(error)) {
                Fail(rows_[rowIndex], QStringLiteral("%1：%2").arg(choice.path, SystemErrorText(error)));
                EndEarly(QStringLiteral("%1：%2").arg(choice.path, SystemErrorText(error)), true);
                return std::nullopt;
            }
            break;
        case Sameness::Different:
            break;
        }
        targets_.Wrote(choice.path, QString()); // alike, but not a copy: another file's name
    }
}

void ExportRun::Found(int rowIndex, const QString& source, const QString& path, const QString& onCard, bool proven)
{
    targets_.Wrote(path, source);
    accounted_.insert(source);
    if (!proven)
        rows_[rowIndex].line.verified = false;
    (void)onCard;
}

void ExportRun::Fail(RowResult& row, const QString& error)
{
    row.line.verified = false;
    if (row.line.outcome == ExportOutcome::Failed)
        return; // the first failure of a row is the one told
    row.line.outcome = ExportOutcome::Failed;
    row.line.error = error;
    if (!row.line.key.isEmpty())
        report_.failedKeys << row.line.key;
}

void ExportRun::EndEarly(const QString& why, bool diskLost)
{
    if (report_.failure.isEmpty())
        report_.failure = diskLost ? QStringLiteral("导出磁盘无法读写或已被拔出：%1").arg(why) : why;
    ended_ = true;
    diskLost_ = diskLost_ || diskLost;
}

bool ExportRun::MakeFolder(int rowIndex, const QString& folder)
{
    int error = 0;
    if (folders_.Make(folder, error, [this](const QString& made) { batch_->FolderMade(made); }))
        return true;
    rows_[rowIndex].line.target = folder;
    Fail(rows_[rowIndex], QStringLiteral("无法创建文件夹 %1：%2").arg(folder, SystemErrorText(error)));
    if (IsDiskLost(error))
        EndEarly(QStringLiteral("无法创建文件夹 %1：%2").arg(folder, SystemErrorText(error)), true);
    return false;
}

void ExportRun::Write(int rowIndex, const QString& source, const QString& onCard, const QString& target)
{
    RowResult& row = rows_[rowIndex];
    const auto progress = [this, key = row.line.key](int percent) {
        if (!key.isEmpty())
            host_.SetProgress(key, ExportProgress::Copying(percent));
    };
    const CopyResult written = batch_->Write(source, target, progress, stop_);
    if (written.outcome == CopyOutcome::Cancelled) {
        row.stopped = true;
        if (!row.line.key.isEmpty())
            host_.SetProgress(row.line.key, {}); // a stopped copy shows no share: nothing of it stays
        return;
    }
    if (written.outcome == CopyOutcome::Failed) {
        Fail(row, written.error);
        if (written.diskFull || written.diskLost)
            EndEarly(written.error, written.diskLost);
        return;
    }
    targets_.Wrote(target, source);
    ++row.copiesWaiting;
    waitingRowOf_.insert(target, rowIndex);
    waitingOnCard_.insert(target, onCard);
}

void ExportRun::FinishBatch()
{
    for (const CopyBatch::Finished& done : batch_->Finish()) {
        RowResult& row = rows_[waitingRowOf_.take(done.target)];
        const QString onCard = waitingOnCard_.take(done.target);
        --row.copiesWaiting;
        if (done.result.outcome != CopyOutcome::Copied) {
            Fail(row, done.result.error);
            if (done.result.diskFull || done.result.diskLost)
                EndEarly(done.result.error, done.result.diskLost);
            continue;
        }
        recorded_ << Entry(done.target, onCard, done.result.xxh64, done.result.size, done.result.modified, done.result.verified);
        if (!done.result.verified)
            row.line.verified = false;
        if (!done.result.unproven.isEmpty() && report_.unproven.isEmpty())
            report_.unproven = done.result.unproven;
        if (done.result.verified || !done.result.unproven.isEmpty())
            accounted_.insert(done.source); // equal to the card's file (if not provably from the disk, that is told)
    }
    Emit();
}

// Tells every row whose copies are all done, in list order.
void ExportRun::Emit()
{
    qsizetype told = 0;
    for (; told < rows_.size() && rows_[told].copiesWaiting == 0; ++told) {
        const RowResult& row = rows_[told];
        if (row.stopped)
            continue;
        if (!row.line.key.isEmpty()) {
            const ExportProgress end = ExportEnd(row.line);
            if (end.stage != ExportProgress::Stage::None)
                host_.SetProgress(row.line.key, end);
        }
        if (onLine_)
            onLine_(row.line);
        (row.other ? report_.otherLines : report_.lines) << row.line;
    }
    if (told == 0)
        return;
    rows_.remove(0, told);
    for (auto it = waitingRowOf_.begin(); it != waitingRowOf_.end(); ++it)
        *it -= int(told);
}

void ExportRun::ExportFile(int rowIndex, const QString& folder, const QString& filename, const QString& source,
                           const struct stat& sourceInfo, const QString& onCard, const QList<Companion>& companions)
{
    RowResult& row = rows_[rowIndex];
    QList<CompanionSource> companionSources;
    for (const Companion& companion : companions)
        companionSources << CompanionSource{companion.extension, companion.path};
    const auto onCardOf = [&](const QString& path) {
        return onCard.left(onCard.size() - QFileInfo(source).fileName().size()) + QFileInfo(path).fileName();
    };

    // The record first: a proven copy of this card file anywhere in the folder (exported before
    // under another folder when the place or the naming rule changed since) is the one.
    std::optional<Place> place;
    if (const std::optional<QString> proven = ProvenByRecord(onCard, sourceInfo)) {
        place = Place{*proven, true, true};
        found_.append({*proven, onCard});
    } else {
        if (!MakeFolder(rowIndex, folder))
            return;
        place = PlaceIn(rowIndex, folder, filename, source, sourceInfo, onCard, companionSources);
        if (!place)
            return;
    }
    row.line.target = place->path;
    if (place->alreadyThere) {
        row.line.outcome = ExportOutcome::AlreadyThere;
        Found(rowIndex, source, place->path, onCard, place->proven);
        if (!row.line.key.isEmpty())
            host_.SetProgress(row.line.key, ExportProgress::Copying(100));
    } else {
        row.line.outcome = place->path == folder + filename ? ExportOutcome::Copied : ExportOutcome::Renamed;
        Write(rowIndex, source, onCard, place->path);
        if (rows_[rowIndex].line.outcome == ExportOutcome::Failed || stop_.stop_requested() || ended_)
            return;
    }
    // A companion goes beside its file under the same name: a proven copy of it there is noted;
    // anything else there stays, and the companion goes to the next free name beside.
    for (const Companion& companion : companions) {
        struct stat companionInfo {};
        if (stat(QFile::encodeName(companion.path).constData(), &companionInfo) != 0)
            continue;
        const QString target = WithExtension(place->path, companion.extension);
        const QString companionOnCard = onCardOf(companion.path);
        std::optional<Place> companionPlace;
        if (Trusted(target, companionOnCard, companionInfo)) {
            companionPlace = Place{target, true, true};
            found_.append({target, companionOnCard});
        } else {
            const QFileInfo at(target);
            companionPlace = PlaceIn(rowIndex, at.path() + u'/', at.fileName(), companion.path, companionInfo, companionOnCard, {});
            if (!companionPlace)
                return;
        }
        if (companionPlace->alreadyThere) {
            Found(rowIndex, companion.path, companionPlace->path, companionOnCard, companionPlace->proven);
            continue;
        }
        Write(rowIndex, companion.path, companionOnCard, companionPlace->path);
        if (ended_ || stop_.stop_requested())
            return;
    }
}

void ExportRun::ExportRow(const QString& key, const ExportRowFacts& row, const ExportSettings& settings)
{
    const Target target = TargetOf(row, settings);
    rows_.append({{row.source, target.folder + target.filename, ExportOutcome::Copied, {}, key, report_.verify}, 0});
    const int index = int(rows_.size()) - 1;
    if (!row.readProblem.isEmpty())
        report_.damaged << row.source;
    struct stat sourceInfo {};
    if (row.source.isEmpty() || stat(QFile::encodeName(row.source).constData(), &sourceInfo) != 0) {
        rows_[index].line.outcome = ExportOutcome::Vanished;
        rows_[index].line.verified = false;
        return; // no folder is made for a file that is not there
    }
    if (!S_ISREG(sourceInfo.st_mode))
        sourceInfo.st_size = -1; // no file is a copy of it; reading it fails and says why
    // A video's flight log and a photo's RAW twin follow the file's target name.
    ExportFile(index, target.folder, target.filename, row.source, sourceInfo, row.sourceOnCard, companionFinder_.Of(row.source));
}

void ExportRun::ExportOtherFiles()
{
    bool told = false;
    for (const QString& card : std::as_const(cards_)) {
        for (const CardFile& file : FilesOf(card)) {
            if (file.listed)
                continue;
            if (stop_.stop_requested() || ended_)
                return;
            if (!told)
                host_.Tell(QStringLiteral("正在复制存储卡上列表之外的其他文件……"));
            told = true;
            const QString folder = QDir::cleanPath(root_ + u'/' + kOtherFilesFolder + u'/' + file.onCard.section(u'/', 0, -2)) + u'/';
            RowResult other{{file.path, folder + file.onCard.section(u'/', -1), ExportOutcome::Copied, {}, {}, report_.verify}, 0};
            other.other = true;
            rows_.append(other);
            const int index = int(rows_.size()) - 1;
            struct stat info {};
            if (stat(QFile::encodeName(file.path).constData(), &info) != 0) {
                rows_[index].line.outcome = ExportOutcome::Vanished;
                rows_[index].line.verified = false;
            } else {
                ExportFile(index, folder, file.onCard.section(u'/', -1), file.path, info, file.onCard, {});
            }
            if (batch_->Due())
                FinishBatch();
            else
                Emit();
        }
    }
}

// After a damaged record: the copies it no longer names are read from the disk and recorded, so
// that the next run and the check find them again.
void ExportRun::RecordWhatTheRecordLost()
{
    QSet<QString> known;
    for (const HashedFile& entry : std::as_const(recorded_))
        known.insert(entry.path);
    for (const auto& [path, onCard] : std::as_const(found_))
        known.insert(Relative(path));
    int read = 0;
    for (QDirIterator it(root_, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QString relative = Relative(path);
        if (relative.startsWith(QLatin1String(kHashListFolder) + u'/') || relative.contains(QStringLiteral("/."))
            || relative.startsWith(u'.') || known.contains(relative) || History().Find(relative))
            continue;
        InsideFile file = Inside().Open(relative);
        if (!file.ok())
            continue;
        const struct stat info = file.info;
        const DiskReader::Outcome outcome = reader_.Read(std::move(file.fd), path, stop_);
        if (!outcome.read)
            continue;
        recorded_ << Entry(path, QString(), outcome.hash, qint64(info.st_size), ModifiedOf(info), false);
        ++read;
    }
    if (read > 0)
        report_.recordNotes << QStringLiteral("已从磁盘重新读取并记录 %1 个记录中缺失的文件。").arg(read);
}

// The run's generation of the hash list: what it copied or read, and the copies the record
// proved with their recorded hashes. None when the run copied and read nothing.
void ExportRun::WriteRecord()
{
    if (recorded_.isEmpty())
        return;
    QList<HashedFile> files = recorded_;
    QSet<QString> listed;
    for (const HashedFile& file : std::as_const(files))
        listed.insert(file.path);
    for (const auto& [target, onCard] : std::as_const(found_)) {
        const std::optional<HashedFile> known = History().Find(Relative(target));
        if (!known || listed.contains(known->path))
            continue;
        HashedFile entry = *known;
        entry.readBack = known->Proven();
        entry.action = HashedFile::Action::Known; // its earlier hash, not read again
        if (entry.source.isEmpty())
            entry.source = onCard;
        listed.insert(entry.path);
        files << entry;
    }
    GenerationInfo info;
    info.start = start_;
    QString error;
    if (const auto written = WriteGeneration(root_, info, files, &error))
        report_.record = *written;
    else
        report_.recordFailure = error;
}

// Every file on the cards needs a copy equal to it in the export folder, from this run or an
// earlier one, before the card may be formatted.
void ExportRun::Account()
{
    for (const QString& card : std::as_const(cards_)) {
        for (const CardFile& file : FilesOf(card)) {
            if (accounted_.contains(file.path))
                continue;
            struct stat info {};
            if (stat(QFile::encodeName(file.path).constData(), &info) == 0 && ProvenByRecord(file.onCard, info))
                continue;
            report_.unaccounted << file;
        }
    }
}

ExportReport ExportRun::Run()
{
    const ExportSettings settings = host_.Settings();
    root_ = QDir::cleanPath(settings.outPath);
    folders_.SetRoot(root_);
    report_.verify = settings.verify;
    // The rows first: taking them clears what an earlier run showed, also when this one cannot
    // start.
    const QStringList keys = host_.TakeRows();
    // Only new files are written: any other mode copies nothing, and says so rather than walking
    // the rows. The mode chosen at the start holds for the whole run.
    if (settings.mode != ExportSettings::NewFiles) {
        report_.failure = ProblemText(
            {settings.mode == ExportSettings::ModifySource ? JobProblem::Kind::ModifySourceMode : JobProblem::Kind::NoExportMode});
        return report_;
    }
    if (!Start(settings))
        return report_;
    report_.rows = int(keys.size());
    for (const QString& key : keys) {
        if (stop_.stop_requested() || ended_)
            break;
        const std::optional<ExportRowFacts> row = RowWhenItsTurnComes(host_, key, stop_);
        if (!row)
            continue; // removed from the list meanwhile
        ExportRow(key, *row, host_.Settings()); // the naming rule as it is at the moment of use
        if (stop_.stop_requested())
            break;
        if (batch_->Due())
            FinishBatch();
        else
            Emit();
    }
    report_.otherFilesOff = !settings.otherFiles;
    if (settings.otherFiles && host_.WholeList() && !stop_.stop_requested() && !ended_)
        ExportOtherFiles();
    // Copies written before a cancel are checked and named as usual; the one stopped midway
    // left nothing.
    report_.cancelled = stop_.stop_requested();
    FinishBatch();
    folders_.RemoveEmpty();
    if (recordLostEntries_ && !ended_ && !report_.cancelled)
        RecordWhatTheRecordLost();
    if (!diskLost_) {
        if (seams_.beforeRecord)
            seams_.beforeRecord();
        WriteRecord();
    }
    if (report_.verify && report_.failure.isEmpty() && !report_.cancelled)
        Account();
    return report_;
}

} // namespace

ExportReport RunExport(ExportHost& host, std::stop_token stop, const std::function<void(const ExportLine&)>& onLine,
                       const ExportSeams& seams)
{
    return ExportRun(host, stop, onLine, seams).Run();
}
