/*
 * Tests how a card's folder becomes listed media: which names count as media, how a folder is
 * walked in path order, how a RAW photo beside a JPEG of its stem follows that JPEG, how sizes and
 * scan times are written and read, and how BuildEntries fills a Catalogue with type, size,
 * position, shot time and where that time came from. BuildEntriesTest walks its temporary root
 * into one catalogue, so repeated Scan calls in one test see the rows already made. Later tests
 * drive the scan in batches with a stop token, the catalogue's duplicate keys, and the
 * command-line scan and export. These name places through a LocalHttpServer answering the
 * geocoder's path, a cache in a settings folder, or offline data.
 */
#include "catalogue/Catalogue.h"
#include "catalogue/DropFilter.h"
#include "catalogue/ExportReport.h"
#include "catalogue/ExportTask.h"
#include "catalogue/JobTexts.h"
#include "catalogue/FolderScan.h"
#include "catalogue/CommandLineRuns.h"
#include "metadata/FlightLog.h"
#include "services/LocationCache.h"

#include "DngFixtures.h"
#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "MediaClips.h"
#include "Mp4BoxFixtures.h"
#include "LocalHttpServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <string_view>
#include <gtest/gtest.h>

namespace {

// The shot time most fixtures carry. Expectations write it as 2017/05/03 14:22:10, and offsets
// follow from it: addSecs(1) gives 14:22:11 and addSecs(120) gives 14:24:10.
const QDateTime kShot(QDate(2017, 5, 3), QTime(14, 22, 10));

// Dates the fields through the digitized time only. Each coordinate is set only when given, so
// ShotAt(kShot) makes a photo with a time but no position, which its row shows as 0.0000,0.0000.
ExifFields ShotAt(const QDateTime& when, std::optional<double> latitude = {}, std::optional<double> longitude = {})
{
    ExifFields fields;
    fields.digitized = when;
    // The bool tells latitude (true) from longitude (false). Negative degrees pass through as they
    // are, so P0002's row shows -70.6000,-33.5000.
    if (latitude)
        fields.latitude = GpsFromDegrees(*latitude, true);
    if (longitude)
        fields.longitude = GpsFromDegrees(*longitude, false);
    return fields;
}

// A flight log whose first entry is at position (longitude, latitude).
QByteArray FlightLog(const char* positionLine)
{
    // The first cue holds a dated HOME line, then the caller's position line, then a camera line.
    // The closing "2" begins a second cue with nothing in it. The HOME date is what dates
    // V0001.MOV below, and GPS(lon,lat,alt) becomes the row's position "lon,lat".
    return QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\nHOME(104.0000,30.0000) 2017.05.03 14:22:10\r\n")
        + positionLine + "\r\nISO:100 Shutter:60 EV: Fnum:2.2\r\n\r\n2\r\n";
}

// Opens the file only to set its modification time. An ASSERT failure here returns from this
// helper alone: the test is marked failed, but the caller goes on.
void SetModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Cuts the root's length off each path and sorts the result, so expectations compare plain
// relative names regardless of order. The root's path() ends in "/", so the results have no
// leading slash.
QStringList Relative(const QString& root, const QStringList& paths)
{
    QStringList relative;
    for (const QString& path : paths)
        relative << path.mid(root.size());
    relative.sort();
    return relative;
}

// Only the text after the last dot counts, lower-cased. So "archive.jpg.zip" is not media, ".jpg"
// is, and the trailing space in "P.JPG " makes it miss. SRT logs are never media themselves.
TEST(HasListedExt, ComparesTheLowerCasedLastExtension)
{
    const std::pair<const char*, bool> cases[] = {
        {"P0001.JPG", true}, {"p.jpg", true}, {"V.MOV", true}, {"v.Mp4", true}, {"P0001.jpeg", true}, {"P.DNG", true},
        {"P.SRT", false}, {"noextension", false}, {"archive.jpg.zip", false}, {".jpg", true}, {"P.JPG ", false},
    };
    for (const auto& [name, media] : cases)
        EXPECT_EQ(HasMediaExtension(QString::fromUtf8(name)), media) << name;
}

// The walk skips hidden folders and files, logs and text files. It also leaves out P0001.DNG,
// because P0001.JPG of the same stem lies beside it.
TEST(WalkFolder, FindsMediaInPathOrderAndSkipsHiddenEntries)
{
    TempFolder root;
    for (const char* file : {"P0001.JPG", "P0001.DNG", "P0002.jpeg", "100/V0001.MOV", "100/V0001.SRT", "100/deep/V0002.mp4",
                             ".hidden/P9.jpg", "100/.P8.jpg", "notes.txt", "200/P0003.jpg"})
        ASSERT_TRUE(WriteBytes(root.file(file), "x"));
    // A link to folder 100. No path under link-to-100 is expected, so the walk does not follow it,
    // and 100's files are not listed twice.
    ASSERT_TRUE(QFile::link(root.file("100"), root.file("link-to-100")));

    QStringList paths;
    WalkFolder(root.path(), paths);
    EXPECT_EQ(Relative(root.path(), paths),
              QStringList({"100/V0001.MOV", "100/deep/V0002.mp4", "200/P0003.jpg", "P0001.JPG", "P0002.jpeg"}));
    // Sorting a copy and comparing it with the original proves the walk hands paths back already
    // sorted, not in the file system's order.
    QStringList inPathOrder = paths;
    inPathOrder.sort();
    EXPECT_EQ(paths, inPathOrder) << "listed in path order, whatever the file system's order";

    // Many names written in scrambled order still come out in path order.
    TempFolder many;
    // i*37 mod 200 visits each of 0..199 once in scrambled order, because 37 and 200 share no
    // factor. The files are spread over folders 100 to 102: i=1 writes DCIM/101/P0037.JPG, giving
    // 200 distinct files.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(WriteBytes(many.file(QStringLiteral("DCIM/%1/P%2.JPG").arg(100 + i % 3).arg((i * 37) % 200, 4, 10, QChar(u'0'))), "x"));
    QStringList walked;
    WalkFolder(many.path(), walked);
    ASSERT_EQ(walked.size(), 200);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));

    QStringList fromSlash; // a root given with a trailing "/" gives the same paths
    WalkFolder(root.dir.path() + "/", fromSlash);
    // Compared as sets: a trailing slash on the root must neither add nor drop a path.
    EXPECT_EQ(QSet<QString>(fromSlash.begin(), fromSlash.end()), QSet<QString>(paths.begin(), paths.end()));
}

// A RAW photo is listed as a photo of its own, dated and placed by its own directories, unless
// a JPEG of its name (the same stem, any case of the extension) is beside it: then it is that
// JPEG's companion, so every RAW photo is either listed or follows a listed JPEG. The window's
// scan, drops and the command line's scan keep to the same rule.
TEST(ListedFiles, ARawPhotoIsListedUnlessItFollowsAJpegOfItsName)
{
    // One DNG body is shared by every RAW file: its own time is kShot and its position is
    // 30.5239,104.0673. JPEGs are dated five seconds later, so a RAW line printed with 14:22:10
    // proves it was read from the RAW's own directories.
    DngShot shot;
    shot.digitized = kShot;
    shot.latitude = 30.5239;
    shot.longitude = 104.0673;
    const QByteArray raw = DngBytes(shot);
    // Stems match only in the same case: "X.jpg" and "x.DNG" are both listed. A JPEG in another
    // folder or a video of the same stem makes no twin. Of X.DNG and X.dng beside X.JPG, only
    // X.DNG follows and X.dng is listed.
    const struct {
        const char* name;
        QStringList files;
        QStringList listed;
    } cases[] = {
        {"loneRaw", {"P1.DNG"}, {"P1.DNG"}},
        {"twinOfJpg", {"X.JPG", "X.DNG"}, {"X.JPG"}},
        {"twinOfJpegInOtherCase", {"x.jpeg", "x.Dng"}, {"x.jpeg"}},
        {"stemInOtherCase", {"X.jpg", "x.DNG"}, {"X.jpg", "x.DNG"}}, // no companion of X.jpg either
        {"loneRawBesideOtherJpeg", {"P2.DNG", "P3.JPG"}, {"P2.DNG", "P3.JPG"}},
        {"jpegInAnotherFolder", {"100/X.JPG", "101/X.DNG"}, {"100/X.JPG", "101/X.DNG"}},
        {"besideAVideo", {"X.MOV", "X.DNG"}, {"X.DNG", "X.MOV"}},
        {"twoCasesOfOneTwin", {"X.JPG", "X.DNG", "X.dng"}, {"X.JPG", "X.dng"}},
    };
    for (const auto& c : cases) {
        TempFolder root;
        QStringList dropped;
        for (const QString& file : c.files) {
            // Bytes are chosen by extension: RAW gets the DNG, a JPEG gets a photo dated kShot
            // plus 5 s, and anything else gets one byte.
            const QByteArray bytes = HasListedExt(file, kRawExtensions)    ? raw
                                   : HasListedExt(file, kJpegExtensions) ? PhotoBytes(ShotAt(kShot.addSecs(5)))
                                                                         : QByteArray("v");
            ASSERT_TRUE(WriteBytes(root.file(file), bytes));
            // Every written path is also collected as if dropped, so KeepDroppedNames is held to
            // the same rule as both scans.
            dropped << root.file(file);
        }

        BuildOptions options;
        options.rootText = root.dir.path();
        QStringList scanned; // as the window scans
        ScanSteps steps;
        // Gathers each handed-over entry's path. The two int arguments, the progress counts, are
        // not needed here.
        steps.batch = [&](std::vector<NewEntry> batch, int, int) {
            for (const NewEntry& entry : batch)
                scanned << entry.path;
        };
        // A default stop token with no source never asks to stop, so the scan runs to its end.
        ScanInBatches({root.dir.path()}, options, {}, steps);
        EXPECT_EQ(Relative(root.path(), scanned), c.listed) << c.name;
        EXPECT_EQ(Relative(root.path(), KeepDroppedNames(dropped)), c.listed) << c.name << ": dropped";

        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        // The command-line scan prints one tab-separated line per listed file: path, type, size,
        // position and shot time, in that order.
        ASSERT_EQ(RunHeadlessScan(root.dir.path(), {}, outStream, errStream), 0);
        QStringList printed;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            printed << line.section(u'\t', 0, 0);
            // Fields 3 and 4, joined with their tab, must hold the DNG's own position and kShot,
            // not the JPEG's time five seconds later.
            if (HasListedExt(line.section(u'\t', 0, 0), kRawExtensions)) {
                EXPECT_EQ(line.section(u'\t', 1, 1), QStringLiteral("图片")) << c.name;
                EXPECT_EQ(line.section(u'\t', 3, 4), QStringLiteral("104.0673,30.5239\t2017/05/03 14:22:10")) << c.name;
            }
        }
        EXPECT_EQ(Relative(root.path(), printed), c.listed) << c.name << ": command line";
        EXPECT_TRUE(err.isEmpty()) << c.name << err.toStdString();

        // A RAW photo not listed goes with a listed JPEG.
        CompanionFinder companions;
        QStringList followed;
        for (const QString& listed : scanned)
            for (const Companion& companion : companions.Of(listed))
                followed << companion.path;
        for (const QString& file : c.files)
            if (HasListedExt(file, kRawExtensions)) {
                EXPECT_NE(c.listed.contains(file), followed.contains(root.file(file))) << c.name << ": " << file.toStdString();
            }
    }
}

// Bytes are divided by 1048576 and shown with two decimals, commas every three digits and no
// leading zero below one. So 524288 gives .50, 131072 (0.125) gives .13, and 1234567890
// (1177.3756) gives 1,177.38.
TEST(FileSizeText, MebibytesWithTwoDecimalsAndThousands)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, ".00"}, {524288, ".50"}, {1048576, "1.00"}, {1234567890, "1,177.38"}, {131072, ".13"},
        {1048576LL * 1000, "1,000.00"}, {1048576LL * 1234567, "1,234,567.00"}, {5000, ".00"}, {10485760, "10.00"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FileSizeText(bytes), QString::fromLatin1(text)) << bytes;
    // A missing file counts as zero bytes rather than failing.
    EXPECT_EQ(FileBytes(QStringLiteral("/no/such/file")), 0);
}

// A date without a time means midnight. Empty text, words, day-first order and month 13 all give
// an invalid time.
TEST(ParseScanTime, YearFirstWithOrWithoutTheTime)
{
    EXPECT_EQ(ParseScanTime("2017/05/03 14:22:10"), kShot);
    EXPECT_EQ(ParseScanTime("2017/5/3"), QDateTime(QDate(2017, 5, 3), QTime(0, 0)));
    for (const char* bad : {"", "yesterday", "03/05/2017", "2017/13/01 00:00:00"})
        EXPECT_FALSE(ParseScanTime(QString::fromUtf8(bad)).isValid()) << bad;
}

// Each Scan walks the root again and builds into the same catalogue, so a later call adds only
// files whose key is not yet listed. With applyMode false, the mode's time filter is ignored, as
// for drops.
class BuildEntriesTest : public testing::Test {
protected:
    BuildReport Scan(const ScanMode& mode = {}, bool applyMode = true)
    {
        QStringList paths;
        WalkFolder(root.path(), paths);
        BuildOptions options;
        options.applyMode = applyMode;
        options.mode = mode;
        options.rootText = root.dir.path();
        return BuildEntries(catalogue, paths, options);
    }

    // name -> "type|size|position|shot time|place", and the entry's relative folder.
    std::map<QString, QString> Rows() const
    {
        // Keyed by file name, so two rows with one name would overwrite each other. The texts are
        // read through the model's columns, as the window shows them.
        std::map<QString, QString> rows;
        const CatalogueListModel& m = catalogue.rows();
        for (int r = 0; r < catalogue.Count(); ++r) {
            const CatalogueEntry& entry = catalogue.Entry(r);
            rows[entry.name] = QStringList({m.text(r, kColType), m.text(r, kColSize), PositionText(entry.position),
                                            m.text(r, kColShotTime), m.text(r, kColLocation), entry.folder})
                                   .join(u'|');
        }
        return rows;
    }

    TempFolder root;
    Catalogue catalogue;
};

// Eight entries are made: four photos and four videos. The SRT logs are not entries of their own.
TEST_F(BuildEntriesTest, PhotosAndVideosGetTheirTimesSizesAndPositions)
{
    ASSERT_TRUE(WriteBytes(root.file("100/P0001.JPG"), PhotoBytes(ShotAt(kShot, 30.1234, 104.5678))));
    ASSERT_TRUE(WriteBytes(root.file("100/P0002.JPG"), PhotoBytes(ShotAt(kShot.addSecs(1), -33.5, -70.6))));
    ASSERT_TRUE(WriteBytes(root.file("P0003.jpg"), PhotoBytes(std::nullopt))); // no Exif: the file time
    // A photo without Exif takes this file time as its shot time.
    SetModified(root.file("P0003.jpg"), QDateTime(QDate(2016, 1, 2), QTime(3, 4, 5)));
    ASSERT_TRUE(WriteBytes(root.file("P0004.JPG"), PhotoBytes(ShotAt(kShot.addSecs(2)))));
    ASSERT_TRUE(WriteBytes(root.file("200/V0001.MOV"), QByteArray(524288, 'v')));
    ASSERT_TRUE(WriteBytes(root.file("200/V0001.SRT"), FlightLog("GPS(104.0673,30.5239,18)")));
    // The file time is a minute after the log's date, yet the row keeps the log's 14:22:10.
    SetModified(root.file("200/V0001.MOV"), kShot.addSecs(60));
    ASSERT_TRUE(WriteBytes(root.file("200/V0002.mp4"), QByteArray()));
    // An empty video with no log takes its file time, kShot plus 120 s, shown as 14:24:10.
    SetModified(root.file("200/V0002.mp4"), kShot.addSecs(120));
    // Copied without its times and without a log: the container's creation time, on this
    // machine's clock.
    const QDateTime created(QDate(2017, 5, 3), QTime(6, 30, 0), Qt::UTC);
    ASSERT_TRUE(WriteBytes(root.file("200/V0003.MP4"), Mp4CreatedAt(created)));
    // A file time a month later must lose to the container's creation time.
    SetModified(root.file("200/V0003.MP4"), kShot.addDays(30));
    // A log with a position but no date: the creation time on the clock of Berlin, where it
    // was shot (summer time, two hours ahead of UTC).
    ASSERT_TRUE(WriteBytes(root.file("200/V0004.MP4"), Mp4CreatedAt(created)));
    ASSERT_TRUE(WriteBytes(root.file("200/V0004.SRT"),
                           QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\nHOME(13.4000,52.5000)\r\n"
                                      "GPS(13.4050,52.5200,18)\r\nISO:100 Shutter:60 EV: Fnum:2.2\r\n\r\n")));

    const BuildReport report = Scan();
    EXPECT_EQ(report.made, 8);
    EXPECT_TRUE(report.unreadable.isEmpty());
    const auto rows = Rows();
    // P0002 is expected at the same size as P0001, so the fixture's bytes have one length for both
    // positions.
    const QString size = FileSizeText(PhotoBytes(ShotAt(kShot, 30.1234, 104.5678)).size());
    // Rows give the position longitude first: latitude 30.1234 and longitude 104.5678 read as
    // 104.5678,30.1234.
    EXPECT_EQ(rows.at("P0001.JPG"), "图片|" + size + "|104.5678,30.1234|2017/05/03 14:22:10|...|/100/");
    EXPECT_EQ(rows.at("P0002.JPG"), "图片|" + size + "|-70.6000,-33.5000|2017/05/03 14:22:11|...|/100/");
    // Neither P0003 nor P0004 has GPS, so both positions read 0.0000,0.0000.
    EXPECT_EQ(rows.at("P0003.jpg").section(u'|', 2, 3), "0.0000,0.0000|2016/01/02 03:04:05");
    EXPECT_EQ(rows.at("P0004.JPG").section(u'|', 2, 2), "0.0000,0.0000");
    // The log's date, not the file's time a minute later.
    EXPECT_EQ(rows.at("V0001.MOV"), "视频|.50|104.0673,30.5239|2017/05/03 14:22:10|...|/200/");
    EXPECT_EQ(rows.at("V0002.mp4"), "视频|.00|0.0000,0.0000|2017/05/03 14:24:10|...|/200/");
    // The container holds 06:30 UTC, and with no log to place it, the row shows that moment in
    // this machine's local time. The expectation therefore converts instead of fixing a text.
    EXPECT_EQ(rows.at("V0003.MP4").section(u'|', 3, 3), created.toLocalTime().toString("yyyy/MM/dd hh:mm:ss"));
    // The log has no date, but its Berlin position sets the clock: 06:30 UTC plus two hours of
    // summer time gives 08:30.
    EXPECT_EQ(rows.at("V0004.MP4").section(u'|', 2, 3), "13.4050,52.5200|2017/05/03 08:30:00");
    for (int r = 0; r < catalogue.Count(); ++r) // the photo's picture or the video's
        EXPECT_EQ(catalogue.rows().data(catalogue.rows().index(r, kColName), CatalogueListModel::kImageIndexRole).toInt(),
                  catalogue.Entry(r).kind == MediaKind::Photo ? 6 : 7);
    // Each entry keeps where its time came from: Exif, file time, flight log or container, as
    // traced above.
    std::map<QString, TimeSource> timeFrom;
    for (int r = 0; r < catalogue.Count(); ++r)
        timeFrom[catalogue.Entry(r).name] = catalogue.Entry(r).shotTimeFrom;
    EXPECT_EQ(timeFrom.at("P0001.JPG"), TimeSource::Exif);
    EXPECT_EQ(timeFrom.at("P0003.jpg"), TimeSource::FileTime);
    EXPECT_EQ(timeFrom.at("V0001.MOV"), TimeSource::FlightLog);
    EXPECT_EQ(timeFrom.at("V0002.mp4"), TimeSource::FileTime);
    EXPECT_EQ(timeFrom.at("V0003.MP4"), TimeSource::Container);
    EXPECT_EQ(timeFrom.at("V0004.MP4"), TimeSource::Container);
    // Found by the same key the catalogue uses to refuse duplicates: the name plus the shot time
    // text.
    const int video = catalogue.RowOfKey(CatalogueKey("V0001.MOV", "2017/05/03 14:22:10"));
    ASSERT_GE(video, 0);
    EXPECT_EQ(catalogue.rows().data(catalogue.rows().index(video, kColShotTime), Qt::ToolTipRole).toString(),
              QStringLiteral("拍摄时间取自飞行记录（无人机的时钟）"));
    // Source paths stay absolute, under the root the walk was given.
    EXPECT_EQ(catalogue.SourcePath(0).startsWith(root.dir.path() + "/"), true);
}

// Videos whose drone keeps the flight log inside the file: listed as if the log lay beside them;
// a log beside the video wins; a track whose tables are damaged lists the video by its file time
// and says why.
TEST_F(BuildEntriesTest, AVideoWithItsLogInsideIsPlacedAndDatedByIt)
{
    // A log of four seconds at one position, starting at kShot, muxed as a text track into three
    // videos.
    SixLineShape shape;
    shape.seconds = 4;
    shape.longitude = 104.0673;
    shape.latitude = 30.5239;
    shape.start = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10));
    TempFolder logs;
    WriteTextFile(logs.file("inside.srt"), SixLineLog(shape));
    ASSERT_TRUE(MuxClipWithSubtitles(root.file("V0001.MP4"), 4, {logs.file("inside.srt")}));
    ASSERT_TRUE(MuxClipWithSubtitles(root.file("V0002.MOV"), 4, {logs.file("inside.srt")}));
    // V0002 also has a log beside it at another position, and the row takes the beside log's
    // 113.9485,22.5797.
    ASSERT_TRUE(WriteBytes(root.file("V0002.SRT"), FlightLog("GPS(113.9485,22.5797,18)")));
    ASSERT_TRUE(MuxClipWithSubtitles(root.file("V0003.MP4"), 4, {logs.file("inside.srt")}));
    QFile damaged(root.file("V0003.MP4"));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    // Only the last occurrence of "stco" is renamed. The length stays the same, so writing from
    // offset 0 overwrites the file in place.
    bytes.replace(bytes.lastIndexOf("stco"), 4, "stcx"); // the text track's chunk offsets are gone
    ASSERT_TRUE(damaged.seek(0) && damaged.write(bytes) == bytes.size());
    damaged.close();
    // The damaged video falls back to this file time, which its row shows.
    SetModified(root.file("V0003.MP4"), kShot.addDays(30));
    // No fix for the first two minutes, beyond the first cues the scan reads: it reads on.
    SixLineShape lateFix = shape;
    lateFix.seconds = 150;
    // Cues from 0 to 120 s carry no fix. V0004 must still get a position, checked below to be
    // nonzero.
    lateFix.unfixedFrom = 0;
    lateFix.unfixedTo = 120;
    WriteTextFile(logs.file("late.srt"), SixLineLog(lateFix));
    ASSERT_TRUE(MuxClipWithSubtitles(root.file("V0004.MP4"), 150, {logs.file("late.srt")}));

    const BuildReport report = Scan();
    EXPECT_EQ(report.made, 4);
    const auto rows = Rows();
    // ReadSrtPosition reads the muxed log file directly, so the expected position comes from the
    // same log without a fixed text.
    EXPECT_EQ(rows.at("V0001.MP4").section(u'|', 2, 3), ReadSrtPosition(logs.file("inside.srt")) + "|2017/05/03 14:22:10");
    EXPECT_EQ(rows.at("V0002.MOV").section(u'|', 2, 3), "113.9485,22.5797|2017/05/03 14:22:10");
    // The damaged track gives neither place nor date: position zero and the file time.
    EXPECT_EQ(rows.at("V0003.MP4").section(u'|', 2, 3), "0.0000,0.0000|" + ShotTimeText(kShot.addDays(30)));
    EXPECT_EQ(rows.at("V0004.MP4").section(u'|', 2, 3), ReadSrtPosition(logs.file("late.srt")) + "|2017/05/03 14:22:10");
    EXPECT_NE(ReadSrtPosition(logs.file("late.srt")), "0.0000,0.0000");
    std::map<QString, QString> tips;
    for (int r = 0; r < catalogue.Count(); ++r)
        tips[catalogue.Entry(r).name] =
            catalogue.rows().data(catalogue.rows().index(r, kColShotTime), Qt::ToolTipRole).toString();
    EXPECT_EQ(tips.at("V0001.MP4"), QStringLiteral("拍摄时间取自视频内嵌的飞行记录（无人机的时钟）"));
    EXPECT_EQ(tips.at("V0002.MOV"), QStringLiteral("拍摄时间取自飞行记录（无人机的时钟）"));
    // Each tooltip joins where the time came from and the damage note with a newline.
    EXPECT_EQ(tips.at("V0003.MP4"), QStringLiteral("拍摄时间取自文件的修改时间\n文件已损坏：视频内嵌飞行记录的样本表有误"));
    std::map<QString, QString> placeTips;
    for (int r = 0; r < catalogue.Count(); ++r)
        placeTips[catalogue.Entry(r).name] =
            catalogue.rows().data(catalogue.rows().index(r, kColLocation), Qt::ToolTipRole).toString();
    EXPECT_TRUE(placeTips.at("V0001.MP4").endsWith(QStringLiteral("\n位置取自视频内嵌的飞行记录"))) << placeTips.at("V0001.MP4").toStdString();
    EXPECT_EQ(placeTips.at("V0002.MOV"), QStringLiteral("GPS：113.9485,22.5797"));
    EXPECT_EQ(placeTips.at("V0003.MP4"), QStringLiteral("没有位置信息\n文件已损坏：视频内嵌飞行记录的样本表有误"));
}

// The file under sub/ has the root file's name and shot time, so it shares a key and is left out.
// The rescan finds every key already listed and makes nothing.
TEST_F(BuildEntriesTest, ScanningTwiceAddsNothing)
{
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(kShot))));
    ASSERT_TRUE(WriteBytes(root.file("sub/P0001.JPG"), PhotoBytes(ShotAt(kShot)))); // same name and time
    ASSERT_TRUE(WriteBytes(root.file("sub/P0002.JPG"), PhotoBytes(ShotAt(kShot))));
    EXPECT_EQ(Scan().made, 2) << "a second file with the same name and shot time is not listed";
    EXPECT_EQ(Scan().made, 0);
    EXPECT_EQ(catalogue.rows().rowCount(), 2);
}

TEST_F(BuildEntriesTest, ADamagedPhotoIsListedAndTheScanGoesOn)
{
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(WriteBytes(root.file(QStringLiteral("P000%1.JPG").arg(i)), PhotoBytes(ShotAt(kShot.addSecs(i), 30, 104))));
    const QByteArray whole = PhotoBytes(ShotAt(kShot.addSecs(9), 30, 104));
    // Cut before the first FF DB marker, P0003 ends before its quantization tables. Reading it
    // then fails with the stream error checked below.
    ASSERT_TRUE(WriteBytes(root.file("P0003.JPG"), whole.left(whole.indexOf(QByteArray("\xFF\xDB", 2)))));
    SetModified(root.file("P0003.JPG"), QDateTime(QDate(2016, 1, 2), QTime(3, 4, 5)));

    const BuildReport report = Scan();
    // The damaged file is still made, dated by its file time and without a position.
    // report.unreadable names it with the reader's message.
    EXPECT_EQ(report.made, 5);
    ASSERT_EQ(report.unreadable.size(), 1);
    EXPECT_EQ(report.unreadable[0], root.file("P0003.JPG") + ": Stream read error");
    EXPECT_EQ(Rows().at("P0003.JPG").section(u'|', 2, 3), "0.0000,0.0000|2016/01/02 03:04:05");
    // The row says so where its time and place are shown, and so does an export of it.
    for (int r = 0; r < catalogue.Count(); ++r) {
        const bool damaged = catalogue.Entry(r).name == "P0003.JPG";
        for (const int column : {kColShotTime, kColLocation}) {
            const QString tip = catalogue.rows().data(catalogue.rows().index(r, column), Qt::ToolTipRole).toString();
            EXPECT_EQ(tip.contains(QStringLiteral("文件已损坏：读不出照片的拍摄信息（Exif）")), damaged) << tip.toStdString();
        }
        // Only the damaged row carries a read problem into its export facts, and the export's
        // summary then names that file.
        EXPECT_EQ(ExportFactsOf(catalogue, r).readProblem.isEmpty(), !damaged);
    }
    TempFolder out;
    CatalogueExportHost host(catalogue, {ExportSettings::NewFiles, out.path(), "日期/城市", "遂宁市/船山区/灵泉街道"});
    const QString summary = ExportSummary(RunExport(host, {}));
    EXPECT_TRUE(summary.contains(QStringLiteral("其中 1 个文件已损坏，读不出拍摄时间或位置，已按文件时间和默认地点归档：P0003.JPG")))
        << summary.toStdString();
}

TEST_F(BuildEntriesTest, ScanModesFilterByCreationTime)
{
    // Both files date from 2010 by Exif or file time, but the filter looks at their creation time,
    // which is now.
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(QDateTime(QDate(2010, 1, 1), QTime(0, 0))))));
    ASSERT_TRUE(WriteBytes(root.file("V0001.MOV"), "v"));
    SetModified(root.file("V0001.MOV"), QDateTime(QDate(2010, 1, 1), QTime(0, 0)));

    // A minute from now lies after both files were created, so Since makes nothing. With applyMode
    // false, the same time filters nothing and both files are made.
    const QString inAMinute = QDateTime::currentDateTime().addSecs(60).toString("yyyy/MM/dd HH:mm:ss");
    EXPECT_EQ(Scan({ScanMode::Since, inAMinute}).made, 0) << "created before the given time";
    EXPECT_EQ(Scan({ScanMode::All, inAMinute}, false).made, 0 + 2) << "no mode for drops";
}

TEST_F(BuildEntriesTest, TodayAndSinceKeepFilesCopiedToday)
{
    // Shot years ago, but the file was created today: the creation time decides.
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(QDateTime(QDate(2010, 1, 1), QTime(0, 0))))));
    // Today keeps the photo by its creation time. The catalogue is then cleared, so Since can make
    // the same key again.
    EXPECT_EQ(Scan({ScanMode::Today, {}}).made, 1);
    catalogue.Clear();
    EXPECT_EQ(Scan({ScanMode::Since, QDate::currentDate().toString("yyyy/MM/dd")}).made, 1);
}

// An unparsable Since time sets badScanTime, and not even a readable photo is made.
TEST_F(BuildEntriesTest, AnUnparsableTimeEndsTheRunBeforeTheFirstFile)
{
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(kShot))));
    const BuildReport report = Scan({ScanMode::Since, "not a time"});
    EXPECT_TRUE(report.badScanTime);
    EXPECT_EQ(report.made, 0);
    EXPECT_EQ(catalogue.rows().rowCount(), 0);
}

// The scan as the window runs it: batches of entries with how far it has come, and a stop
// between two files. A batch interval of 0 makes every file a batch of its own.
TEST(ScanInBatches, HandsOverEveryEntryAndStopsBetweenFiles)
{
    // Seven files: six videos under sub and one photo at the root.
    TempFolder root;
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(WriteBytes(root.file(QStringLiteral("sub/V000%1.MOV").arg(i)), "v"));
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(kShot))));

    struct Run {
        QStringList names;   // entries handed over, in order
        QList<int> examined; // as each batch reported it
        ScanOutcome outcome;
    };
    // stopAfterBatches of -1 never stops, 0 stops before the scan starts, and n stops while the
    // n-th batch is handed over.
    const auto scan = [&](int stopAfterBatches, const ScanMode& mode = {}) {
        Run run;
        std::stop_source stop;
        if (stopAfterBatches == 0)
            stop.request_stop();
        ScanSteps steps;
        // An interval of 0 ms sends a batch after each file, so examined counts up by one from
        // batch to batch.
        steps.batchEveryMs = 0;
        steps.batch = [&](std::vector<NewEntry> batch, int examined, int) {
            for (const NewEntry& entry : batch)
                run.names << entry.path.section(u'/', -1);
            run.examined << examined;
            if (run.examined.size() == stopAfterBatches)
                stop.request_stop();
        };
        BuildOptions options;
        options.mode = mode;
        options.applyMode = true;
        run.outcome = ScanInBatches({root.dir.path()}, options, stop.get_token(), steps);
        return run;
    };

    // Seven single-file batches come first, then an eighth at the end that reports 7 again.
    const Run whole = scan(-1);
    EXPECT_FALSE(whole.outcome.cancelled);
    EXPECT_EQ(whole.outcome.files, 7);
    EXPECT_EQ(whole.names.size(), 7);
    EXPECT_EQ(whole.examined, QList<int>({1, 2, 3, 4, 5, 6, 7, 7})) << "the last batch comes at the end";

    // The stop is asked for inside the second batch. The scan ends cancelled, and one last batch
    // still reports 2, handing over nothing new.
    const Run stopped = scan(2);
    EXPECT_TRUE(stopped.outcome.cancelled);
    EXPECT_EQ(stopped.names.size(), 2) << "what was read before the stop is handed over, nothing after";
    EXPECT_EQ(stopped.examined, QList<int>({1, 2, 2}));

    // Stopped before starting: no file is counted and no name is handed over.
    const Run never = scan(0);
    EXPECT_TRUE(never.outcome.cancelled);
    EXPECT_EQ(never.outcome.files, 0) << "stopped before the walk";
    EXPECT_TRUE(never.names.isEmpty());

    // A bad Since time ends the scan before any entry is handed over.
    const Run badTime = scan(-1, {ScanMode::Since, "not a time"});
    EXPECT_TRUE(badTime.outcome.badScanTime);
    EXPECT_TRUE(badTime.names.isEmpty());
}

// AddEntry reports whether a row is made. The key is the trimmed name plus the shot time, and case
// counts. Rows wait until Flush, yet a waiting entry already holds its key.
TEST(Catalogue, AFileWhoseKeyIsListedIsNotListedTwiceUntilItsRowIsRemoved)
{
    Catalogue catalogue;
    const auto add = [&](const char* name, const char* time) {
        NewEntry entry;
        entry.path = QStringLiteral("/card/") + QString::fromUtf8(name);
        entry.shotTime = ShotTimeFromText(QString::fromLatin1(time));
        return catalogue.AddEntry(entry, "/card");
    };
    const struct {
        const char* name;
        const char* time;
        bool made;
    } cases[] = {
        {" P0001.JPG", "2017/05/03 14:22:10", true},
        {"P0001.JPG", "2017/05/03 14:22:10", false}, // the key trims the name's leading space
        {"P0001.JPG", "2017/05/03 14:22:11", true},
        {"p0001.jpg", "2017/05/03 14:22:10", true},  // names differ by case on the card
        {"P0002.JPG", "2017/05/03 14:22:10", true},
        {"P0002.JPG", "2017/05/03 14:22:10", false}, // waiting to be shown counts as listed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add(c.name, c.time), c.made) << c.name << " " << c.time;
        // Flushing only here leaves both P0002 adds waiting, so the second is refused while its
        // row is not yet shown.
        if (std::string_view(c.name) == "p0001.jpg")
            catalogue.Flush();
    }
    catalogue.Flush();
    ASSERT_EQ(catalogue.Count(), 4);
    // The row keeps the untrimmed path; only the key is trimmed.
    EXPECT_EQ(catalogue.SourcePath(0), QStringLiteral("/card/ P0001.JPG"));

    // Removing row 0 frees its key, and Clear frees every key.
    catalogue.RemoveEntry(0);
    EXPECT_TRUE(add("P0001.JPG", "2017/05/03 14:22:10")) << "a removed row's file is listed again at the next scan";
    catalogue.Clear();
    EXPECT_TRUE(add("P0002.JPG", "2017/05/03 14:22:10"));
}

// Exit code 0 with one line per entry for a real root. A missing root gives 2, nothing on out and
// one message on err.
TEST(HeadlessScan, PrintsOneLinePerEntryAndRefusesAMissingRoot)
{
    TempFolder root;
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(kShot, 30.1234, 104.5678))));
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    EXPECT_EQ(RunHeadlessScan(root.dir.path(), {}, outStream, errStream), 0);
    const QString size = FileSizeText(PhotoBytes(ShotAt(kShot, 30.1234, 104.5678)).size());
    EXPECT_EQ(out, root.file("P0001.JPG") + "\t图片\t" + size + "\t104.5678,30.1234\t2017/05/03 14:22:10\n");
    EXPECT_TRUE(err.isEmpty());

    out.clear();
    // err was checked empty before, so it now holds only the missing-root message.
    EXPECT_EQ(RunHeadlessScan(root.file("missing"), {}, outStream, errStream), 2);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(err, "(" + root.file("missing") + ")不存在\n");
}

} // namespace

namespace {

// A geocoder that names every position "C D S".
void AnswerEveryPlaceWithCDS(LocalHttpServer& service)
{
    // The query is ignored, so service.Targets() is the only way to tell how many positions were
    // asked for.
    service.Get("/ws/geocoder/v1/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"status":0,"result":{"address_component":{"city":"C","district":"D"},)"
                             R"("formatted_addresses":{"recommend":"S"}}})",
                             "application/json");
    });
}

// "name=place" of every line a scan with places printed, sorted.
QStringList NamesAndPlaces(const QString& out)
{
    // Field 5 of a printed line is the place, present when places are asked for. Only the file
    // name is kept before the "=".
    QStringList places;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        places << line.section(u'\t', 0, 0).section(u'/', -1) + "=" + line.section(u'\t', 5, 5);
    places.sort();
    return places;
}

TEST(HeadlessScan, WithPlacesResolvesEveryRowThroughTheCacheAndTheService)
{
    LocalHttpServer service;
    // The city carries the asked location, so each row shows which position was looked up. P0002
    // showing P0001's location proves it reused the cached answer.
    service.Get("/ws/geocoder/v1/", [](const httplib::Request& request, httplib::Response& response) {
        const std::string location = request.get_param_value("location");
        response.set_content(R"({"status":0,"result":{"address_component":{"city":"C)" + location
                                 + R"(","district":"D"},"formatted_addresses":{"recommend":"S"}}})",
                             "application/json");
    });
    service.Start();
    TempFolder settings;
    // Config.dyi points the geocoder URL at the local service, and the cache Cha.mdb is created in
    // this same settings folder.
    WriteTextFile(settings.file("Config.dyi"), "[GeoServiceUrl]\nGeoServiceUrl=" + service.BaseUrl() + "\n");
    TempFolder root;
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(kShot, 30.1234, 104.5678))));
    // P0002 lies 0.0001 degrees from P0001, inside the same cache cell, so only one request is
    // sent.
    ASSERT_TRUE(WriteBytes(root.file("P0002.JPG"), PhotoBytes(ShotAt(kShot.addSecs(1), 30.1235, 104.5679))));
    // P0003 has no position: no request is made for it, and its row gets the unknown-place text.
    ASSERT_TRUE(WriteBytes(root.file("P0003.JPG"), PhotoBytes(ShotAt(kShot.addSecs(2)))));

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    // Turns places on and names the settings folder.
    EXPECT_EQ(RunHeadlessScan(root.dir.path(), {true, settings.path()}, outStream, errStream), 0);
    const QStringList places = NamesAndPlaces(out);
    EXPECT_EQ(places, QStringList({"P0001.JPG=C30.1234,104.5678 D S", "P0002.JPG=C30.1234,104.5678 D S", "P0003.JPG=未知"}));
    EXPECT_EQ(service.Targets().size(), 1) << "the second photo is in the first one's cell";
    EXPECT_TRUE(QFile::exists(settings.file("Cha.mdb")));
}

TEST(HeadlessScan, OfflineNamesPlacesWithoutTheWebWhenAskedOnTheCommandLineOrInTheSettings)
{
    LocalHttpServer service;
    AnswerEveryPlaceWithCDS(service);
    service.Start();
    TempFolder root;
    ASSERT_TRUE(WriteBytes(root.file("P0001.JPG"), PhotoBytes(ShotAt(kShot, 30.5130, 105.5912))));
    ASSERT_TRUE(WriteBytes(root.file("P0002.JPG"), PhotoBytes(ShotAt(kShot.addSecs(1), -22.9068, -43.1729))));

    // flag true asks for offline on the command line; flag false writes GeoMode=offline into the
    // settings instead. Either way no request reaches the service, and err says the names came
    // from offline data.
    for (const bool flag : {true, false}) {
        TempFolder settings;
        WriteTextFile(settings.file("Config.dyi"), "[GeoServiceUrl]\nGeoServiceUrl=" + service.BaseUrl() + "\n"
                                                       + (flag ? "" : "[GeoMode]\nGeoMode=offline\n"));
        HeadlessScanOptions options;
        options.places = true;
        options.settingsFolder = settings.path();
        options.offline = flag;
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        EXPECT_EQ(RunHeadlessScan(root.dir.path(), options, outStream, errStream), 0);
        const QStringList places = NamesAndPlaces(out);
        // Both names come from the offline data, not from the service's C D S.
        EXPECT_EQ(places, QStringList({"P0001.JPG=遂宁市 船山区 城区", "P0002.JPG=巴西 里约热内卢州 里约热内卢"}));
        EXPECT_EQ(service.Targets().size(), 0);
        EXPECT_EQ(err, "地名来自离线数据（没有街道名）\n");
    }
}

// CityText sets two folder levels. A place typed earlier and saved under a file's key beats the
// geocoder, in the scan and in the export alike.
TEST(HeadlessExport, APlaceTheUserTypedIsTheFilesPlaceInTheScanAndTheExport)
{
    LocalHttpServer service;
    AnswerEveryPlaceWithCDS(service);
    service.Start();
    TempFolder settings;
    WriteTextFile(settings.file("Config.dyi"), "[GeoServiceUrl]\nGeoServiceUrl=" + service.BaseUrl()
                                                   + "\n[CityText]\nCityText=城市/区县\n");
    // Typed in the window earlier, for the first photo.
    ASSERT_EQ(OpenCacheDb(settings.file("Cha.mdb")).outcome, CacheOpenOutcome::Created);
    ASSERT_TRUE(SaveTypedPlace(CatalogueKey("P0001.JPG", "2017/05/03 14:22:10"), "成都市 武侯区"));
    // And for a video when it was dated by its file's time, which its flight log now corrects.
    ASSERT_TRUE(SaveTypedPlace(CatalogueKey("V0001.MP4", "2017/05/04 01:00:00"), "成都市 青羊区"));
    CloseCacheDb();
    TempFolder card;
    ASSERT_TRUE(WriteBytes(card.file("P0001.JPG"), PhotoBytes(ShotAt(kShot, 30.5130, 105.5912))));
    ASSERT_TRUE(WriteBytes(card.file("P0002.JPG"), PhotoBytes(ShotAt(kShot.addSecs(1), 31.0, 104.0))));
    ASSERT_TRUE(WriteBytes(card.file("V0001.MP4"), QByteArray(100, 'v')));
    ASSERT_TRUE(WriteBytes(card.file("V0001.SRT"), FlightLog("GPS(104.0673,30.5239,18)")));
    // Sets the file time that the video's typed place was keyed under.
    SetModified(card.file("V0001.MP4"), QDateTime(QDate(2017, 5, 4), QTime(1, 0, 0)));

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    EXPECT_EQ(RunHeadlessScan(card.dir.path(), {true, settings.path()}, outStream, errStream), 0);
    const QStringList places = NamesAndPlaces(out);
    EXPECT_EQ(places, QStringList({"P0001.JPG=成都市 武侯区", "P0002.JPG=C D S", "V0001.MP4=成都市 青羊区"}));

    TempFolder target;
    HeadlessScanOptions options;
    options.settingsFolder = settings.path();
    EXPECT_EQ(RunHeadlessExport(card.dir.path(), target.dir.path(), options, outStream, errStream), 0) << err.toStdString();
    // JPEG copies as paths relative to the target. P0002 goes under C/D from the service, and
    // P0001 goes under its typed place.
    const QStringList copies = FilesBelow(target.path()).filter(QStringLiteral(".JPG"));
    EXPECT_EQ(copies, QStringList({"C/D/I-20170503142211.JPG", "成都市/武侯区/I-20170503142210.JPG"}));
    // The video's name is its log's time, not its file's.
    EXPECT_EQ(FilesBelow(target.path()).filter(QStringLiteral(".MP4")), QStringList({"成都市/青羊区/V-20170503142210.MP4"}));
    // Only P0002's position reaches the service.
    EXPECT_EQ(service.Targets().size(), 1) << "the typed photo's and video's positions are never asked for";
}

TEST(HeadlessExport, StaysInsideItsFolderWhateverTheGeocoderAnswers)
{
    // Only 85 of these characters are expected to remain: 85 times 3 bytes is 255 bytes.
    const std::string longName = QString(300, QChar(0x957f)).toStdString(); // 长 × 300: 900 bytes
    LocalHttpServer service;
    service.Get("/ws/geocoder/v1/", [&](const httplib::Request& request, httplib::Response& response) {
        // The first photo's position gets names that climb out of the folder or hide it. The
        // second gets a control character, an over-long district, and a street with spaces and a
        // trailing dot.
        const bool first = request.get_param_value("location") == "30.5130,105.5912";
        const std::string city = first ? ".." : "成都市\\u0001";
        const std::string district = first ? ".hidden" : longName;
        const std::string street = first ? "../.." : " 玉林街道. ";
        response.set_content(R"({"status":0,"result":{"address_component":{"city":")" + city + R"(","district":")"
                                 + district + R"("},"formatted_addresses":{"recommend":")" + street + R"("}}})",
                             "application/json");
    });
    service.Start();
    TempFolder settings;
    // Three folder levels, with a three-part default place for pieces that come out empty.
    WriteTextFile(settings.file("Config.dyi"), "[GeoServiceUrl]\nGeoServiceUrl=" + service.BaseUrl()
                                                   + "\n[CityText]\nCityText=城市/区县/街道\n[MorenCity]\nMorenCity=遂宁市/船山区/灵泉街道\n");
    TempFolder card;
    ASSERT_TRUE(WriteBytes(card.file("P0001.JPG"), PhotoBytes(ShotAt(kShot, 30.5130, 105.5912))));
    ASSERT_TRUE(WriteBytes(card.file("P0002.JPG"), PhotoBytes(ShotAt(kShot.addSecs(1), 31.0, 104.0))));
    TempFolder parent;
    // The export goes three levels down, so any climb upward would show when parent is listed.
    const QString out = parent.file("a/b/out");
    ASSERT_TRUE(QDir().mkpath(out));

    QString lines, err;
    QTextStream lineStream(&lines), errStream(&err);
    HeadlessScanOptions options;
    options.settingsFolder = settings.path();
    EXPECT_EQ(RunHeadlessExport(card.dir.path(), out, options, lineStream, errStream), 0) << err.toStdString();
    // The ascmhl record folder is left out. ".." and "../.." are left empty and take the default
    // city and street, and ".hidden" loses its dot. The control character and the spaces and dot
    // around the street are removed, and the district is cut to 85 characters.
    EXPECT_EQ(FilesBelow(parent.path()).filter(QRegularExpression("^(?!a/b/out/ascmhl/)")),
              QStringList({"a/b/out/成都市/" + QString(85, QChar(0x957f)) + "/玉林街道/I-20170503142211.JPG",
                           "a/b/out/遂宁市/hidden/灵泉街道/I-20170503142210.JPG"}))
        << "unsafe pieces become safe names; pieces with nothing left take the default place";
}

} // namespace
