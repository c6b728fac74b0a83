// Reading the flight log a drone keeps inside its video: the scan's position and time of a
// 10-minute 4K video (a cue per frame, the track's chunks spread through some 7.5 GB as the
// pictures between them would lie, written as a sparse file), the whole track of a 30-minute
// video into the telemetry table, and a scan of 1,000 such 20-second videos beside the same
// videos with their logs in ".SRT" files instead. Files are made once, in a temporary folder.

#include "FlightLogFixtures.h"
#include "Mp4BoxFixtures.h"
#include "catalogue/Catalogue.h"
#include "catalogue/FolderScan.h"
#include "metadata/EmbeddedFlightLog.h"
#include "preview/FlightLogTable.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <benchmark/benchmark.h>

namespace {

constexpr int kFramesPerSecond = 30;
constexpr qint64 kPictureBytesPerFrame = 100'000'000 / 8 / kFramesPerSecond; // 4K at 100 Mbit/s

// The cue of frame n in the bracketed layout of newer drones.
QByteArray FrameCue(int n)
{
    const QDateTime at = QDateTime(QDate(2021, 6, 12), QTime(10, 15, 42), Qt::UTC).addMSecs(n * 1000LL / kFramesPerSecond);
    return QStringLiteral("<font size=\"28\">FrameCnt: %1, DiffTime: 33ms\n%2\n[iso: 100] [shutter: 1/640.0] [fnum: 2.8] "
                          "[ev: 0] [latitude: %3] [longitude: %4] [rel_alt: 12.5 abs_alt: 380.2]</font>")
        .arg(n + 1)
        .arg(at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")))
        .arg(30.51304 + n * 0.000001, 0, 'f', 6)
        .arg(105.59121 + n * 0.000001, 0, 'f', 6)
        .toUtf8();
}

// A video of `frames` frames whose text track holds a cue per frame, each in a chunk of its own
// after the frame's picture (left as a hole of the file); without a track when withTrack is off.
bool WriteVideo(const QString& path, int frames, bool withTrack)
{
    QList<QByteArray> samples;
    QList<quint32> sizes;
    for (int n = 0; withTrack && n < frames; ++n) {
        samples << TextSample(FrameCue(n));
        sizes << quint32(samples.last().size());
    }
    QList<quint64> offsets(samples.size(), 0);
    const qint64 dataStart = kMp4FileType.size() + TextTrackMovie(sizes, offsets, 1, true, kFramesPerSecond).size() + 16;
    qint64 at = dataStart;
    for (qsizetype n = 0; n < samples.size(); ++n) {
        at += kPictureBytesPerFrame;
        offsets[n] = quint64(at);
        at += samples[n].size();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray dataHeader("\0\0\0\1mdat", 8);
    for (int shift = 56; shift >= 0; shift -= 8)
        dataHeader += char((quint64(at - dataStart + 16) >> shift) & 0xFF);
    file.write(kMp4FileType + (withTrack ? TextTrackMovie(sizes, offsets, 1, true, kFramesPerSecond) : Box("moov", {})) + dataHeader);
    for (qsizetype n = 0; n < samples.size(); ++n)
        if (!file.seek(qint64(offsets[n])) || file.write(samples[n]) != samples[n].size())
            return false;
    return file.resize(std::max(at, file.size()));
}

// The same cues as the subtitle file drones write beside a video.
bool WriteSubtitleFile(const QString& path, int frames)
{
    QByteArray text;
    for (int n = 0; n < frames; ++n)
        text += QByteArray::number(n + 1) + "\r\n" + SubtitleTime(n * 1000LL / kFramesPerSecond).toLatin1() + " --> "
                + SubtitleTime((n + 1) * 1000LL / kFramesPerSecond).toLatin1() + "\r\n" + FrameCue(n) + "\r\n\r\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct Files {
    QTemporaryDir folder;
    QString tenMinutes, thirtyMinutes;
    QStringList embedded, beside; // 1,000 videos each
};

const Files& MadeFiles()
{
    // Removed with the folder when the program ends.
    static const std::unique_ptr<Files> files = [] {
        auto made = std::make_unique<Files>();
        made->tenMinutes = made->folder.filePath("ten.MP4");
        made->thirtyMinutes = made->folder.filePath("thirty.MP4");
        bool ok = WriteVideo(made->tenMinutes, 10 * 60 * kFramesPerSecond, true)
                  && WriteVideo(made->thirtyMinutes, 30 * 60 * kFramesPerSecond, true);
        constexpr int kShortFrames = 20 * kFramesPerSecond;
        for (int i = 0; i < 1000 && ok; ++i) {
            made->embedded << made->folder.filePath(QStringLiteral("in/V%1.MP4").arg(i));
            made->beside << made->folder.filePath(QStringLiteral("srt/V%1.MP4").arg(i));
            ok = QDir().mkpath(made->folder.filePath("in")) && QDir().mkpath(made->folder.filePath("srt"))
                 && WriteVideo(made->embedded.last(), kShortFrames, true) && WriteVideo(made->beside.last(), kShortFrames, false)
                 && WriteSubtitleFile(made->folder.filePath(QStringLiteral("srt/V%1.SRT").arg(i)), kShortFrames);
        }
        if (!ok)
            std::abort();
        return made;
    }();
    return *files;
}

void BM_ScanOfA10Minute4kVideo(benchmark::State& state)
{
    const QString path = MadeFiles().tenMinutes;
    for (auto _ : state) {
        const VideoFacts facts = ReadVideoFacts(path);
        if (!facts.position)
            state.SkipWithError("no position");
        benchmark::DoNotOptimize(facts);
    }
}
BENCHMARK(BM_ScanOfA10Minute4kVideo)->Unit(benchmark::kMillisecond);

void BM_WholeTrackOfA30MinuteVideoRead(benchmark::State& state)
{
    const QString path = MadeFiles().thirtyMinutes;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadEmbeddedFlightLog(path));
}
BENCHMARK(BM_WholeTrackOfA30MinuteVideoRead)->Unit(benchmark::kMillisecond);

// As the video window fills its table: its loader, on a task of its own, from the video's path.
void BM_WholeTrackOfA30MinuteVideoIntoTheTable(benchmark::State& state)
{
    const QString path = MadeFiles().thirtyMinutes;
    std::atomic<int> lookups = 0;
    const PlaceLookup lookup = [&](const QString&, const QString&, const QString&) {
        ++lookups;
        return QStringLiteral("A B C");
    };
    for (auto _ : state) {
        SrtTable table;
        TLoadThread::Start(path, table, lookup)->Wait();
        if (table.Count() < 30 * 60)
            state.SkipWithError("entries missing");
    }
}
BENCHMARK(BM_WholeTrackOfA30MinuteVideoIntoTheTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanOf1000Videos(benchmark::State& state)
{
    const QStringList& paths = state.range(0) ? MadeFiles().embedded : MadeFiles().beside;
    state.SetLabel(state.range(0) ? "log inside each video" : "log in a .SRT beside each video");
    for (auto _ : state) {
        const EntryReader reader{BuildOptions{}}; // as a scan reads a card: each folder listed once
        QStringList unreadable;
        for (const QString& path : paths) {
            const std::optional<NewEntry> entry = reader.Read(path, unreadable);
            if (!entry || !entry->position)
                state.SkipWithError("no position");
        }
    }
}
BENCHMARK(BM_ScanOf1000Videos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
