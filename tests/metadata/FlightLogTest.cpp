// The flight log beside a video: finding it, the position the scan lists, the six-line
// layout's bracket field, and the reading of logs given as bytes.
#include "metadata/FlightLog.h"
#include "metadata/FlightLogLayouts.h"

#include "BracketedFlightLogs.h"
#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// A flight log whose first entry is at position (longitude, latitude).
QByteArray FlightLog(const char* positionLine)
{
    // Six-line entries with CRLF endings: index, times, a HOME line with the date, the given
    // position line as the fourth line, a camera line, then a blank line and entry 2's index.
    return QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\nHOME(104.0000,30.0000) 2017.05.03 14:22:10\r\n")
        + positionLine + "\r\nISO:100 Shutter:60 EV: Fnum:2.2\r\n\r\n2\r\n";
}

TEST(ReadSrtPosition, TakesTheFirstTwoValuesInTheFourthLinesParentheses)
{
    TempFolder folder;
    // The expectations show the rule. After a "(" that is not the first character, the first two
    // comma-separated values up to ")" are taken. A missing ")" gives ",", and a fourth line that
    // is missing or has no usable bracket gives the default 0.0000,0.0000.
    const std::pair<QByteArray, const char*> cases[] = {
        {FlightLog("GPS(104.5678,30.1234,18) BAROMETER:1.9"), "104.5678,30.1234"},
        {FlightLog("  GPS(-70.6483,-33.8568,18)  "), "-70.6483,-33.8568"},
        {FlightLog("GPS(104.5678)"), "104.5678,"},
        {FlightLog("GPS(104.5,30.1"), ","},           // no ")" after the "("
        {FlightLog("(104.5,30.1)"), "0.0000,0.0000"}, // "(" as the first character
        {FlightLog("no position here"), "0.0000,0.0000"},
        {"1\n00:00:00,000 --> 00:00:01,000\nGPS(1,2)\n", "0.0000,0.0000"}, // only three lines
        {"1\r00:00\rHOME\rGPS(5.5,6.6,7)", "5.5,6.6"},                     // CR line ends, no final break
        {"", "0.0000,0.0000"},
    };
    int n = 0;
    for (const auto& [content, position] : cases) {
        const QString path = folder.file(QStringLiteral("%1.SRT").arg(++n));
        ASSERT_TRUE(WriteBytes(path, content));
        EXPECT_EQ(ReadSrtPosition(path), QString::fromLatin1(position)) << content.toStdString();
    }
    // A byte-order mark selects UTF-16.
    const QString utf16Path = folder.file("utf16.SRT");
    // utf16() gives code units in host order, and FF FE marks little-endian, so these bytes match
    // the mark on a little-endian host.
    const QString text = QString::fromLatin1(FlightLog("GPS(104.1,30.2,18)"));
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(WriteBytes(utf16Path, utf16));
    EXPECT_EQ(ReadSrtPosition(utf16Path), QStringLiteral("104.1,30.2"));
    // An unreadable file gives the same default as a log with no position.
    EXPECT_EQ(ReadSrtPosition(folder.file("missing.SRT")), QStringLiteral("0.0000,0.0000"));
}

TEST(ReadSrtPosition, NewerLayoutsGiveTheFirstValidPositionToFourDecimals)
{
    TempFolder folder;
    BracketedLogShape unfixedFirst;
    unfixedFirst.unfixedEntries = 3;
    BracketedLogShape longUnfixed; // the fix comes some hundred kilobytes into the file
    longUnfixed.unfixedEntries = 800;
    longUnfixed.entries = 2;
    SixLineShape unfixedSixLine;
    // Entries in the range 0 to 4 are written without a fix, so the expected position comes from a
    // later entry.
    unfixedSixLine.unfixedFrom = 0;
    unfixedSixLine.unfixedTo = 4;
    BracketedLogShape neverFixed;
    // With zero fixed entries after 50 unfixed ones, only the default can be expected.
    neverFixed.unfixedEntries = 50;
    neverFixed.entries = 0;
    // Newer layouts round to four decimals, so 104.12346 is expected as 104.1235. A six-line log
    // whose only position is zero passes its own text through unrounded, as 0.000000,0.000000.
    const std::pair<QString, const char*> cases[] = {
        {BracketedFlightLog(), "105.5912,30.5130"},
        {BracketedFlightLog(unfixedFirst), "105.5912,30.5130"},
        {BracketedFlightLog(longUnfixed), "105.5912,30.5130"},
        {BracketedFlightLog(neverFixed), "0.0000,0.0000"},
        // Without time lines: the first fix of the bracketed entries.
        {UntimedBracketedLog(3, [](int n) { return n; }), "113.9432,22.5432"},
        // A six-line log whose first entries have no fix.
        {SixLineLog(unfixedSixLine), "113.9489,22.5797"},
        // Latitude first: the fourth line's pair would be read back to front.
        {"1\n00:00:00,000 --> 00:00:01,000\n2019.08.14 10:22:31\nGPS(-33.8568,-70.6483,301M)\n\n"
         "2\n00:00:01,000 --> 00:00:02,000\n2019.08.14 10:22:32\nGPS(-33.8569,-70.6484,301M)\n",
         "-70.6483,-33.8568"},
        {"1\n00:00:00,000 --> 00:00:01,000\nF/2.8, SS 500, ISO 100, GPS (8.6517, 49.8716, 19), D 24.5m, H 10.0m\n\n",
         "8.6517,49.8716"},
        // The six-line layout's first entry without a fix, its second with one.
        {QString::fromLatin1(FlightLog("GPS(0.000000,0.000000,0)")
                             + "00:00:01,000 --> 00:00:02,000\r\nHOME(104.0000,30.0000) 2017.05.03 14:22:11\r\n"
                               "GPS(104.12346,30.54321,18)\r\n"),
         "104.1235,30.5432"},
        {QString::fromLatin1(FlightLog("GPS(0.000000,0.000000,0)")), "0.000000,0.000000"},
    };
    int n = 0;
    for (const auto& [content, position] : cases) {
        const QString path = folder.file(QStringLiteral("%1.SRT").arg(++n));
        WriteTextFile(path, content);
        // left(200) keeps failure output short for the 800-entry log.
        EXPECT_EQ(ReadSrtPosition(path), QString::fromLatin1(position)) << content.left(200).toStdString();
    }
}

TEST(FlightLogStart, IsTheDronesClockAtTheFirstDatedEntryLessItsPlaySecond)
{
    // Builds the expected start in UTC on the one day the logs use.
    const auto at = [](int hour, int minute, int second) {
        return std::optional(QDateTime(QDate(2017, 8, 5), QTime(hour, minute, second), Qt::UTC));
    };
    SixLineShape unpadded;
    unpadded.paddedDates = false;
    BracketedLogShape bracketed;
    bracketed.start = QDateTime(QDate(2017, 8, 5), QTime(23, 59, 59));
    QString longUndated; // a dateless log of some hundred kilobytes: no date is looked for past its start
    // 3000 one-second entries, each with a GPS line and no date, make the long undated log.
    for (int n = 0; n < 3000; ++n)
        longUndated += QStringLiteral("%1\n%2 --> %3\nGPS(104.1,30.2,18) BAROMETER:1.0\n\n")
                           .arg(n + 1)
                           .arg(SubtitleTime(n * 1000LL), SubtitleTime(n * 1000LL + 1000));
    // The start is the first date found less that entry's play second. In the undated-first case,
    // entry 2 at 00:00:01 shows 14:11:52, giving 14:11:51.
    const struct {
        const char* what;
        QString log;
        std::optional<QDateTime> start;
    } cases[] = {
        {"six-line", SixLineLog(), at(14, 11, 51)},
        {"six-line, dates not padded", SixLineLog(unpadded), at(14, 11, 51)},
        {"newer layout, milliseconds dropped", BracketedFlightLog(bracketed), at(23, 59, 59)},
        {"without time lines", UntimedBracketedLog(3, [](int n) { return n; }), at(14, 11, 51)},
        {"first entry undated: the second's date less one second",
         "1\n00:00:00,000 --> 00:00:01,000\nHOME(104.0,30.0) \nGPS(104.1,30.2,18)\nISO:100\n\n"
         "2\n00:00:01,000 --> 00:00:02,000\nHOME(104.0,30.0) 2017.08.05 14:11:52\nGPS(104.1,30.2,18)\nISO:100\n\n",
         at(14, 11, 51)},
        {"no date anywhere", "1\n00:00:00,000 --> 00:00:01,000\nGPS(104.1,30.2,18)\n\n", std::nullopt},
        {"an impossible date", "1\n00:00:00,000 --> 00:00:01,000\nHOME(104.0,30.0) 2017.02.30 14:11:51\n\n", std::nullopt},
        {"a long dateless log", longUndated, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each log is given as an open read-only QBuffer over its UTF-8 bytes.
        QByteArray bytes = c.log.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(FlightLogStart(buffer), c.start) << c.what;
    }
}

TEST(SrtCompanion, FoundWhateverTheCaseOfItsExtension)
{
    TempFolder folder;
    // D.mov has no log. E.mov has only e.SRT, whose base name differs in case.
    for (const char* file : {"A.mov", "A.SRT", "B.MP4", "B.srt", "C.mp4", "C.Srt", "D.mov", "E.mov", "e.SRT"})
        ASSERT_TRUE(WriteBytes(folder.file(file), "x"));
    EXPECT_EQ(SrtCompanion(folder.file("A.mov")), folder.file("A.SRT"));
    EXPECT_EQ(SrtCompanion(folder.file("B.MP4")), folder.file("B.srt"));
    EXPECT_EQ(SrtCompanion(folder.file("C.mp4")), folder.file("C.Srt"));
    EXPECT_EQ(SrtCompanion(folder.file("D.mov")), QString());
    EXPECT_EQ(SrtCompanion(folder.file("E.mov")), QString()) << "the name itself keeps its case";
}

TEST(FlightLogBracketField, PairAndTextAfter)
{
    struct Case {
        const char* line;
        const char* pair;
        const char* after;
    };
    // Worth noting in the expectations: empty fields are skipped (,,1,,2,3 gives 1,2), a single
    // value keeps its comma (1 gives "1,"), inner spaces are kept, a quoted value holding a comma
    // counts as one field, and After is the trimmed text after the first ")".
    const Case cases[] = {
        {"GPS(113.95,22.58,16) BAROMETER:1.9", "113.95,22.58", "BAROMETER:1.9"},
        {"HOME(113.9484,22.5797)  2016.05.09 13:14:41 \t", "113.9484,22.5797", "2016.05.09 13:14:41"},
        {"X(1) t", "1,", "t"},
        {"X(,,1,,2,3)", "1,2", ""},
        {" ( 1 , 2 )b", " 1 , 2 ", "b"},
        {"X('1,2',3)z", "'1,2',3", "z"},
        {"X(1,2", ",", ""},         // no ")"
        {"X)a(1,2)", ",", "a(1,2)"}, // ")" before "("
        {"(1,2) x", "", ""},         // "(" as first character
        {"no brackets", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(ParseBracketField(line, BracketPart::Pair), QString::fromUtf8(c.pair)) << c.line;
        EXPECT_EQ(ParseBracketField(line, BracketPart::After), QString::fromUtf8(c.after)) << c.line;
    }
}

TEST(FlightLogSrtPath, ExtensionReplacedByUpperCaseSrtOrAnotherCaseFound)
{
    TempFolder folder;
    // mkpath creates dir.x first, so the nested G.srt can be written.
    for (const char* name : {"A.SRT", "B.srt", "C.SrT", "D.SRT", "D.srt", "E.F.SRT", "dir.x/G.srt"}) {
        QDir().mkpath(QFileInfo(folder.file(name)).path());
        WriteTextFile(folder.file(name), {});
    }
    // Without an existing log, the upper-case .SRT path is returned. An existing file in another
    // case is returned instead. Only the last extension is replaced (E.F.mp4 gives E.F.SRT), and a
    // dot in a directory name is not taken for one (dir.x/G gives dir.x/G.srt).
    const std::pair<const char*, const char*> cases[] = {
        {"A.mp4", "A.SRT"},   {"B.MOV", "B.srt"},           {"C.mov", "C.SrT"},
        {"D.mp4", "D.SRT"},   {"E.F.mp4", "E.F.SRT"},       {"dir.x/G.mp4", "dir.x/G.srt"},
        {"dir.x/G", "dir.x/G.srt"},
        {"H.mp4", "H.SRT"},   {"noext", "noext.SRT"},       {"dir.x/H", "dir.x/H.SRT"}, // none there
        {"a.mp4", "a.SRT"},                                 // the name keeps its case
    };
    for (const auto& [video, srt] : cases)
        EXPECT_EQ(SrtPathFor(folder.file(video)), folder.file(srt)) << video;
}

TEST(FlightLogPosition, ALogInMemoryReadsAsTheSameLogOnDisk)
{
    TempFolder folder;
    // A six-line log, a bracketed log and an empty one go both to disk and into a QBuffer, and the
    // two readings must agree.
    for (const QByteArray& log : {FlightLog("GPS(104.5678,30.1234,18)"), BracketedFlightLog().toUtf8(), QByteArray()}) {
        WriteBytes(folder.file("log.SRT"), log);
        QBuffer buffer;
        buffer.setData(log);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(FlightLogPosition(buffer), ReadSrtPosition(folder.file("log.SRT")));
    }
}

// A ".SRT" past a limit is damaged: it is read up to the line that is too long (a log of one
// endless line is refused once the line passes its limit), and a file too large not at all.
TEST(ReadFlightLogFile, ALogPastItsLimitsIsReadUpToTheDamageWhichItNames)
{
    // longest is exactly the most a line may hold, and tooLong is one byte over that.
    const QByteArray longest(kMaxFlightLogLineBytes, 'x');
    const QByteArray tooLong = longest + 'x';
    // The damage message names the line by its number, counted from 1.
    const auto lineTooLong = [](int line) { return QStringLiteral("文件已损坏：飞行记录第 %1 行超过 64 KiB").arg(line); };
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 maxBytes;
        QByteArray text;
        QString problem;
    } cases[] = {
        {"the longest line", "1\r\n" + longest + "\r\n2", -1, "1\r\n" + longest + "\r\n2", {}},
        {"the longest line last", "1\n" + longest, -1, "1\n" + longest, {}},
        {"CR LF", "1\r\n2\r\n" + tooLong + "\r\n3\r\n", -1, "1\r\n2\r\n", lineTooLong(3)},
        {"LF, a blank line", "1\n\n" + tooLong, -1, "1\n\n", lineTooLong(3)},
        {"CR", "1\r2\r\r" + tooLong + "\n", -1, "1\r2\r\r", lineTooLong(4)},
        {"the first line, a part read", tooLong + tooLong, 100 * 1024, "", lineTooLong(1)},
        {"a part that ends before it", "1\n\n2\n\n" + tooLong, 6, "1\n\n2\n", {}},
    };
    for (const auto& c : cases) {
        QBuffer file;
        file.setData(c.bytes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const VideoFlightLog read = ReadFlightLogFile(file, c.maxBytes);
        EXPECT_EQ(read.text, c.text) << c.what;
        EXPECT_EQ(read.problem, c.problem) << c.what;
    }

    // Too large: refused by its size, not a byte of it read. A ".SRT" beside a video is named
    // when the video's log is said to be damaged.
    TempFolder folder;
    QFile large(folder.file("V.SRT"));
    // resize makes the file one byte past the limit without writing its contents.
    ASSERT_TRUE(large.open(QIODevice::ReadWrite) && large.resize(kMaxFlightLogBytes + 1)); // sparse
    const qint64 before = BytesReadSoFar();
    const VideoFlightLog read = ReadFlightLogFile(large);
    // The size alone decides, so fewer than 1024 bytes may be counted as read.
    EXPECT_LT(BytesReadSoFar() - before, 1024) << "only /proc/self/io itself";
    EXPECT_EQ(read.problem, QStringLiteral("文件已损坏：飞行记录超过 128 MiB"));
    EXPECT_TRUE(read.text.isEmpty());
    ASSERT_TRUE(WriteBytes(folder.file("V.MP4"), ""));
    // The log is found as V.SRT beside V.MP4, and its name is appended to the damage message.
    const VideoFlightLog ofVideo = ReadVideoFlightLog(folder.file("V.MP4"), 1024);
    EXPECT_EQ(ofVideo.from, FlightLogSource::Companion);
    EXPECT_EQ(ofVideo.problem, QStringLiteral("文件已损坏：飞行记录超过 128 MiB（V.SRT）"));
}

} // namespace
