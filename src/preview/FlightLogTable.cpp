#include "preview/FlightLogTable.h"

#include "core/Helpers.h"
#include "metadata/EmbeddedFlightLog.h"
#include "metadata/FlightLog.h"
#include "metadata/FlightTrack.h"
#include "services/Geocoder.h"
#include "services/LocationCache.h"
#include "services/PlaceResolver.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <utility>

void SrtTable::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void SrtTable::Store(int second, const videosrt& entry)
{
    std::lock_guard lock(mutex_);
    entries_.insert(second, entry);
}

bool SrtTable::Contains(int second) const
{
    std::lock_guard lock(mutex_);
    return entries_.contains(second);
}

std::optional<videosrt> SrtTable::Lookup(int second) const
{
    std::lock_guard lock(mutex_);
    const auto found = entries_.constFind(second);
    if (found == entries_.constEnd())
        return std::nullopt;
    return *found;
}

int SrtTable::Count() const
{
    std::lock_guard lock(mutex_);
    return int(entries_.size());
}

bool SrtTable::ClearWhile(const std::atomic<bool>& running)
{
    std::lock_guard lock(mutex_);
    if (!running)
        return false;
    entries_.clear();
    return true;
}

bool SrtTable::StoreWhile(const std::atomic<bool>& running, int second, const videosrt& entry)
{
    std::lock_guard lock(mutex_);
    if (!running)
        return false;
    entries_.insert(second, entry);
    return true;
}

PlaceLookup CachedPlaceLookup()
{
    // One resolver for the lookups of this holder: once the web has failed, the rest are named
    // offline at once (the web is tried again after a minute).
    auto resolver = std::make_shared<PlaceResolver>(CurrentGeocoderConfig().mode);
    return [resolver](const QString& lonText, const QString& latText, const QString& cellKey) {
        if (const std::optional<QString> cached = CachedPlace(cellKey))
            return *cached;
        const PlaceAnswer answer = resolver->Resolve(lonText, latText);
        RememberPlace(cellKey, answer);
        return answer.place;
    };
}

QString CellPlaces::Of(const FlightLogPoint& at)
{
    const QString cell = GpsCellKey(at.longitude, at.latitude);
    auto place = places_.constFind(cell);
    if (place == places_.constEnd())
        place = places_.insert(cell, lookup_(at.longitudeText, at.latitudeText, cell));
    return *place;
}

namespace {

// "city district street": the street alone fits the overlay.
QString OverlayPlace(const QString& place)
{
    std::array<QString, 4> placeParts;
    return SplitStr(place, placeParts, u' ') == 3 ? placeParts[2] : place;
}

// Where the reader puts what it reads. Each returns false when reading is to end.
struct EntryTarget {
    std::function<bool()> clear;
    std::function<bool(int second, const videosrt& entry)> store;
};

// The log's points, second by second, each with its place.
void ReadEntries(const QByteArray& bytes, const std::atomic<bool>& running, const EntryTarget& target,
                 const PlaceLookup& lookup)
{
    const QList<FlightTrackPoint> track = ReadFlightTrack(bytes, &running);
    CellPlaces places(lookup);
    for (const FlightTrackPoint& point : track) {
        if (!running)
            return;
        // A point whose time line gives no play second can never be shown.
        const std::optional<int> second = PlaySecondOfKey(point.key);
        if (!second)
            continue;
        const FlightLogPoint& at = point.position;
        videosrt entry;
        entry.Location = OverlayPlace(places.Of(at));
        entry.Distance = float(point.distance);
        entry.GPSLAt = at.longitudeText;
        entry.GPSLNg = at.latitudeText;
        entry.Time = point.time;
        if (!target.store(*second, entry))
            return;
    }
}

// Reads the subtitle file at path into the target; when there is none and videoPath is given,
// the flight log kept inside that video. Returns why the log is damaged (what could be read
// before the damage is stored); empty when it is not.
QString ReadFileInto(const QString& path, const std::atomic<bool>& running, const EntryTarget& target,
                     const PlaceLookup& lookup, const QString& videoPath = {})
{
    // A reader asked to stop before it began must not empty its successor's table.
    if (!target.clear())
        return {};
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        VideoFlightLog log = ReadFlightLogFile(file);
        ReadEntries(std::exchange(log.text, {}), running, target, lookup);
        return log.problem.isEmpty() ? QString() : log.problem + QStringLiteral("（%1）").arg(QFileInfo(path).fileName());
    }
    if (videoPath.isEmpty())
        return {};
    EmbeddedFlightLog log = ReadEmbeddedFlightTrackCues(videoPath);
    ReadEntries(std::exchange(log.srt, {}), running, target, lookup);
    return log.problem;
}

EntryTarget TableTarget(const std::atomic<bool>& running, SrtTable& table)
{
    return {[&] { return table.ClearWhile(running); },
            [&](int second, const videosrt& entry) { return table.StoreWhile(running, second, entry); }};
}

} // namespace

void readsrtdata(const QByteArray& bytes, const std::atomic<bool>& running, SrtTable& table, const PlaceLookup& lookup)
{
    ReadEntries(bytes, running, TableTarget(running, table), lookup);
}

QString readsrtfile(const QString& path, const std::atomic<bool>& running, SrtTable& table, const PlaceLookup& lookup)
{
    return ReadFileInto(path, running, TableTarget(running, table), lookup);
}

TLoadThread::TLoadThread(Private, QString videoPath, SrtTable& table, PlaceLookup lookup, ProblemHandler damaged)
    : vfile(SrtPathFor(videoPath)), video(std::move(videoPath)), table_(table), lookup_(std::move(lookup)),
      damaged_(std::move(damaged))
{
}

std::shared_ptr<TLoadThread> TLoadThread::Start(const QString& videoPath, SrtTable& table, PlaceLookup lookup,
                                                ProblemHandler damaged)
{
    auto loader = std::make_shared<TLoadThread>(Private{}, videoPath, table, std::move(lookup), std::move(damaged));
    // The task's body holds the loader, so a holder may let go of it while it still ends.
    loader->task_ = BackgroundTask::Create();
    loader->task_->Run([loader](BackgroundTask&) { loader->Run(); });
    return loader;
}

void TLoadThread::Run()
{
    // Every use of the table checks the flag under tableAccess_, so Stop() can cut it off.
    const auto whileRunning = [this](const auto& use) {
        std::lock_guard lock(tableAccess_);
        if (!Isrunning)
            return false;
        use();
        return true;
    };
    const EntryTarget target{
        [&] { return whileRunning([&] { table_.Clear(); }); },
        [&](int second, const videosrt& entry) {
            return whileRunning([&] { table_.StoreWhile(Isrunning, second, entry); });
        }};
    const QString problem = ReadFileInto(vfile, Isrunning, target, lookup_, video);
    if (!problem.isEmpty() && damaged_)
        whileRunning([&] { damaged_(problem); });
    Isrunning = false;
}

void TLoadThread::Stop()
{
    std::lock_guard lock(tableAccess_);
    Isrunning = false;
}

bool TLoadThread::Finished() const
{
    return !task_->Running();
}

void TLoadThread::Wait() const
{
    task_->WaitUntilEnded();
}

void RestartLoader(std::shared_ptr<TLoadThread>& current, const QString& videoPath, SrtTable& table,
                   PlaceLookup lookup, TLoadThread::ProblemHandler damaged)
{
    if (current && current->Isrunning)
        current->Stop();
    current = TLoadThread::Start(videoPath, table, std::move(lookup), std::move(damaged));
}
