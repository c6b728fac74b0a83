// The map of a scanned card without a screen: a pin per placed photo, a flight per video with a
// log, what a click finds, where the drone is at a second, and the command that draws a card's
// map into a PNG.
#include "map/CardMap.h"
#include "map/MapCommand.h"
#include "map/MapPainter.h"
#include "map/TrackExport.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CommandLineRuns.h"
#include "metadata/FlightTrack.h"
#include "services/OfflineGeocoder.h"

#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// A card: two placed photos in Shenzhen, one without a position, a video with its log beside it
// (flying east from 113.9484, 22.5797 for 20 s, 0.002° a second) and one without a log.
class ScannedCard : public ::testing::Test {
protected:
    // Five files are written and scanned, yet the catalogue must hold exactly 5 entries. So the
    // .SRT log beside V0001.MP4 is not itself an entry, and the empty video files are still
    // listed.
    void SetUp() override
    {
        ASSERT_TRUE(WriteBytes(card.file("DCIM/P0001.JPG"), PlacedPhotoBytes(22.5400, 113.9300)));
        ASSERT_TRUE(WriteBytes(card.file("DCIM/P0002.JPG"), PlacedPhotoBytes(22.5500, 113.9600)));
        ASSERT_TRUE(WriteBytes(card.file("DCIM/P0003.JPG"), PhotoBytes(std::nullopt)));
        ASSERT_TRUE(WriteBytes(card.file("DCIM/V0001.MP4"), QByteArray()));
        SixLineShape flight;
        flight.stepDegrees = 0.002;
        ASSERT_TRUE(WriteBytes(card.file("DCIM/V0001.SRT"), SixLineLog(flight).toUtf8()));
        ASSERT_TRUE(WriteBytes(card.file("DCIM/V0002.MP4"), QByteArray()));
        ScanInto(catalogue, card.path());
        ASSERT_EQ(catalogue.Count(), 5);
    }
    // A linear search by file name that returns −1 when no entry has that name.
    int RowOf(const QString& name) const
    {
        for (int row = 0; row < catalogue.Count(); ++row)
            if (catalogue.Entry(row).name == name)
                return row;
        return -1;
    }
    // Reads a map track for every video, keyed by its path, including V0002, which has no log. The
    // scene tests show such a video adds no track.
    MapTracks ReadTracks() const
    {
        MapTracks tracks;
        for (int row = 0; row < catalogue.Count(); ++row)
            if (catalogue.Entry(row).kind == MediaKind::Video)
                tracks.insert(catalogue.Entry(row).Path(), ReadMapTrack(catalogue.Entry(row).Path()));
        return tracks;
    }
    TempFolder card;
    Catalogue catalogue;
};

TEST_F(ScannedCard, PlacedPhotosArePinsAndAVideoWithALogIsItsFlight)
{
    const int flown = RowOf(QStringLiteral("V0001.MP4"));
    const int photo = RowOf(QStringLiteral("P0002.JPG"));
    // The selection list marks both the photo's pin and the video's flight as selected.
    const MapScene scene = SceneOfCatalogue(catalogue, ReadTracks(), {photo, flown});

    QList<int> pinRows;
    for (const MapPin& pin : scene.pins)
        pinRows.append(pin.row);
    // P0003 has no position and V0002 has neither log nor position, so only the two placed photos
    // get pins. V0001 appears as a track instead of a pin.
    EXPECT_EQ(pinRows, QList<int>({RowOf(QStringLiteral("P0001.JPG")), photo})) << "no pin without a position";
    EXPECT_FALSE(scene.pins[0].selected);
    EXPECT_TRUE(scene.pins[1].selected);
    EXPECT_NEAR(scene.pins[1].at.latitude, 22.55, 1e-6);
    EXPECT_NEAR(scene.pins[1].at.longitude, 113.96, 1e-6);

    ASSERT_EQ(scene.tracks.size(), 1);
    const MapTrack& flight = scene.tracks.front();
    EXPECT_EQ(flight.row, flown);
    EXPECT_TRUE(flight.selected);
    ASSERT_EQ(flight.points.size(), 21) << "20 s, and the last entry ending in the 21st";
    EXPECT_EQ(flight.points.front().second, 0);
    EXPECT_EQ(flight.points.back().second, 20);
    // Point i lies at 113.9484 + (i + 1) × 0.002, because the first fix is one step east of the
    // start. So points[4] is 113.9484 + 5 × 0.002 = 113.9584.
    EXPECT_NEAR(flight.points[4].at.longitude, 113.9484 + 5 * 0.002, 1e-7);
    ASSERT_TRUE(flight.home);
    EXPECT_NEAR(flight.home->longitude, 113.9484, 1e-7) << "the log's home point, not its first fix";
    // 2 pins plus 21 flight points give 23 positions.
    EXPECT_EQ(ScenePositions(scene).size(), 2 + 21);
}

TEST_F(ScannedCard, AVideoWhoseFlightIsNotReadYetIsAPinAtItsListedPosition)
{
    // With no tracks read, V0001 falls back to a pin at the position the scan listed for it,
    // 113.9504. That makes three pins: two photos and this video.
    const MapScene scene = SceneOfCatalogue(catalogue, {});
    EXPECT_TRUE(scene.tracks.isEmpty());
    ASSERT_EQ(scene.pins.size(), 3);
    EXPECT_EQ(scene.pins.back().row, RowOf(QStringLiteral("V0001.MP4")));
    EXPECT_NEAR(scene.pins.back().at.longitude, 113.9504, 1e-6) << "the log's first fix";
}

TEST_F(ScannedCard, TheMapCommandDrawsTheCardIntoAPngOfTheAskedSize)
{
    // Pointing place data at a missing file gives the command no outlines. It is reset at once
    // after the run so that later tests do not inherit it.
    SetPlaceDataPath(card.file("no-places.dat")); // no outlines: quicker, and said on err
    QString said, problems;
    QTextStream out(&said), err(&problems);
    const QString png = card.file("map.png");
    // Exit codes as checked here: 0 on success, 2 when the card folder does not exist, 1 when the
    // PNG cannot be written.
    EXPECT_EQ(RunMapCommand(card.path(), png, QSize(480, 320), out, err), 0);
    SetPlaceDataPath({});
    EXPECT_TRUE(said.contains(QStringLiteral("标记 2 个，航迹 1 条"))) << said.toStdString();
    EXPECT_TRUE(problems.contains(QStringLiteral("没有区县的轮廓"))) << problems.toStdString();

    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(480, 320));
    // The photos' red pins and the low flight's blue line are there; nothing is selected.
    int pinPixels = 0, flightPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            pinPixels += colour == MapColours::kPin;
            // Pin pixels must match kPin exactly. A flight pixel is any pixel whose blue beats red
            // by more than 60 and also beats green.
            flightPixels += colour.blue() > colour.red() + 60 && colour.blue() > colour.green();
        }
    EXPECT_GT(pinPixels, 50) << "two photos";
    EXPECT_GT(flightPixels, 20) << "the flight";

    // Mistakes: no card, and a PNG that cannot be written (its folder is missing).
    EXPECT_EQ(RunMapCommand(card.file("nowhere"), png, QSize(480, 320), out, err), 2);
    EXPECT_EQ(RunMapCommand(card.path(), card.file("missing/map.png"), QSize(480, 320), out, err), 1);
    EXPECT_TRUE(problems.contains(QStringLiteral("无法写入地图图片")));
}

// 导出航迹: the flights of the videos, in the format the file's name asks for, read back as a map
// tool reads them; a video without a log adds nothing.
TEST_F(ScannedCard, TheShownFlightsAreWrittenInTheFormatOfTheFilesName)
{
    const QStringList videos = {card.file("DCIM/V0001.MP4"), card.file("DCIM/V0002.MP4")};
    // An empty string means success; otherwise the returned text describes the problem.
    ASSERT_EQ(WriteFlightTracks(videos, card.file("flights.geojson")), QString());
    const QJsonObject collection = QJsonDocument::fromJson(ReadFileBytes(card.file("flights.geojson"))).object();
    const QJsonArray features = collection.value(QStringLiteral("features")).toArray();
    ASSERT_EQ(features.size(), 1);
    const QJsonObject flight = features.first().toObject();
    EXPECT_EQ(flight.value(QStringLiteral("properties")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("V0001.MP4"));
    const QJsonArray coordinates = flight.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray();
    // The GeoJSON line has 20 coordinates starting at the first fix, 113.9504. KML and GPX below
    // must hold the same 20 positions.
    ASSERT_EQ(coordinates.size(), 20);
    EXPECT_NEAR(coordinates.first().toArray().at(0).toDouble(), 113.9504, 1e-9);

    ASSERT_EQ(WriteFlightTracks(videos, card.file("flights.KML")), QString());
    QXmlStreamReader kml(ReadFileBytes(card.file("flights.KML")));
    int placemarks = 0;
    QStringList lines;
    while (!kml.atEnd()) {
        if (kml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Counts Placemark elements and collects the text of each coordinates element with its
        // whitespace collapsed.
        if (kml.name() == QStringLiteral("Placemark"))
            ++placemarks;
        else if (kml.name() == QStringLiteral("coordinates"))
            lines << kml.readElementText().simplified();
    }
    EXPECT_FALSE(kml.hasError()) << kml.errorString().toStdString();
    EXPECT_EQ(placemarks, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.front().split(u' ').size(), 20);

    ASSERT_EQ(WriteFlightTracks(videos, card.file("flights.gpx")), QString());
    EXPECT_EQ(ReadFileBytes(card.file("flights.gpx")).count("<trkpt "), 20);

    // A .txt name is not a known format, and the error names .kml among the accepted ones. A list
    // with only the log-less video fails with "没有航迹" and creates no file.
    EXPECT_TRUE(WriteFlightTracks(videos, card.file("flights.txt")).contains(QStringLiteral(".kml")));
    EXPECT_TRUE(WriteFlightTracks({videos.back()}, card.file("none.gpx")).contains(QStringLiteral("没有航迹")));
    EXPECT_FALSE(QFileInfo::exists(card.file("none.gpx")));
    EXPECT_TRUE(WriteFlightTracks(videos, card.file("missing/flights.gpx")).contains(QStringLiteral("无法写入")));
}

TEST(MapTrack, HeightsAreAboveTheTakeOffAndHomeIsTheFirstFixWithoutOne)
{
    FlightTrackPoint first;
    first.key = QStringLiteral("00:00:03");
    first.position = {104.0, 30.0, {}, {}};
    first.altitude = 500;
    FlightTrackPoint climbed = first;
    climbed.key = QStringLiteral("00:00:04");
    climbed.altitude = 536;
    FlightTrackPoint measured = climbed;
    measured.key = QStringLiteral("00:00:05");
    measured.height = 42;
    // Heights are taken relative to the first fix's altitude: 500 → 0 and 536 → 36. The explicit
    // height 42 on the third point overrides that. Each point's second comes from its key, so
    // "00:00:03" → 3.
    const MapTrack track = MapTrackOf({first, climbed, measured});
    ASSERT_EQ(track.points.size(), 3);
    EXPECT_EQ(track.points[0].second, 3);
    EXPECT_DOUBLE_EQ(track.points[0].height, 0);
    EXPECT_DOUBLE_EQ(track.points[1].height, 36) << "from the altitude above the first one";
    EXPECT_DOUBLE_EQ(track.points[2].height, 42) << "the log's own height wins";
    ASSERT_TRUE(track.home);
    EXPECT_DOUBLE_EQ(track.home->longitude, 104.0);
    // An empty log gives no home point.
    EXPECT_FALSE(MapTrackOf({}).home);
}

TEST(MapTrack, TheDroneIsAtItsSecondOrTheLastOneBefore)
{
    MapTrack track;
    for (int second : {2, 3, 7})
        track.points.append({{100.0 + second, 30.0}, 0, second});
    const struct {
        int second;
        std::optional<double> longitude;
    } cases[] = {{0, std::nullopt}, {2, 102}, {3, 103}, {5, 103}, {7, 107}, {100, 107}};
    for (const auto& c : cases) {
        const std::optional<GeoPoint> at = TrackPositionAt(track, c.second);
        ASSERT_EQ(at.has_value(), c.longitude.has_value()) << c.second;
        if (at)
            EXPECT_DOUBLE_EQ(at->longitude, *c.longitude) << c.second;
    }
}

TEST(MapHit, AClickFindsThePinsDrawnThereElseTheNearestSecondOfAFlight)
{
    // A view centred at 104.06, 30.66 at scale 20000 and 600×400 pixels. Pins 4 and 9 are about a
    // metre apart, so they draw as one cluster.
    const MapProjection map({104.06, 30.66}, 20000, QSizeF(600, 400));
    MapScene scene;
    scene.pins = {{{104.05, 30.655}, 4, false}, {{104.05001, 30.65501}, 9, false}, {{104.07, 30.665}, 6, false}};
    MapTrack flight;
    flight.row = 2;
    for (int second = 0; second <= 10; ++second)
        flight.points.append({{104.052 + second * 0.0005, 30.662}, 0, second});
    scene.tracks = {flight};

    const MapHit both = HitAt(scene, map, map.ToPixel(scene.pins[0].at) + QPointF(3, 2));
    // When pins are hit, the hit reports their rows and no track (trackRow −1).
    EXPECT_EQ(both.rows, QList<int>({4, 9})) << "pins drawn as one are found together";
    EXPECT_EQ(both.trackRow, -1);
    EXPECT_EQ(HitAt(scene, map, map.ToPixel(scene.pins[2].at)).rows, QList<int>({6}));

    // Three tenths of the way from second 4 to 5, a little off the line: second 4.
    const QPointF a = map.ToPixel(flight.points[4].at), b = map.ToPixel(flight.points[5].at);
    // A point 0.3 of the way from second 4 to second 5 and 4 pixels off the line snaps to second
    // 4, and one at 0.8 snaps to 5. A point 20 pixels off, or in an empty corner, hits nothing.
    const MapHit onFlight = HitAt(scene, map, a + (b - a) * 0.3 + QPointF(0, 4));
    EXPECT_TRUE(onFlight.rows.isEmpty());
    EXPECT_EQ(onFlight.trackRow, 2);
    EXPECT_EQ(onFlight.second, 4);
    EXPECT_EQ(HitAt(scene, map, a + (b - a) * 0.8).second, 5);

    EXPECT_TRUE(HitAt(scene, map, {590, 390}).Empty());
    EXPECT_TRUE(HitAt(scene, map, a + QPointF(0, 20)).Empty()) << "too far from the line";
}

TEST(MapCommand, ReadsTheSizeAsWidthByHeight)
{
    const struct {
        const char* text;
        QSize size;
    } cases[] = {{"1600x1000", {1600, 1000}}, {"640X480", {640, 480}}, {" 800x600 ", {800, 600}},
                 {"63x480", {}},              {"800x16385", {}},     {"800", {}},
                 {"800x", {}},                {"-800x600", {}},      {"axb", {}}};
    // The text is "W x H" with x or X, and surrounding spaces are trimmed. A width of 63 and a
    // height of 16385 are rejected, as are missing parts, signs and letters, all giving an empty
    // QSize.
    for (const auto& c : cases)
        EXPECT_EQ(ParseMapSize(QString::fromLatin1(c.text)), c.size) << c.text;
}

} // namespace
