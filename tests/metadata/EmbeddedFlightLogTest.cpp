// The flight log a drone keeps inside its video: muxed by ffmpeg as a timed-text track, it must
// read as the same log read from a ".SRT" file.
#include "metadata/EmbeddedFlightLog.h"

#include "metadata/FlightLog.h"
#include "metadata/FlightTrack.h"

#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "MediaClips.h"
#include "Mp4BoxFixtures.h"
#include "TestFiles.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// A one-second-per-cue log of newer drones, bracketed fields under a frame counter; the drone
// has no fix (writes 0, 0) in its first `unfixed` seconds.
QString BracketedLog(int seconds, int unfixed = 0)
{
    QString text;
    for (int n = 0; n < seconds; ++n)
        text += QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,000\n<font size=\"28\">FrameCnt: %4, DiffTime: 1000ms\n"
                               "2021-06-12 10:15:%5.318\n[iso: 100] [latitude: %6] [longitude: %7] [rel_alt: 12.5 abs_alt: 380.2]"
                               "</font>\n\n")
                    .arg(n + 1)
                    .arg(n, 2, 10, QChar(u'0'))
                    .arg(n + 1, 2, 10, QChar(u'0'))
                    .arg(n + 1)
                    .arg(42 + n)
                    .arg(n < unfixed ? 0 : 30.51304 + n * 0.0001, 0, 'f', 5)
                    .arg(n < unfixed ? 0 : 105.59121 + n * 0.0001, 0, 'f', 5);
    return text;
}

QString PositionOf(QByteArray log)
{
    QBuffer buffer(&log);
    buffer.open(QIODevice::ReadOnly);
    return FlightLogPosition(buffer);
}

std::optional<QDateTime> StartOf(QByteArray log)
{
    QBuffer buffer(&log);
    buffer.open(QIODevice::ReadOnly);
    return FlightLogStart(buffer);
}

// What the track readers make of a log: each point's second, time and position.
QStringList TrackOf(const QByteArray& log)
{
    QStringList points;
    for (const FlightTrackPoint& point : ReadFlightTrack(log))
        points << point.key + u' ' + point.time + u' ' + point.position.longitudeText + u',' + point.position.latitudeText;
    return points;
}

TEST(EmbeddedFlightLog, ReadsAsTheSameLogFromASubtitleFileInMp4AndMov)
{
    TempFolder folder;
    SixLineShape shape;
    shape.seconds = 8;
    const struct {
        const char* what;
        QString log;
    } layouts[] = {{"six-line", SixLineLog(shape)}, {"bracketed", BracketedLog(8)}};
    for (const auto& layout : layouts)
        for (const char* container : {"mp4", "mov"}) {
            SCOPED_TRACE(std::string(layout.what) + " in " + container);
            const QString srt = folder.file("log.srt");
            WriteTextFile(srt, layout.log);
            const QString video = folder.file(QStringLiteral("clip.%1").arg(container));
            ASSERT_TRUE(MuxClipWithSubtitles(video, 8, {srt}));
            const QByteArray fromFile = layout.log.toUtf8();
            const EmbeddedFlightLog embedded = ReadEmbeddedFlightLog(video);
            EXPECT_TRUE(embedded.problem.isEmpty()) << embedded.problem.toStdString();
            EXPECT_EQ(PositionOf(embedded.srt), PositionOf(fromFile));
            EXPECT_NE(PositionOf(embedded.srt), QStringLiteral("0.0000,0.0000"));
            EXPECT_EQ(StartOf(embedded.srt), StartOf(fromFile));
            EXPECT_EQ(TrackOf(embedded.srt), TrackOf(fromFile));
            EXPECT_GE(TrackOf(embedded.srt).size(), 8);
        }
}

TEST(EmbeddedFlightLog, OrdinarySubtitlesArePassedOverForTheTrackThatIsALog)
{
    TempFolder folder;
    WriteTextFile(folder.file("words.srt"),
                              QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\n起飞了\n\n2\n00:00:02,000 --> 00:00:04,000\nHello\n\n"));
    WriteTextFile(folder.file("log.srt"), SixLineLog());
    ASSERT_TRUE(MuxClipWithSubtitles(folder.file("words.mp4"), 4, {folder.file("words.srt")}));
    ASSERT_TRUE(MuxClipWithSubtitles(folder.file("both.mp4"), 4, {folder.file("words.srt"), folder.file("log.srt")}));

    const EmbeddedFlightLog words = ReadEmbeddedFlightLog(folder.file("words.mp4"));
    EXPECT_TRUE(words.srt.isEmpty());
    EXPECT_TRUE(words.problem.isEmpty());
    const EmbeddedFlightLog both = ReadEmbeddedFlightLog(folder.file("both.mp4"));
    EXPECT_EQ(PositionOf(both.srt), PositionOf(SixLineLog().toUtf8()));

    // Without any text track, or no file at all: nothing, and nothing wrong.
    ASSERT_TRUE(RunFfmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=s=64x64:d=1", "-c:v",
                           "mpeg4", folder.file("plain.mp4")}));
    for (const char* name : {"plain.mp4", "missing.mp4"}) {
        const EmbeddedFlightLog none = ReadEmbeddedFlightLog(folder.file(name));
        EXPECT_TRUE(none.srt.isEmpty() && none.problem.isEmpty()) << name;
    }
}

TEST(EmbeddedFlightLog, AScanReadsOnlyTheFirstCuesAndADamagedTrackSaysSo)
{
    TempFolder folder;
    SixLineShape shape;
    shape.seconds = 600;
    WriteTextFile(folder.file("log.srt"), SixLineLog(shape));
    const QString video = folder.file("long.mp4");
    ASSERT_TRUE(MuxClipWithSubtitles(video, 600, {folder.file("log.srt")}, true));

    const EmbeddedFlightLog first = ReadEmbeddedFlightLog(video, 2000);
    EXPECT_GE(first.srt.size(), 2000);
    EXPECT_LT(first.srt.size(), 4000);
    EXPECT_EQ(PositionOf(first.srt), PositionOf(SixLineLog(shape).toUtf8()));
    EXPECT_EQ(TrackOf(ReadEmbeddedFlightLog(video).srt), TrackOf(SixLineLog(shape).toUtf8()));

    // The samples lie after the tables (the movie box first): cut the file short and the track's
    // last samples point beyond its end.
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 200));
    file.close();
    const EmbeddedFlightLog cut = ReadEmbeddedFlightLog(video);
    EXPECT_TRUE(cut.problem.startsWith(QStringLiteral("文件已损坏：视频内嵌飞行记录的第 "))
                && cut.problem.endsWith(QStringLiteral(" 条超出了文件末尾")))
        << cut.problem.toStdString();
    EXPECT_GT(TrackOf(cut.srt).size(), 500) << "what could be read is kept";
}

// Tracks laid out by hand: the forms ffmpeg does not write, and tables that lie.
TEST(EmbeddedFlightLog, ReadsTheTablesAsTheyAreAndRefusesTablesThatLie)
{
    const QByteArray cue = "HOME(113.9484,22.5797) 2017.08.05 14:11:51\nGPS(113.9485,22.5797,16) BAROMETER:10.0";
    const QList<QByteArray> cues = {"", cue, "\xFE\xFF" + QByteArray("\0H\0i", 4)};
    const auto read = [](QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return ReadEmbeddedFlightLog(buffer);
    };
    const QByteArray wanted = "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + QByteArray(cue).replace("\n", "\r\n")
                              + "\r\n\r\n2\r\n00:00:02,000 --> 00:00:03,000\r\nHi\r\n\r\n";
    EXPECT_EQ(read(Mp4WithTextTrack(cues)).srt, wanted) << "an empty cue is a gap; UTF-16 after its mark";
    EXPECT_EQ(read(Mp4WithTextTrack(cues, true)).srt, wanted) << "64-bit chunk offsets";

    const QByteArray good = Mp4WithTextTrack(cues);
    const auto withBytes = [&](const char* box, int at, QByteArray bytes) {
        QByteArray damaged = good;
        damaged.replace(damaged.indexOf(box) + 4 + at, bytes.size(), bytes);
        return damaged;
    };
    const auto wideWithOffset = [&](quint64 offset) {
        QByteArray wide = Mp4WithTextTrack(cues, true);
        wide.replace(wide.indexOf("co64") + 4 + 8, 8, BigEndian32(quint32(offset >> 32)) + BigEndian32(quint32(offset)));
        return wide;
    };
    const QString tablesWrong = QStringLiteral("文件已损坏：视频内嵌飞行记录的样本表有误");
    // The second sample holds the log's first cue: the one before it, empty, tells nothing.
    const struct {
        const char* what;
        QByteArray bytes;
        QString problem;
    } lies[] = {
        {"a chunk beyond the file's end", withBytes("stco", 8, BigEndian32(0x7FFFFFF0)),
         QStringLiteral("文件已损坏：视频内嵌飞行记录的第 1 条超出了文件末尾")},
        {"a 64-bit chunk offset at the end of the numbers", wideWithOffset(0x7FFFFFFFFFFFFFF0),
         QStringLiteral("文件已损坏：视频内嵌飞行记录的第 1 条超出了文件末尾")},
        {"a sample of 4 GiB", withBytes("stsz", 16, BigEndian32(0xFFFFFFF0)),
         QStringLiteral("文件已损坏：视频内嵌飞行记录的第 2 条超过 1 MiB")},
        {"a sample just past the limit", withBytes("stsz", 16, BigEndian32(quint32(kMaxFlightLogSampleBytes + 1))),
         QStringLiteral("文件已损坏：视频内嵌飞行记录的第 2 条超过 1 MiB")},
        {"more sizes than the box holds", withBytes("stsz", 8, BigEndian32(4000000)), tablesWrong},
        {"more samples than times", withBytes("stts", 8, BigEndian32(1)), tablesWrong},
        {"a timescale of zero", withBytes("mdhd", 12, BigEndian32(0)), tablesWrong},
        // Real samples never share their bytes: together they fit in the file.
        {"samples that share their bytes", Mp4WithSharedSample(cue + QByteArray(60000, ' ') + "x", 40), tablesWrong},
    };
    for (const auto& lie : lies) {
        const EmbeddedFlightLog log = read(lie.bytes);
        EXPECT_EQ(log.problem, lie.problem) << lie.what;
    }
}

// A file the program lists as a video but that is no whole MP4 or QuickTime file is damaged, for
// every reader, and said so apart from a video that has no log.
TEST(EmbeddedFlightLog, AVideoWithoutAWholeMovieBoxIsDamaged)
{
    const QByteArray log = Mp4WithTextTrack({"HOME(113.9484,22.5797) 2017.08.05 14:11:51\nGPS(113.9485,22.5797,16)"});
    const QString noMovie = QStringLiteral("文件已损坏：视频里找不到 moov 结构");
    const QString movieCut = QStringLiteral("文件已损坏：视频的 moov 结构不完整");
    const struct {
        const char* what;
        QByteArray bytes;
        QString problem;
    } cases[] = {
        {"not a video", "not a video", noMovie},
        {"empty", "", noMovie},
        {"the movie box cut off", log.left(kMp4FileType.size() + 40), movieCut},
        {"cut before the movie box was written", (kMp4FileType + Box("mdat", QByteArray(4000, 'x'))).left(1000), noMovie},
        {"only a file type", kMp4FileType, noMovie},
        {"a movie without a text track", Mp4CreatedAt(QDateTime(QDate(2017, 8, 5), QTime(6, 0), Qt::UTC)), QString()},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString video = folder.file("V.MP4");
        ASSERT_TRUE(WriteBytes(video, c.bytes));
        for (const EmbeddedFlightLog& read :
             {ReadEmbeddedFlightLog(video, 1024), ReadEmbeddedFlightLog(video), ReadEmbeddedFlightTrackCues(video)}) {
            EXPECT_EQ(read.problem, c.problem);
            EXPECT_TRUE(read.srt.isEmpty());
        }
        const VideoFlightLog asVideo = ReadVideoFlightTrackLog(video);
        EXPECT_EQ(asVideo.from, FlightLogSource::None);
        EXPECT_EQ(asVideo.problem, c.problem);
    }
}

// A log inside a video past kMaxFlightLogBytes is damaged, and none of it is kept: reading it
// would take gigabytes.
TEST(EmbeddedFlightLog, ALogPastItsLimitIsDamagedAndNotKept)
{
    // Each cue writes some 60 bytes of subtitle text from a sample of 21.
    const QByteArray cue = "2021-06-12 10:15:42";
    const int count = int(kMaxFlightLogBytes / 60) + 1000;
    TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder.file("big.MP4"), Mp4WithRepeatedCue(cue, count)));
    const EmbeddedFlightLog big = ReadEmbeddedFlightLog(folder.file("big.MP4"));
    EXPECT_EQ(big.problem, QStringLiteral("文件已损坏：视频内嵌的飞行记录超过 128 MiB"));
    EXPECT_TRUE(big.srt.isEmpty());
    const EmbeddedFlightLog first = ReadEmbeddedFlightLog(folder.file("big.MP4"), 4096);
    EXPECT_TRUE(first.problem.isEmpty()) << "a scan reads the first cues only";
    EXPECT_TRUE(first.srt.contains(cue));
}

// A cue per frame: the cues the track is made of give the whole log's track, though of most
// seconds only the first cue is read.
TEST(EmbeddedFlightLog, TheTrackIsMadeOfAFewCuesASecond)
{
    // Ten cues a second. The fix comes with the fourth cue; no cue starts in second 2, which
    // holds the cue from 1.9 s to 2.5 s; in second 3 only the last cue has a fix, and it holds
    // second 4, whose own cues have none.
    struct Cue {
        int fromMs, toMs;
        bool fix;
    };
    QList<Cue> cues;
    for (int ms = 0; ms < 1900; ms += 100)
        cues.append({ms, ms + 100, ms >= 300});
    cues.append({1900, 2500, true});
    for (int ms = 3000; ms < 5000; ms += 100)
        cues.append({ms, ms + 100, ms == 3900});
    QString log;
    for (qsizetype n = 0; n < cues.size(); ++n) {
        const Cue& cue = cues[n];
        log += QStringLiteral("%1\n%2 --> %3\n2021-06-12 10:15:%4\n[latitude: %5] [longitude: %6] [rel_alt: 12.5]\n\n")
                   .arg(n + 1)
                   .arg(SubtitleTime(cue.fromMs), SubtitleTime(cue.toMs))
                   .arg(QString::asprintf("%06.3f", 42 + cue.fromMs / 1000.0))
                   .arg(cue.fix ? 30.51304 + n * 0.0001 : 0, 0, 'f', 5)
                   .arg(cue.fix ? 105.59121 + n * 0.0001 : 0, 0, 'f', 5);
    }
    TempFolder folder;
    WriteTextFile(folder.file("frames.srt"), log);
    ASSERT_TRUE(MuxClipWithSubtitles(folder.file("frames.mp4"), 5, {folder.file("frames.srt")}));

    const auto track = [](const QByteArray& text) {
        QStringList points;
        for (const FlightTrackPoint& point : ReadFlightTrack(text))
            points << QStringLiteral("%1 %2 %3,%4 %5 %6")
                          .arg(point.key, point.time, point.position.longitudeText, point.position.latitudeText)
                          .arg(point.distance, 0, 'f', 3)
                          .arg(point.heldOver);
        return points;
    };
    const QStringList wanted = track(log.toUtf8());
    ASSERT_EQ(wanted.size(), 5);
    ASSERT_TRUE(wanted[2].endsWith(" 1") && wanted[4].endsWith(" 1")) << "seconds 2 and 4 held over";
    const EmbeddedFlightLog all = ReadEmbeddedFlightLog(folder.file("frames.mp4"));
    const EmbeddedFlightLog ofTheTrack = ReadEmbeddedFlightTrackCues(folder.file("frames.mp4"));
    EXPECT_EQ(track(all.srt), wanted);
    EXPECT_EQ(track(ofTheTrack.srt), wanted);
    EXPECT_EQ(all.srt.count("-->"), cues.size());
    EXPECT_EQ(ofTheTrack.srt.count("\r\n00:00:01,"), 2) << "a second whose first cue has a fix: that cue and the one ending in the next";
}

// The scan reads a log's first part, whichever way it is kept. However much is read, no entry is
// cut short: the part's position is none or the log's first fix, never the fix with its last
// digits cut off (which still reads as a position).
TEST(VideoFlightLog, APartOfALogEndsWithAWholeEntry)
{
    TempFolder folder;
    const QString log = BracketedLog(6, 3);
    WriteTextFile(folder.file("beside.SRT"), log);
    WriteBytes(folder.file("beside.MP4"), "");
    WriteTextFile(folder.file("inside.srt"), log);
    ASSERT_TRUE(MuxClipWithSubtitles(folder.file("inside.MP4"), 6, {folder.file("inside.srt")}));
    const QString firstFix = PositionOf(log.toUtf8());
    ASSERT_NE(firstFix, QStringLiteral("0.0000,0.0000"));

    for (const char* video : {"beside.MP4", "inside.MP4"}) {
        const VideoFlightLog whole = ReadVideoFlightLog(folder.file(video));
        ASSERT_TRUE(whole.whole) << video;
        for (qint64 reach = 1; reach <= whole.text.size() + 8; ++reach) {
            const VideoFlightLog part = ReadVideoFlightLog(folder.file(video), reach);
            const QString position = PositionOf(part.text);
            ASSERT_TRUE(position == firstFix || position == "0.0000,0.0000")
                << video << " read to " << reach << ": " << position.toStdString();
            if (part.whole) {
                ASSERT_EQ(TrackOf(part.text), TrackOf(whole.text)) << video << " read to " << reach;
            }
        }
        EXPECT_FALSE(ReadVideoFlightLog(folder.file(video), whole.text.size() / 2).whole) << video;
    }
}

} // namespace
