/*
 * Builds catalogue entries from folders and files on disk. Walk lists each folder with readdir,
 * recurses into subfolders and keeps the media names, sorted by path, dropping any RAW photo that
 * IsListedName rejects against its folder's names. EntryReader filters each path by the scan
 * mode's creation time, then reads a photo's Exif or a video's flight log and container for shot
 * time and position. ReadInBatches hands the entries to a ScanSteps batch callback at most every
 * batchEveryMs. BuildEntries runs it without a stop token and adds each batch to the catalogue at
 * once; ScanInBatches first walks the folders among its paths and honours stop.
 */
#include "catalogue/FolderScan.h"

#include "catalogue/Catalogue.h"
#include "catalogue/FileTimes.h"
#include "core/Helpers.h"
#include "metadata/ExifData.h"
#include "metadata/FlightLog.h"
#include "metadata/VideoContainer.h"
#include "services/OfflineGeocoder.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <optional>

namespace {
constexpr int kProgressEveryMs = 100;

// Calls a progress function at most every kProgressEveryMs.
class Throttle {
public:
    explicit Throttle(int everyMs = kProgressEveryMs)
        : everyMs_(everyMs)
    {
        timer_.start();
    }
    // The first Due is true only once everyMs has passed since construction; each true answer
    // restarts the timer, so calls in between get false.
    bool Due()
    {
        if (timer_.elapsed() < everyMs_)
            return false;
        timer_.restart();
        return true;
    }

private:
    int everyMs_;
    QElapsedTimer timer_;
};

// Answers DT_DIR and DT_REG from the entry alone; any other type costs an lstat to learn whether
// it is a link, then a stat to follow it. A failed call reports "not a folder", so the entry is
// then judged as a file.
bool IsFolder(const QByteArray& path, unsigned char type, bool& isLink)
{
    isLink = type == DT_LNK;
    if (type == DT_DIR || type == DT_REG)
        return type == DT_DIR;
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return false;
    isLink = S_ISLNK(info.st_mode);
    if (isLink && stat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode);
}

// prefix must end with "/", since each entry's name is appended to it directly.
void Walk(const QByteArray& prefix, QStringList& paths, const std::function<void(int)>& found, Throttle& throttle)
{
    DIR* folder = opendir(prefix.constData());
    if (!folder)
        return;
    // The folder's photos and videos: whether a RAW photo is listed depends on the JPEGs beside
    // it, so they are kept until the folder has been read.
    struct Media {
        QString name;
        QByteArray path;
    };
    std::vector<Media> media;
    bool raw = false;
    while (const dirent* entry = readdir(folder)) {
        // Hidden entries (names beginning with ".", which covers "." and "..") are skipped.
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray path = prefix + entry->d_name;
        bool isLink = false;
        if (IsFolder(path, entry->d_type, isLink)) {
            if (!isLink) // linked folders could lead round in circles
                Walk(path + '/', paths, found, throttle);
        } else if (entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            QString name = QFile::decodeName(entry->d_name);
            if (HasMediaExtension(name)) {
                raw = raw || HasListedExt(name, kRawExtensions);
                media.push_back({std::move(name), path});
            }
        }
    }
    closedir(folder);
    // The rule looks only at photos and videos (a companion and its owner are both), so
    // their names are the folder's names it needs; a folder without RAW photos needs none.
    FolderNames names;
    // Without a RAW photo in the folder the names are never gathered, and the check below is
    // skipped.
    if (raw)
        for (const Media& file : media)
            names.Add(file.name);
    for (const Media& file : media) {
        if (raw && !IsListedName(file.name, names))
            continue;
        paths << QFile::decodeName(file.path);
        // found gets the running total of paths, including those collected before this walk,
        // whenever the shared throttle is due.
        if (found && throttle.Due())
            found(int(paths.size()));
    }
}

} // namespace


void WalkFolder(const QString& folder, QStringList& paths, const std::function<void(int)>& found)
{
    QByteArray prefix = QFile::encodeName(folder);
    // Trims trailing slashes and adds exactly one, so "/media/card//" becomes "/media/card/"; the
    // root "/" is kept as it is and not doubled.
    while (prefix.size() > 1 && prefix.endsWith('/'))
        prefix.chop(1);
    if (prefix != "/")
        prefix += '/';
    Throttle throttle;
    // Only the paths this walk appends are sorted; entries the caller put in before stay where
    // they were.
    const qsizetype first = paths.size();
    Walk(prefix, paths, found, throttle);
    // In path order, whatever order the file system gives: the list shows a card as its
    // folders and names run.
    std::sort(paths.begin() + first, paths.end());
}

qint64 FileBytes(const QString& path)
{
    struct stat info {};
    // stat follows links, so a link gives its target's size, and a broken link gives 0.
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size) : 0;
}

namespace {
// The file's last-write time on this machine's clock.
QDateTime LastWriteTime(const QString& path)
{
    // Converted to local time, then only its date and time are kept, so the result carries no
    // zone.
    const QDateTime local = QFileInfo(path).lastModified().toLocalTime();
    return WallClock(local.date(), local.time());
}
} // namespace

PhotoFacts ReadPhotoFacts(const QString& path)
{
    PhotoFacts facts;
    TExifData exif;
    const ExifLoadResult loaded = exif.LoadFromGraphic(path);
    // An unreadable photo keeps the file's time and leaves position unset.
    if (!loaded.ok) {
        facts.error = loaded.error;
        facts.shotTime = LastWriteTime(path);
        return facts;
    }
    const TDateTimeTagValue digitized = exif.DateTimeDigitized();
    QDate date;
    QTime time;
    if (DaysToDateAndTime(digitized.AsDateTime(), date, time)) {
        facts.shotTime = WallClock(date, time);
        facts.shotTimeFrom = TimeSource::Exif;
    } else {
        facts.shotTime = LastWriteTime(path);
    }
    const double longitude = GpsDegrees(exif.GPSLongitude(0), exif.GPSLongitude(1), exif.GPSLongitude(2), exif.GPSLongitudeRef());
    const double latitude = GpsDegrees(exif.GPSLatitude(0), exif.GPSLatitude(1), exif.GPSLatitude(2), exif.GPSLatitudeRef());
    facts.position = ShownPosition(GeoPoint{longitude, latitude});
    return facts;
}

VideoFacts ReadVideoFacts(const QString& path, const std::optional<QString>& companion)
{
    VideoFacts facts;
    // The log's first cues hold the first fix and date of nearly every flight (a cue each is a
    // read of its own when the log is inside the video); a log whose fix comes later is read
    // further, then whole.
    const QString besides = companion ? *companion : SrtCompanion(path); // value_or would list the folder anyway
    VideoFlightLog log;
    QBuffer logText(&log.text);
    // Reads 1 KiB of log, then 16 KiB, then all (-1), stopping at the first reach that yields a
    // position or that already read the whole log.
    for (const qint64 reach : {1024, 16 * 1024, -1}) {
        log = ReadVideoFlightLog(path, besides, reach);
        // logText points at log.text; the assignment above replaces that text in place, so the
        // buffer is closed and reopened to read it from the start.
        logText.close();
        logText.open(QIODevice::ReadOnly);
        facts.position = PositionFromText(log.from != FlightLogSource::None ? FlightLogPosition(logText) : kNoPosition);
        if (facts.position || log.whole)
            break;
    }
    facts.logInside = log.from == FlightLogSource::Embedded;
    facts.logProblem = log.problem;
    // Read from the last log text, the same one the position came from.
    if (const std::optional<QDateTime> start = log.from != FlightLogSource::None ? FlightLogStart(logText) : std::nullopt) {
        facts.shotTime = *start;
        facts.shotTimeFrom = log.from == FlightLogSource::Embedded ? TimeSource::EmbeddedFlightLog : TimeSource::FlightLog;
    } else if (const std::optional<QDateTime> created = ReadContainerCreationTime(path)) {
        // The container records UTC: shown on the clock of where the video was shot when the
        // log gives a position, else on this machine's.
        const QByteArray zone = facts.position ? TimeZoneAtPosition(facts.position->longitude, facts.position->latitude)
                                               : QByteArray();
        const QDateTime local = zone.isEmpty() ? created->toLocalTime() : created->toTimeZone(QTimeZone(zone));
        facts.shotTime = WallClock(local.date(), local.time());
        facts.shotTimeFrom = TimeSource::Container;
    } else {
        facts.shotTime = LastWriteTime(path);
        return facts;
    }
    facts.fileTime = LastWriteTime(path);
    return facts;
}

QDateTime ParseScanTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The formats are tried in order and the first valid parse wins; a bare date parses with the
    // third or fifth format at midnight.
    for (const char* format : {"yyyy/M/d H:m:s", "yyyy/M/d H:m", "yyyy/M/d", "yyyy-M-d H:m:s", "yyyy-M-d"}) {
        const QDateTime parsed = QDateTime::fromString(trimmed, QString::fromLatin1(format));
        if (parsed.isValid())
            return parsed;
    }
    return {};
}

EntryReader::EntryReader(const BuildOptions& options)
    : applyMode_(options.applyMode)
    , kind_(options.mode.kind)
    , startOfToday_(QDate::currentDate(), QTime(0, 0))
{
    // since_ is parsed only for an applied Since mode; other modes never set badScanTime_.
    if (applyMode_ && kind_ == ScanMode::Since) {
        since_ = ParseScanTime(options.mode.scanTimeText);
        badScanTime_ = !since_.isValid();
    }
}

std::optional<NewEntry> EntryReader::Read(const QString& path, QStringList& unreadable) const
{
    // With an unparsable scan time every path gives nothing.
    if (badScanTime_)
        return std::nullopt;
    if (applyMode_ && kind_ != ScanMode::All) {
        const QDateTime created = FileCreationTime(path);
        // Files created before the start of today (Today) or before since_ (Since) are left out.
        if (created < (kind_ == ScanMode::Today ? startOfToday_ : since_))
            return std::nullopt;
    }
    NewEntry entry;
    entry.path = path;
    entry.bytes = FileBytes(path);
    // Whatever is not a photo name is read as a video.
    entry.kind = IsPhotoName(path) ? MediaKind::Photo : MediaKind::Video;
    if (entry.kind == MediaKind::Photo) {
        PhotoFacts facts = ReadPhotoFacts(path);
        if (!facts.error.isEmpty()) {
            unreadable << path + QStringLiteral(": ") + facts.error;
            entry.readProblem = kPhotoFactsUnreadable;
        }
        entry.shotTime = facts.shotTime;
        entry.shotTimeFrom = facts.shotTimeFrom;
        entry.position = facts.position;
    } else {
        const QList<Companion> companions = companions_.Of(path);
        // Only the first companion is passed; an empty string when there is none, so
        // ReadVideoFacts does not look again.
        VideoFacts facts = ReadVideoFacts(path, companions.isEmpty() ? QString() : companions.front().path);
        entry.shotTime = facts.shotTime;
        entry.shotTimeFrom = facts.shotTimeFrom;
        entry.position = facts.position;
        entry.fileTime = facts.fileTime;
        entry.logInside = facts.logInside;
        entry.readProblem = facts.logProblem;
    }
    return entry;
}

int AddNewEntries(Catalogue& catalogue, const std::vector<NewEntry>& entries, const QString& rootText)
{
    int made = 0;
    for (const NewEntry& entry : entries) {
        // AddEntry says whether it added the entry; the catalogue is flushed once after the whole
        // batch.
        if (catalogue.AddEntry(entry, rootText))
            ++made;
    }
    catalogue.Flush();
    return made;
}

namespace {

// Reads the files and hands their entries over in batches (see ScanInBatches).
ScanOutcome ReadInBatches(const QStringList& files, const BuildOptions& options, std::stop_token stop,
                          const ScanSteps& steps)
{
    ScanOutcome outcome;
    outcome.files = int(files.size());
    const EntryReader reader(options);
    // A bad scan time is reported only when there is a file to read; with no files the outcome is
    // plain.
    if (reader.BadScanTime() && !files.isEmpty()) {
        outcome.badScanTime = true; // checked at the first file, before it is used
        return outcome;
    }
    Throttle throttle(steps.batchEveryMs);
    std::vector<NewEntry> batch;
    int examined = 0;
    for (; examined < files.size(); ++examined) {
        if (stop.stop_requested())
            break;
        if (std::optional<NewEntry> entry = reader.Read(files[examined], outcome.unreadable))
            batch.push_back(std::move(*entry));
        if (throttle.Due()) {
            // examined + 1 counts the file just read; the vector is cleared after the move so the
            // next batch starts empty.
            steps.batch(std::move(batch), examined + 1, int(files.size()));
            batch.clear();
        }
    }
    // Read after the loop, so a stop requested during the last file still counts; the final batch
    // goes out even when empty, with examined being the files actually read.
    outcome.cancelled = stop.stop_requested();
    steps.batch(std::move(batch), examined, int(files.size()));
    return outcome;
}

} // namespace

BuildReport BuildEntries(Catalogue& catalogue, const QStringList& paths, const BuildOptions& options)
{
    BuildReport report;
    ScanSteps steps;
    // Runs on the reading thread, so each batch is in the catalogue before progress is reported.
    steps.batch = [&](std::vector<NewEntry> batch, int examined, int total) {
        report.made += AddNewEntries(catalogue, batch, options.rootText);
        if (options.progress)
            options.progress(examined, total);
    };
    // A default stop token can never be requested, so every path is read.
    const ScanOutcome outcome = ReadInBatches(paths, options, {}, steps);
    report.badScanTime = outcome.badScanTime;
    report.unreadable = outcome.unreadable;
    return report;
}

ScanOutcome ScanInBatches(const QStringList& paths, const BuildOptions& options, std::stop_token stop,
                          const ScanSteps& steps)
{
    QStringList files;
    for (const QString& path : paths) {
        if (stop.stop_requested())
            break;
        // Anything not a folder, including a path that does not exist, is passed on as a file;
        // stop is checked only between paths, not during a walk.
        if (QFileInfo(path).isDir())
            WalkFolder(path, files, steps.walking);
        else
            files << path;
    }
    return ReadInBatches(files, options, stop, steps);
}
