// The map as painted offscreen, checked at the pixels where things must be: a photo's pin, a
// flight's colour at a second's position, the selection, the playing drone, and the outlines of
// the place data only where they belong. Pins that would overlap are drawn as one.
#include "map/MapPainter.h"

#include "services/PlaceData.h"

#include "PlaceDataWriter.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QImage Paint(const MapProjection& map, const MapScene& scene, const PlaceData* places = nullptr)
{
    QImage image(map.View().toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    PaintMap(painter, map, places, scene);
    return image;
}

bool Near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor At(const QImage& image, QPointF pixel)
{
    return image.pixelColor(pixel.toPoint());
}

TEST(MapPainter, DrawsPinsTracksTheSelectionAndTheDroneWhereTheyAre)
{
    const MapProjection map({104.06, 30.66}, 20000, QSizeF(600, 400)); // about 5.6 m a pixel
    MapScene scene;
    scene.pins = {{{104.05, 30.655}, 0, false}, {{104.07, 30.665}, 1, true}, {{104.5, 30.66}, 2, false}};
    MapTrack flight;
    flight.row = 3;
    for (int second = 0; second <= 10; ++second)
        flight.points.append({{104.052 + second * 0.0005, 30.662}, second * 10.0});
    flight.home = GeoPoint{104.052, 30.668};
    scene.tracks = {flight};
    scene.marker = GeoPoint{104.06, 30.652};
    const QImage image = Paint(map, scene);

    EXPECT_TRUE(Near(At(image, map.ToPixel(scene.pins[0].at)), MapColours::kPin));
    const QPointF selected = map.ToPixel(scene.pins[1].at);
    EXPECT_TRUE(Near(At(image, selected), MapColours::kPin));
    EXPECT_TRUE(Near(At(image, selected + QPointF(0, 9)), MapColours::kSelected)) << "the ring of a selected pin";
    EXPECT_TRUE(Near(At(image, map.ToPixel(scene.pins[0].at) + QPointF(0, 9)), MapColours::kBackground)) << "no ring";
    // Between seconds 4 and 5 the drone climbs from 40 to 50 m.
    const QPointF between = (map.ToPixel(flight.points[4].at) + map.ToPixel(flight.points[5].at)) / 2;
    EXPECT_TRUE(Near(At(image, between), MapColours::TrackAt(45))) << At(image, between).name().toStdString();
    EXPECT_FALSE(Near(MapColours::TrackAt(5), MapColours::TrackAt(115))) << "low and high flights differ";
    EXPECT_TRUE(Near(At(image, map.ToPixel(*scene.marker)), MapColours::kMarker));
    EXPECT_FALSE(Near(At(image, map.ToPixel(*flight.home)), MapColours::kBackground)) << "the home point";
    EXPECT_TRUE(Near(At(image, {300, 380}), MapColours::kBackground)) << "nothing where nothing is";
    // The far pin lies outside the view; the painter paints the view and no more.
    EXPECT_GT(map.ToPixel(scene.pins[2].at).x(), 600);
    EXPECT_EQ(image.pixelColor(599, 200), MapColours::kBackground);
}

TEST(MapPainter, PinsThatWouldOverlapAreGatheredWithTheirCount)
{
    const MapProjection map({116.39, 39.91}, 100000, QSizeF(400, 300)); // about a metre a pixel
    QList<MapPin> pins;
    for (int i = 0; i < 5; ++i) // five photos within a few metres
        pins.append({{116.39 + i * 0.00002, 39.91}, i, i == 3});
    pins.append({{116.3915, 39.91}, 5, false}); // 150 m east
    pins.append({{116.4100, 39.91}, 6, false}); // off the view
    const QList<PinCluster> clusters = ClusterPins(pins, map, kPinClusterPixels);
    ASSERT_EQ(clusters.size(), 2);
    const auto five = std::find_if(clusters.begin(), clusters.end(), [](const PinCluster& c) { return c.pins.size() == 5; });
    ASSERT_NE(five, clusters.end());
    EXPECT_TRUE(five->selected);
    EXPECT_NEAR(five->centre.x(), map.ToPixel({116.39004, 39.91}).x(), 0.5) << "at the middle of its pins";
    const auto lone = std::find_if(clusters.begin(), clusters.end(), [](const PinCluster& c) { return c.pins.size() == 1; });
    ASSERT_NE(lone, clusters.end());
    EXPECT_EQ(lone->pins, QList<int>{5});
    EXPECT_FALSE(lone->selected);
}

// The grid's squares are 28 pixels wide from the view's edge: pins either side of an edge are still
// one, and a pin farther than a square stays its own.
TEST(MapPainter, PinsEitherSideOfAGridLineAreGatheredToo)
{
    const MapProjection map({116.39, 39.91}, 100000, QSizeF(400, 300));
    const QList<QPointF> pixels = {{54, 100}, {58, 100}, {55, 83}, {110, 100}};
    QList<MapPin> pins;
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pins.append({map.ToPosition(pixels[i]), int(i), i == 2});
    QList<PinCluster> clusters = ClusterPins(pins, map, kPinClusterPixels);
    ASSERT_EQ(clusters.size(), 2);
    std::sort(clusters.begin(), clusters.end(), [](const PinCluster& a, const PinCluster& b) { return a.pins.size() > b.pins.size(); });
    QList<int> gathered = clusters[0].pins;
    std::sort(gathered.begin(), gathered.end());
    EXPECT_EQ(gathered, (QList<int>{0, 1, 2}));
    EXPECT_TRUE(clusters[0].selected);
    EXPECT_NEAR(clusters[0].centre.x(), (54 + 58 + 55) / 3.0, 0.5) << "at the middle of its pins";
    EXPECT_NEAR(clusters[0].centre.y(), (100 + 100 + 83) / 3.0, 0.5);
    EXPECT_EQ(clusters[1].pins, QList<int>{3});
}

TEST(MapPainter, OutlinesAreDrawnAroundWhatIsShownAndNotAcrossTheCountry)
{
    using W = PlaceBodyWriter;
    const std::vector<TestArea> areas = {
        {0, "CN", "甲市", "乙区", {W::Square(100, 30, 0.1)}},
        {0, "CN", "甲市", "丙区", {W::Square(100.1, 30, 0.1)}},
    };
    QString error;
    const auto places = PlaceData::FromBody(W().Body(areas, {}), error);
    ASSERT_TRUE(places) << error.toStdString();

    const MapProjection close({100.1, 30.05}, 3000, QSizeF(900, 500));
    const QImage image = Paint(close, {}, places.get());
    // The border between the districts, halfway up it, and the middle of a district.
    EXPECT_FALSE(Near(At(image, close.ToPixel({100.1, 30.05})), MapColours::kBackground));
    EXPECT_TRUE(Near(At(image, close.ToPixel({100.05, 30.02})), MapColours::kBackground));

    const MapProjection country({105, 35}, 15, QSizeF(900, 600)); // 40 degrees from top to bottom
    const QImage far = Paint(country, {}, places.get());
    EXPECT_TRUE(Near(At(far, country.ToPixel({100.1, 30.05})), MapColours::kBackground)) << "no outline at the scale of a country";
}

// A name is left out where the card draws over the map: a flight across the place its name would
// take keeps the map readable (the flight wins, the name goes).
TEST(MapPainter, NamesKeepClearOfFlightsAndPins)
{
    using W = PlaceBodyWriter;
    const std::vector<TestArea> areas = {{0, "CN", "甲市", "乙区", {W::Square(100, 30, 0.1)}}};
    QString error;
    const auto places = PlaceData::FromBody(W().Body(areas, {}), error);
    ASSERT_TRUE(places) << error.toStdString();
    const MapProjection map({100.05, 30.05}, 3000, QSizeF(900, 500));
    const auto namePixels = [&](const MapScene& scene, QPointF centre) {
        const QImage image = Paint(map, scene, places.get());
        int count = 0;
        for (int y = int(centre.y()) - 8; y <= int(centre.y()) + 8; ++y)
            for (int x = int(centre.x()) - 40; x <= int(centre.x()) + 40; ++x)
                count += Near(image.pixelColor(x, y), QColor(0x55, 0x50, 0x48), 90) ? 1 : 0;
        return count;
    };
    // The city's name lies at the middle of what of it is shown.
    const QPointF name = map.ToPixel({100.05, 30.05});
    ASSERT_GT(namePixels({}, name), 10) << "the name is drawn on an empty map";

    MapScene flown;
    MapTrack flight;
    for (int second = 0; second < 3; ++second)
        flight.points.append({map.ToPosition(name + QPointF(-60 + 60 * second, 0)), 0.0, second});
    flown.tracks = {flight};
    EXPECT_EQ(namePixels(flown, name), 0) << "a flight across it";

    MapScene pinned;
    pinned.pins = {{map.ToPosition(name + QPointF(20, 0)), 0, false}};
    EXPECT_EQ(namePixels(pinned, name - QPointF(0, 40)), 0) << "nothing is drawn where nothing is";
    EXPECT_LT(namePixels(pinned, name), namePixels({}, name)) << "a pin on it";
}

// Names near the view's edges are drawn whole or not at all: no glyph touches the edge.
TEST(MapPainter, NoNameIsCutAtTheEdgeOfTheView)
{
    using W = PlaceBodyWriter;
    std::vector<TestArea> areas;
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 12; ++column)
            areas.push_back({0, "CN", "甲市", "区" + std::to_string(row * 12 + column), {W::Square(100 + column * 0.05, 30 + row * 0.05, 0.05)}});
    QString error;
    const auto places = PlaceData::FromBody(W().Body(areas, {}), error);
    ASSERT_TRUE(places) << error.toStdString();
    const QColor text(0x55, 0x50, 0x48);
    // Views whose edges cut through districts at different places.
    for (const GeoPoint centre : {GeoPoint{100.3, 30.34}, GeoPoint{100.31, 30.335}, GeoPoint{100.27, 30.345}}) {
        const MapProjection map(centre, 2000, QSizeF(600, 400));
        const QImage image = Paint(map, {}, places.get());
        int named = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (!Near(image.pixelColor(x, y), text, 90))
                    continue;
                ++named;
                const bool edge = x < 1 || y < 1 || x >= image.width() - 1 || y >= image.height() - 1;
                ASSERT_FALSE(edge) << "a name cut at " << x << "," << y;
            }
        EXPECT_GT(named, 100) << "names are drawn";
    }
}

} // namespace
