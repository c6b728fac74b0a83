// The telemetry line over each picture and the geotagged frame capture.
#include "TestFiles.h"
#include "metadata/ExifData.h"
#include "preview/FrameTelemetry.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Builds one flight-log entry from its parts. The longitude is stored in GPSLAt and the latitude
// in GPSLNg, and every call below passes them in that order.
videosrt Entry(const QString& time, float distance, const QString& lon, const QString& lat, const QString& place)
{
    videosrt entry;
    entry.Time = time;
    entry.Distance = distance;
    entry.GPSLAt = lon;
    entry.GPSLNg = lat;
    entry.Location = place;
    return entry;
}

// The smallest rectangle holding the picture's near-white pixels.
QRect WhiteArea(const QImage& image)
{
    // Uniting one 1×1 rectangle per bright pixel grows a bounding box. A null QRect united with
    // another gives the other, so a picture with no pixel above gray 200 returns an empty
    // rectangle.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 200)
                area |= QRect(x, y, 1, 1);
    return area;
}

TEST(FrameTelemetry, TheLineNamesTimeDistanceAndPlace)
{
    // The distance is printed with two decimals and an "M", and the coordinates given do not
    // appear in the line at all.
    EXPECT_EQ(TelemetryText(Entry("2016.05.09 13:14:41", 167.86f, "113.9500", "22.5800", "福田路")),
              "TIME:2016.05.09 13:14:41 D:167.86M LOCATION:福田路");
    // A zero distance with empty time and place still keeps its " D:" field, preceded by a space.
    EXPECT_TRUE(TelemetryText(Entry("2016.05.09 13:14:41", 0, "", "", "")).contains(" D:0.00M"));
    const QFont font = TelemetryFont();
    EXPECT_EQ(font.pointSize(), 33);
    EXPECT_TRUE(font.bold());
}

TEST(FrameTelemetry, TheLineIsDrawnAtTheTopForTheSecondOfThePicture)
{
    SrtTable table;
    table.Store(1, Entry("2016.05.09 13:14:41", 12.5f, "113.9500", "22.5800", "X"));
    QImage picture(960, 540, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // Timestamps are in microseconds. The change from second 0 to second 1 falls between 0.994 s
    // and 0.996 s, so the first call finds no entry for second 0, returns false and leaves the
    // picture black.
    EXPECT_FALSE(DrawTelemetry(picture, table, 994000)); // 0.994 s is second 0
    EXPECT_TRUE(WhiteArea(picture).isEmpty());
    EXPECT_TRUE(DrawTelemetry(picture, table, 996000)); // 0.996 s is second 1
    const QRect line = WhiteArea(picture);
    ASSERT_FALSE(line.isEmpty());
    // The line must lie in the band 10 to 70 px from the top of the 540 px picture.
    EXPECT_GE(line.top(), 10);
    EXPECT_LT(line.bottom(), 70);
    // Centred: as much dark margin left as right of the text.
    EXPECT_NEAR(line.left(), picture.width() - 1 - line.right(), 8);
}

TEST(FrameTelemetry, APictureNarrowerThanTheLineGetsAllOfItInASmallerFont)
{
    SrtTable table;
    table.Store(1, Entry("2016.05.09 13:14:41", 167.86f, "113.9500", "22.5800", "灵泉街道"));
    QImage wide(1920, 1080, QImage::Format_RGB32);
    wide.fill(Qt::black);
    // The 1920 px drawing is the reference: its white area is the height of one full-size line.
    ASSERT_TRUE(DrawTelemetry(wide, table, 1000000));
    const QRect full = WhiteArea(wide);
    for (const int width : {640, 360}) {
        // Heights keep 16:9 with integer division, e.g. 360 * 9 / 16 = 202.
        QImage narrow(width, width * 9 / 16, QImage::Format_RGB32);
        narrow.fill(Qt::black);
        ASSERT_TRUE(DrawTelemetry(narrow, table, 1000000));
        const QRect line = WhiteArea(narrow);
        // A 2 px margin on both sides means no letter was clipped at either edge.
        EXPECT_GE(line.left(), 2) << width << ": not cut at the left";
        EXPECT_LE(line.right(), width - 3) << width << ": not cut at the right";
        // Under twice the full height allows one shrunk line or two lines each smaller than full
        // size. A full-size wrap onto two lines would fail.
        EXPECT_LT(line.height(), 2 * full.height()) << width << ": one line, or two smaller ones";
        EXPECT_GE(line.top(), 10) << width;
    }
}

TEST(FrameTelemetry, TheLineHasADarkOutlineSoItReadsOnABrightSky)
{
    SrtTable table;
    table.Store(1, Entry("2017.08.05 14:11:51", 149.025f, "104.0610", "30.5010", "成都市 双流区"));
    QImage sky(1280, 720, QImage::Format_RGB32);
    // On a white background only an outline can produce dark pixels.
    sky.fill(Qt::white);
    ASSERT_TRUE(DrawTelemetry(sky, table, 1000000));
    int dark = 0;
    // Counts pixels darker than gray 80 in the top 80 rows, where the line is drawn. More than 500
    // of them shows an outline is present.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < sky.width(); ++x)
            dark += qGray(sky.pixel(x, y)) < 80 ? 1 : 0;
    EXPECT_GT(dark, 500) << "the white letters are edged in black";
}

TEST(FrameTelemetry, LettersDrawnInGroupsLookAsDrawnWhole)
{
    // The line is outlined group by group: a letter's hole must stay with its outline (drawn
    // apart, the hole would be filled white), and groups must lie apart so that their dark
    // edges do not overlap.
    const qreal gap = 6;
    // The texts mix CJK, digits and letters with holes such as 0, 8, O and B, and symbols with
    // nested holes.
    for (const QString& text : {QStringLiteral("TIME:2024.05.18 09:30:14 D:12.26M LOCATION:附近无城镇"),
                                QStringLiteral("LOCATION:OBOE 0800 回国 日本 邮局"), QStringLiteral("@%&8")}) {
        QPainterPath path;
        path.addText(QPointF(10, 50), TelemetryFont(), text);
        const std::vector<QPainterPath> groups = OutlineGroupsApart(path, gap);
        // More than two groups shows the path really is split rather than returned whole.
        EXPECT_GT(groups.size(), 2u) << text.toStdString();
        QImage whole(1400, 80, QImage::Format_RGB32);
        whole.fill(Qt::black);
        // QImage copies share their data until written, so filling whole afterwards leaves grouped
        // black.
        QImage grouped = whole;
        QPainter(&whole).fillPath(path, Qt::white);
        {
            // The painter lives in its own scope so it is destroyed, ending its painting, before
            // grouped is compared.
            QPainter painter(&grouped);
            for (const QPainterPath& group : groups)
                painter.fillPath(group, Qt::white);
        }
        // Pixel-for-pixel equality: filling each group with its own fill rule must give exactly
        // what filling the whole path gives.
        EXPECT_TRUE(grouped == whole) << text.toStdString() << ": drawn in groups, some pixels differ (a hole filled?)";
        // Every pair is checked. One group's control-point box, grown by the gap, must not touch
        // the other's box.
        for (size_t a = 0; a < groups.size(); ++a)
            for (size_t b = a + 1; b < groups.size(); ++b)
                EXPECT_FALSE(groups[a].controlPointRect().adjusted(-gap, -gap, gap, gap).intersects(groups[b].controlPointRect()))
                    << text.toStdString() << ": groups " << a << " and " << b << " are within the gap";
    }
}

TEST(FrameTelemetry, TheWindowsKeptLinesFollowTheSecondAndTheWidth)
{
    // The window blends a line kept from an earlier picture: each picture must still get the
    // line of its own second at its own width, as drawn from scratch.
    SrtTable table;
    table.Store(1, Entry("2017.08.05 14:11:51", 149.025f, "104.0610", "30.5010", "成都市 双流区"));
    table.Store(2, Entry("2017.08.05 14:11:52", 150.5f, "104.0611", "30.5011", "成都市 双流区"));
    table.Store(3, Entry("2017.08.05 14:11:53", 150.5f, "104.0611", "30.5011", "成都市 武侯区 天府大道北段"));
    // One overlay is reused for every picture, so whatever it keeps from earlier pictures is
    // exercised.
    TelemetryOverlay overlay;
    const struct {
        int width;
        int64_t pts;
    } pictures[] = {{960, 1000000}, {960, 1500000}, {960, 2000000}, {1920, 2000000}, {960, 2100000},
                    {360, 3000000}, {1920, 3000000}, {640, 1000000}, {960, 3000000}, {960, 1000000}};
    for (const auto& shown : pictures) {
        QImage drawn(shown.width, shown.width * 9 / 16, QImage::Format_RGB32);
        // A mid blue fill makes both the white letters and their dark edge differ from the
        // background.
        drawn.fill(QColor(90, 140, 200));
        QImage expected = drawn;
        ASSERT_TRUE(DrawTelemetry(expected, table, shown.pts));
        ASSERT_TRUE(overlay.Draw(drawn, table, shown.pts));
        EXPECT_TRUE(drawn == expected) << shown.width << " px at " << shown.pts << " us";
    }
    QImage before(960, 540, QImage::Format_RGB32);
    before.fill(Qt::black);
    QImage unlogged = before;
    // Second 5 has no entry, so even after lines have been kept the overlay returns false and
    // leaves the picture untouched.
    EXPECT_FALSE(overlay.Draw(unlogged, table, 5000000)) << "no entry for second 5";
    EXPECT_EQ(unlogged, before);
}

TEST(FrameTelemetry, CapturesAreNamedAfterTheRecordingTime)
{
    const auto recorded = RecordingTime("2016.05.09 13:14:41");
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(CaptureFileName(*recorded), "I-20160509131441.JPG");
    // Single-digit month, day and hour are accepted and zero-padded in the file name.
    EXPECT_EQ(CaptureFileName(*RecordingTime("2016.5.9 3:04:05")), "I-20160509030405.JPG");
    EXPECT_FALSE(RecordingTime("").has_value());
    EXPECT_FALSE(RecordingTime("not a date").has_value());

    SrtTable table;
    TempFolder folder;
    // An empty table and no start time leave nothing to date the capture, so no plan is made.
    EXPECT_FALSE(PlanCapture(table, 0, folder.path()).has_value()); // no flight log, no start
    // Without a log the video's start plus the second played dates the picture, unplaced.
    const QDateTime start = *RecordingTime("2016.05.09 23:59:58");
    // The table has no entry for second 3. 23:59:58 plus the 3 whole seconds in 3.5 s gives
    // 00:00:01 of the next day.
    const auto unlogged = PlanCapture(table, 3500000, folder.path(), start);
    ASSERT_TRUE(unlogged.has_value());
    EXPECT_EQ(unlogged->path, folder.file("I-20160510000001.JPG")) << "into the next day";
    EXPECT_FALSE(unlogged->Placed());
    table.Store(0, Entry("", 0, "1", "2", "X"));
    // The entry at second 0 has coordinates but an empty time, and with no start time there is
    // still no date.
    EXPECT_FALSE(PlanCapture(table, 0, folder.path()).has_value()); // no date in the entry
    const auto undated = PlanCapture(table, 0, folder.path(), start);
    ASSERT_TRUE(undated.has_value());
    // The date comes from start plus second 0, and the position from the entry.
    EXPECT_EQ(undated->path, folder.file("I-20160509235958.JPG"));
    EXPECT_TRUE(undated->Placed()) << "the entry's position is kept";
    table.Store(1, Entry("2016.05.09 13:14:41", 0, "1", "2", "X"));
    // 1.2 s falls in second 1, whose entry's time names the file, so no start time is needed.
    const auto plan = PlanCapture(table, 1200000, folder.path());
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->path, folder.file("I-20160509131441.JPG"));
    // The offset is not taken from the longitude alone. London at −0.13° below is expected at +1
    // h, summer time on that date, not 0.
    EXPECT_EQ(CaptureUtcOffset(*plan), 0) << "at sea off Africa: the nautical zone of longitude 1";

    // The drone's clock kept the local time of where it flew.
    table.Store(2, Entry("2016.05.09 13:14:41", 0, "113.9500", "22.5800", "X"));
    EXPECT_EQ(CaptureUtcOffset(*PlanCapture(table, 2200000, folder.path())), 8 * 3600) << "Shenzhen";
    table.Store(3, Entry("2016.05.09 13:14:41", 0, "-0.1276", "51.5072", "X"));
    EXPECT_EQ(CaptureUtcOffset(*PlanCapture(table, 3200000, folder.path())), 3600) << "London in summer time";
}

TEST(FrameTelemetry, ACaptureWithItsOffsetRecordsTheZoneAndTheGpsTimeInUtc)
{
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    TempFolder folder;
    const QString path = folder.file("I-20160509011441.JPG");
    // 01:14 in Shenzhen is the evening before in UTC: the GPS date is the day before.
    ASSERT_TRUE(SaveFrameJpeg(picture, path, "113.9500", *RecordingTime("2016.05.09 01:14:41"), "22.5800", 8 * 3600));
    QProcess exiftool;
    // -s3 prints only the values, one per line, in the order the tags are asked for.
    exiftool.start("exiftool", {"-s3", "-OffsetTimeOriginal", "-OffsetTimeDigitized", "-GPSDateStamp", "-GPSTimeStamp",
                                "-DateTimeOriginal", path});
    // If exiftool cannot be started, waitForFinished returns false and the test fails here.
    ASSERT_TRUE(exiftool.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({"+08:00", "+08:00", "2016:05:08", "17:14:41", "2016:05:09 01:14:41"}))
        << exiftool.readAllStandardError().toStdString();
}

TEST(FrameTelemetry, ACaptureCarriesItsTimeAndPositionForOurReaderAndExiftool)
{
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(0x20, 0x60, 0xC0));
    TempFolder folder;
    const struct {
        const char* lon;
        const char* lat;
        const char* latRef;
        const char* lonRef;
    } cases[] = {
        {"113.9500", "22.5800", "N", "E"},
        {"-70.6483", "-33.4569", "S", "W"},
        {"104.9999", "30.999999", "N", "E"}, // 59.9964 s rounds to a whole minute: it carries
    };
    // Degrees from the three rationals of a coordinate as read back.
    const auto degrees = [](const TExifData& exif, bool latitude) {
        double value = 0;
        // Folds the rationals from seconds upward: value becomes s, then s/60 + m, then (s/60 +
        // m)/60 + d.
        for (int i = 2; i >= 0; --i) {
            const TTiffLongWordFraction part = latitude ? exif.GPSLatitude(i) : exif.GPSLongitude(i);
            value = value / 60.0 + part.Quotient();
        }
        return value;
    };
    for (const auto& c : cases) {
        // The file name differs per case, so no capture here hits the "-N" renaming.
        const QString path = folder.file(QStringLiteral("I-%1-%2.JPG").arg(c.latRef, c.lon));
        ASSERT_TRUE(SaveFrameJpeg(picture, path, c.lon, *RecordingTime("2016.05.09 13:14:41"), c.lat));
        const QByteArray bytes = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        EXPECT_TRUE(bytes.contains(QByteArray("\xFF\xC0", 2))); // baseline, not progressive
        TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(path).ok);
        EXPECT_EQ(exif.DateTimeDigitized().AsString(), "2016/5/9 13:14:41");
        // A seconds numerator under 6000 over 100 keeps seconds below 60.00 after rounding. The
        // minutes numerator must likewise stay under 60.
        EXPECT_EQ(exif.GPSLatitude(2).Denominator, 100u) << "seconds to 1/100";
        EXPECT_LT(exif.GPSLatitude(2).Numerator, 6000u);
        EXPECT_LT(exif.GPSLongitude(1).Numerator, 60u);
        // The rationals hold only magnitudes and the hemisphere is in the Ref letter, hence fabs
        // here and the Ref checks next.
        EXPECT_NEAR(degrees(exif, true), std::fabs(QString(c.lat).toDouble()), 1e-5) << c.lat;
        EXPECT_NEAR(degrees(exif, false), std::fabs(QString(c.lon).toDouble()), 1e-5) << c.lon;
        EXPECT_EQ(exif.GPSLatitudeRef(), c.latRef[0]);
        EXPECT_EQ(exif.GPSLongitudeRef(), c.lonRef[0]);

        QProcess exiftool;
        // -n makes exiftool print plain signed decimal degrees, combining each coordinate with its
        // Ref tag.
        exiftool.start("exiftool", {"-s3", "-n", "-DateTimeOriginal", "-CreateDate", "-GPSLatitude", "-GPSLongitude", path});
        ASSERT_TRUE(exiftool.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Fewer than four values means one of the tags was not written.
        ASSERT_EQ(lines.size(), 4) << exiftool.readAllStandardError().toStdString();
        EXPECT_EQ(lines[0], "2016:05:09 13:14:41") << "DateTimeOriginal";
        EXPECT_EQ(lines[1], "2016:05:09 13:14:41") << "CreateDate";
        EXPECT_NEAR(lines[2].toDouble(), QString(c.lat).toDouble(), 1e-5) << "signed by its hemisphere";
        EXPECT_NEAR(lines[3].toDouble(), QString(c.lon).toDouble(), 1e-5);
    }
}

// Two captures of one second, or a capture named like a photo already exported to that folder,
// never replace what is there: they take the next "-N" name, as an export does.
TEST(FrameTelemetry, ACaptureNeverReplacesAFile)
{
    TempFolder folder;
    const QString path = folder.file("I-20160509131441.JPG");
    WriteTextFile(path, "an exported photo");
    QImage picture(32, 18, QImage::Format_RGB32);
    const QDateTime recorded = *RecordingTime("2016.05.09 13:14:41");
    QStringList written;
    for (const QColor color : {Qt::red, Qt::blue}) {
        picture.fill(color);
        QString savedAs;
        // Empty longitude and latitude, no offset and no error string. savedAs receives the path
        // actually written.
        ASSERT_TRUE(SaveFrameJpeg(picture, path, "", recorded, "", std::nullopt, nullptr, &savedAs));
        written << QFileInfo(savedAs).fileName();
        const QColor read = QImage(savedAs).pixelColor(16, 9);
        // JPEG is lossy, so red and blue together may differ from the fill by up to 16.
        EXPECT_LE(std::abs(read.red() - color.red()) + std::abs(read.blue() - color.blue()), 16)
            << "each file holds its own picture";
    }
    EXPECT_EQ(written, QStringList({"I-20160509131441-1.JPG", "I-20160509131441-2.JPG"}));
    // The exported photo keeps its content after both captures.
    EXPECT_EQ(ReadTextFile(path), "an exported photo");
    // QDir::Hidden is included so a hidden temporary file would be counted. Only the photo and the
    // two captures may remain.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no hidden copy left";
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromGraphic(folder.file("I-20160509131441-1.JPG")).ok);
    EXPECT_EQ(exif.DateTimeDigitized().AsString(), "2016/5/9 13:14:41");
    // Empty coordinates leave no latitude Ref and a zero denominator, so no GPS position is
    // written.
    EXPECT_EQ(exif.GPSLatitudeRef(), 0) << "no position given, none written";
    EXPECT_EQ(exif.GPSLatitude(0).Denominator, 0u);
}

TEST(FrameTelemetry, AnUnwritableFolderWritesNothing)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QString error;
    // A missing folder makes the save fail and fills the error text.
    EXPECT_FALSE(SaveFrameJpeg(picture, "/nonexistent-folder/I-1.JPG", "1", QDateTime::currentDateTime(), "2", std::nullopt, &error));
    EXPECT_FALSE(error.isEmpty());
    // A null QImage fails even when the target folder is writable.
    EXPECT_FALSE(SaveFrameJpeg(QImage(), QDir::temp().filePath("orvek-none.jpg"), "1", QDateTime::currentDateTime(), "2"));
}

} // namespace
