// The flight-log command: the per-second lines, the GPX track read back, and what it says when
// it cannot do its work.
#include "preview/FlightLogCommand.h"
#include "metadata/FlightLog.h"
#include "services/OfflineGeocoder.h"

#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "MediaClips.h"
#include "Mp4BoxFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// What one command run leaves behind: exit status, the text written to standard output and to
// standard error, and how many times the place lookup was called; status starts at -1 so a run
// that never set it stands out.
struct CommandRun {
    int status = -1;
    QString out, err;
    int lookups = 0;
};

// Runs the command with a place lookup that counts its calls and always gives the same three-piece
// answer, so tests can check both the place column and how often it was asked.
CommandRun RunCommand(const QString& log, const QString& gpx = {}, std::optional<QTimeZone> zone = std::nullopt)
{
    CommandRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = RunFlightLogCommand(log, gpx, [&](const QString&, const QString&, const QString&) {
        ++run.lookups;
        // Every second gets this same answer, so a changed place column or a changed lookup count
        // in a test comes from the command, not the lookup.
        return QStringLiteral("深圳市 南山区 科技园");
    }, std::move(zone), out, err);
    // QTextStream buffers its writes, so both streams are flushed before run is returned;
    // otherwise out and err could still be missing their last text.
    out.flush();
    err.flush();
    return run;
}

// The trkpt elements of a GPX document: "lat lon ele time", with what is missing left empty.
QStringList TrackPoints(const QByteArray& gpx, QString& problem)
{
    // Each trkpt start begins a new "lat lon" string; ele and time text is appended in document
    // order; the string is stored at the trkpt end. Points read before an XML error are still
    // returned, with the error in problem.
    QStringList points;
    QXmlStreamReader xml(gpx);
    QString current;
    QString inside;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Only the root element is checked: it must be in the GPX 1.1 namespace and carry
            // version="1.1", or problem is set, though reading goes on.
            if (xml.name() == u"gpx" && (xml.namespaceUri() != u"http://www.topografix.com/GPX/1/1"
                                         || xml.attributes().value(QStringLiteral("version")) != u"1.1"))
                problem = QStringLiteral("not GPX 1.1");
            if (xml.name() == u"trkpt")
                current = xml.attributes().value(QStringLiteral("lat")).toString() + u' '
                          + xml.attributes().value(QStringLiteral("lon")).toString();
            // inside holds the name of the last element opened and is not cleared at end tags, so
            // only non-blank text coming after an ele or time start is appended.
            inside = xml.name().toString();
        } else if (xml.isCharacters() && !xml.isWhitespace() && (inside == u"ele" || inside == u"time")) {
            current += u' ' + xml.text().toString();
        } else if (xml.isEndElement() && xml.name() == u"trkpt") {
            points << current;
        }
    }
    // A parse error replaces any earlier namespace problem, so problem names the last thing found
    // wrong.
    if (xml.hasError())
        problem = xml.errorString();
    return points;
}

TEST(FlightLogCommand, PrintsEachSecondAndWritesTheTrackAsGpx)
{
    TempFolder folder;
    // Six seconds with positions missing from second 2 to second 4, and dates without zero
    // padding.
    SixLineShape shape;
    shape.seconds = 6;
    shape.unfixedFrom = 2;
    shape.unfixedTo = 4;
    shape.paddedDates = false;
    const QString log = folder.file("DJI_0042.SRT");
    WriteTextFile(log, SixLineLog(shape));
    const QString gpx = folder.file("track.gpx");

    const CommandRun run = RunCommand(log, gpx);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << run.out.toStdString(); // seconds 0, 1, 2 (held over), 4, 5 and 6 (held over)
    // Tab-separated columns, with the place and then the zone offset last; the offset follows from
    // the position because the fake lookup gives no zone.
    EXPECT_EQ(lines[0], QStringLiteral("0\t2017.08.05 14:11:51\t113.9485\t22.5797\t10.28\t10\t深圳市 南山区 科技园\t+08:00"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("5\t2017.08.05 14:11:56\t113.9490\t22.5797\t"))) << lines[4].toStdString();
    // Every position in this log lies in one cell, so one look-up serves all six printed seconds.
    EXPECT_EQ(run.lookups, 1) << "one cell";

    QFile written(gpx);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QString problem;
    const QStringList points = TrackPoints(written.readAll(), problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    // The GPX point gives latitude before longitude, seven decimals, elevation to two decimals and
    // an ISO time carrying the offset.
    ASSERT_EQ(points.size(), 4); // the held-over second repeats its point
    EXPECT_EQ(points[0], QStringLiteral("22.5797000 113.9485000 10.00 2017-08-05T14:11:51+08:00"));
}

// The times of a GPX track as a reader that follows GPX 1.1 reads them: instants in UTC.
QList<QDateTime> GpxInstants(const QString& gpxPath)
{
    // An unreadable file gives an empty list, which the caller's ASSERT_FALSE reports.
    QFile file(gpxPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString problem;
    QList<QDateTime> instants;
    // The time is the last space-separated field of each point, and parse problems are ignored
    // here; parsing with Qt::ISODate keeps the written offset, so toUTC gives the true instant.
    for (const QString& point : TrackPoints(file.readAll(), problem))
        instants << QDateTime::fromString(point.section(u' ', -1), Qt::ISODate).toUTC();
    return instants;
}

TEST(FlightLogCommand, TimesCarryTheOffsetOfTheZoneTheDroneFlewInOrTheOneGiven)
{
    TempFolder folder;
    // The log's first clock time is 14:11:51, and each zone reads that clock as local time. At
    // +08:00 this gives 06:11:51 UTC, at +05:45 it gives 08:26:51, and in Berlin summer time
    // (+02:00) it gives 12:11:51.
    const QString log = folder.file("DJI_0042.SRT"); // flown in Shenzhen, the drone's clock 14:11:51
    WriteTextFile(log, SixLineLog());
    const struct {
        const char* what;
        std::optional<QTimeZone> zone;
        const char* offset;
        QDateTime firstInUtc;
    } cases[] = {
        {"the zone of the first fix", std::nullopt, "+08:00", QDateTime(QDate(2017, 8, 5), QTime(6, 11, 51), Qt::UTC)},
        {"a zone given by offset", QTimeZone(5 * 3600 + 45 * 60), "+05:45", QDateTime(QDate(2017, 8, 5), QTime(8, 26, 51), Qt::UTC)},
        {"a zone given by name, in summer time", QTimeZone("Europe/Berlin"), "+02:00",
         QDateTime(QDate(2017, 8, 5), QTime(12, 11, 51), Qt::UTC)},
    };
    for (const auto& c : cases) {
        // Each case writes the same track.gpx, so the file read back is always the one this run
        // just wrote.
        const QString gpx = folder.file("track.gpx");
        const CommandRun run = RunCommand(log, gpx, c.zone);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << c.what << ": " << run.err.toStdString();
        const QString firstLine = run.out.section(u'\n', 0, 0);
        // section(u'\t', 7) is the eighth column and everything after it, so any extra column
        // would also fail this comparison.
        EXPECT_EQ(firstLine.section(u'\t', 7), QString::fromUtf8(c.offset)) << c.what << ": the last column";
        const QList<QDateTime> instants = GpxInstants(gpx);
        ASSERT_FALSE(instants.isEmpty()) << c.what;
        EXPECT_EQ(instants.front(), c.firstInUtc) << c.what;
    }
}

TEST(FlightLogCommand, WithoutPlaceDataOrZoneTheTimesGoWithoutAnOffsetAndItSaysSo)
{
    TempFolder folder;
    // Points the place data at a file that does not exist, so no zone can be found from the
    // position; it is reset to {} straight after the run so later tests get the default back.
    SetPlaceDataPath(folder.file("missing.dat"));
    const QString log = folder.file("DJI_0042.SRT");
    WriteTextFile(log, SixLineLog());
    const CommandRun run = RunCommand(log);
    SetPlaceDataPath({});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("可用 --tz 指定时区"))) << run.err.toStdString();
    // The fake lookup still names the place, so only the offset column is empty and the line ends
    // in a tab.
    EXPECT_TRUE(run.out.section(u'\n', 0, 0).endsWith(QStringLiteral("科技园\t"))) << run.out.toStdString();
}

TEST(FlightLogCommand, SaysWhyItCannotDoItsWork)
{
    TempFolder folder;
    const QString notALog = folder.file("notes.txt");
    WriteTextFile(notALog, QStringLiteral("just some words\n"));
    const QString log = folder.file("V.SRT");
    WriteTextFile(log, SixLineLog());
    struct Case {
        const char* what;
        QString log, gpx;
        int status;
        const char* says;
    };
    // Status 2 means the input could not be read at all; status 1 means it was read but gave no
    // position, or the GPX could not be written.
    const Case cases[] = {
        {"no such file", folder.file("missing.SRT"), {}, 2, "无法读取飞行记录"},
        {"a folder", folder.path(), {}, 2, "无法读取飞行记录"},
        {"no position in it", notALog, {}, 1, "没有位置"},
        {"a GPX that cannot be written", log, folder.file("no-folder/track.gpx"), 1, "无法写入 GPX 文件"},
    };
    for (const Case& c : cases) {
        const CommandRun run = RunCommand(c.log, c.gpx);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << c.what << ": " << run.err.toStdString();
    }
}

// A video stands for its log: the one inside it prints as the same log from a ".SRT" does.
TEST(FlightLogCommand, AVideoPrintsTheLogInsideItOrSaysItHasNone)
{
    TempFolder folder;
    const QString log = folder.file("DJI_0042.SRT");
    WriteTextFile(log, SixLineLog());
    const QString video = folder.file("clip/DJI_0042.MP4");
    ASSERT_TRUE(QDir().mkpath(folder.file("clip")));
    // The log is muxed into a 20-second clip as a subtitle track, so the video has no .SRT beside
    // it to read instead.
    ASSERT_TRUE(MuxClipWithSubtitles(video, 20, {log}));
    const CommandRun fromFile = RunCommand(log, folder.file("file.gpx"));
    const CommandRun fromVideo = RunCommand(video, folder.file("video.gpx"));
    EXPECT_EQ(fromVideo.status, 0) << fromVideo.err.toStdString();
    // Both printed output and GPX bytes must match exactly, which also needs the track inside the
    // GPX to be named the same either way.
    EXPECT_EQ(fromVideo.out, fromFile.out);
    EXPECT_EQ(ReadFileBytes(folder.file("video.gpx")), ReadFileBytes(folder.file("file.gpx"))) << "the same track, named alike";

    // A one-second clip with a video stream only, so it is a whole movie that simply carries no
    // log.
    ASSERT_TRUE(RunFfmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=s=64x64:d=1", "-c:v",
                           "mpeg4", folder.file("plain.mp4")}));
    const CommandRun none = RunCommand(folder.file("plain.mp4"));
    // Status 1 with the no-log message, unlike the damaged cases in the next test, which must
    // never use that wording.
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("没有飞行记录"))) << none.err.toStdString();
}

// A damaged video or log is said to be damaged, with what could not be read, never taken for a
// video without a log. What could be read before the damage is printed as the same file without
// the damage prints, and the status is 1 all the same: the track is not the whole flight.
TEST(FlightLogCommand, ADamagedVideoOrLogIsSaidApartFromOneWithoutALog)
{
    // One text sample in the embedded-log form: a reference line with date and time, then a
    // position line.
    const QByteArray cue = "HOME(113.9484,22.5797) 2017.08.05 14:11:51\nGPS(113.9485,22.5797,16) BAROMETER:10.0";
    // The same sample made longer by 60000 spaces and a trailing x.
    const QByteArray padded = cue + QByteArray(60000, ' ') + 'x';
    const QByteArray video = Mp4WithTextTrack({cue, cue, cue});
    QByteArray hugeSample = video;
    // The offset skips the four-byte box type, then version and flags, sample_size and
    // sample_count, landing on the first entry of the stsz size table.
    hugeSample.replace(hugeSample.indexOf("stsz") + 4 + 12, 4, BigEndian32(0xFFFFFFF0)); // the first sample's size
    const QByteArray log = SixLineLog().toUtf8();
    // A good log, one line of kMaxFlightLogLineBytes + 1 bytes, then the good log again; only the
    // first copy counts as read before the damage.
    const QByteArray longLine = log + QByteArray(kMaxFlightLogLineBytes + 1, 'x') + "\r\n" + log;
    // The long line comes right after the log's own lines, so its number is the log's newline
    // count plus one.
    const QString lineTooLong = QStringLiteral("文件已损坏：飞行记录第 %1 行超过 64 KiB").arg(log.count('\n') + 1);
    const struct {
        const char* name;
        QByteArray bytes;
        QString says;
        QByteArray before; // the same file up to the damage; empty: nothing could be read
    } cases[] = {
        {"junk.MP4", PatternBytes(64 * 1024, 3), QStringLiteral("文件已损坏：视频里找不到 moov 结构"), {}},
        {"cut.MOV", video.left(kMp4FileType.size() + 100), QStringLiteral("文件已损坏：视频的 moov 结构不完整"), {}},
        {"huge-sample.MP4", hugeSample, QStringLiteral("文件已损坏：视频内嵌飞行记录的第 1 条超过 1 MiB"), {}},
        {"shared-samples.MP4", Mp4WithSharedSample(padded, 1000), QStringLiteral("文件已损坏：视频内嵌飞行记录的样本表有误"),
         Mp4WithTextTrack({padded})},
        {"last-sample-cut.MP4", video.left(video.size() - 10),
         QStringLiteral("文件已损坏：视频内嵌飞行记录的第 3 条超出了文件末尾"), Mp4WithTextTrack({cue, cue})},
        {"long-line.SRT", longLine, lineTooLong, log},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const QString path = folder.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        const CommandRun run = RunCommand(path);
        EXPECT_EQ(run.status, 1) << c.name;
        // The message gives the path, a full-width colon, then the damage.
        EXPECT_TRUE(run.err.contains(path + u'：' + c.says)) << c.name << ": " << run.err.toStdString();
        // No message may contain the wording used for a file that has no log, so damage is never
        // reported as absence.
        EXPECT_FALSE(run.err.contains(QStringLiteral("没有"))) << c.name << ": " << run.err.toStdString();
        QString printedBefore;
        // When before is empty, printedBefore stays empty, so the damaged run must print nothing
        // at all.
        if (!c.before.isEmpty()) {
            const QString before = folder.file(QStringLiteral("before-") + QString::fromLatin1(c.name));
            ASSERT_TRUE(WriteBytes(before, c.before));
            const CommandRun whole = RunCommand(before);
            ASSERT_EQ(whole.status, 0) << c.name << ": " << whole.err.toStdString();
            printedBefore = whole.out;
        }
        EXPECT_EQ(run.out, printedBefore) << c.name;
    }

    // A ".SRT" beside a video stands for its log, and is named when it is the damaged one.
    ASSERT_TRUE(WriteBytes(folder.file("beside.MP4"), video));
    // The .SRT beside the video is read instead of the video's intact embedded track, and its
    // damage is reported.
    ASSERT_TRUE(WriteBytes(folder.file("beside.SRT"), longLine));
    const CommandRun beside = RunCommand(folder.file("beside.MP4"));
    EXPECT_EQ(beside.status, 1);
    // The damage text names the SRT file in full-width brackets, so it is clear which of the two
    // files is damaged.
    EXPECT_TRUE(beside.err.contains(lineTooLong + QStringLiteral("（beside.SRT）"))) << beside.err.toStdString();
    // Reads before-long-line.SRT, which the loop above wrote, so this check depends on that case
    // running first.
    EXPECT_EQ(beside.out, RunCommand(folder.file("before-long-line.SRT")).out);
}

} // namespace
