// The map's projection: positions to pixels and back, zoom and pan that keep what the user
// holds in place, and a view that fits what it must show.
#include "map/MapProjection.h"

#include <cmath>
#include <numbers>
#include <gtest/gtest.h>

namespace {

constexpr double kPixel = 1e-6; // pixels: what two ways of reaching one pixel may differ by

TEST(MapProjection, PlacesPositionsEastRightNorthUpInTheirProportions)
{
    const QSizeF view(800, 600);
    struct Case {
        const char* what;
        GeoPoint centre;
        GeoPoint at;
        QPointF pixel; // at 1000 pixels a degree
    } cases[] = {
        {"the centre", {104.06, 30.66}, {104.06, 30.66}, {400, 300}},
        {"a degree north is up", {104.06, 0}, {104.06, 1}, {400, -700}},
        {"a degree east at the equator", {104.06, 0}, {105.06, 0}, {1400, 300}},
        {"a degree east at 60°N is half as long", {10, 60}, {11, 60}, {900, 300}},
        {"west and south of the centre", {-70, -33}, {-70.1, -33.1}, {400 - 100 * std::cos(33 * std::numbers::pi / 180), 400}},
    };
    for (const Case& c : cases) {
        const MapProjection map(c.centre, 1000, view);
        const QPointF pixel = map.ToPixel(c.at);
        EXPECT_NEAR(pixel.x(), c.pixel.x(), kPixel) << c.what;
        EXPECT_NEAR(pixel.y(), c.pixel.y(), kPixel) << c.what;
        const GeoPoint back = map.ToPosition(pixel);
        EXPECT_NEAR(back.longitude, c.at.longitude, 1e-9) << c.what;
        EXPECT_NEAR(back.latitude, c.at.latitude, 1e-9) << c.what;
    }
}

TEST(MapProjection, ZoomKeepsThePositionUnderTheCursorAndStaysWithinItsLimits)
{
    const MapProjection map({113.95, 22.54}, 2000, QSizeF(640, 480));
    for (const QPointF cursor : {QPointF(10, 20), QPointF(320, 240), QPointF(639, 479)})
        for (const double factor : {1.25, 0.8, 16.0, 1 / 16.0}) {
            const GeoPoint held = map.ToPosition(cursor);
            const MapProjection zoomed = map.ZoomedAt(cursor, factor);
            EXPECT_NEAR(zoomed.PixelsPerDegree(), 2000 * factor, 1e-9);
            const QPointF after = zoomed.ToPixel(held);
            EXPECT_NEAR(after.x(), cursor.x(), kPixel) << factor;
            EXPECT_NEAR(after.y(), cursor.y(), kPixel) << factor;
        }
    EXPECT_EQ(map.ZoomedAt({0, 0}, 1e9).PixelsPerDegree(), MapProjection::kMostPixelsPerDegree);
    EXPECT_EQ(map.ZoomedAt({0, 0}, 1e-9).PixelsPerDegree(), MapProjection::kFewestPixelsPerDegree);

    // A drag moves the map with the mouse.
    const MapProjection panned = map.PannedBy({30, -40});
    const QPointF moved = panned.ToPixel(map.Centre());
    EXPECT_NEAR(moved.x(), 320 + 30, kPixel);
    EXPECT_NEAR(moved.y(), 240 - 40, kPixel);
}

TEST(MapProjection, AFittedViewShowsEveryPositionWithinItsMargin)
{
    const QSizeF view(1000, 700);
    const QList<QList<GeoPoint>> sets = {
        {{104.06, 30.66}, {113.26, 23.13}, {121.47, 31.23}}, // three cities
        {{-122.42, 37.77}, {-122.40, 37.79}},                // one town
        {{116.39, 39.91}},                                   // a lone photo
        {{116.39, 39.91}, {116.39, 39.91}},                  // many at one spot
        {},                                                  // nothing yet
    };
    for (const QList<GeoPoint>& positions : sets) {
        const MapProjection map = MapProjection::Fitting(positions, view, 40);
        for (const GeoPoint& at : positions) {
            const QPointF pixel = map.ToPixel(at);
            EXPECT_TRUE(QRectF(39.999, 39.999, 920.002, 620.002).contains(pixel)) << pixel.x() << "," << pixel.y();
            EXPECT_TRUE(map.VisibleBox().Contains(at));
        }
        // Shown in its surroundings: a street's length, not a metre, spans the view.
        EXPECT_GT(map.MetresPerPixel() * view.width(), 300) << positions.size();
    }
    const GeoBox china = MapProjection::Fitting({}, view, 40).VisibleBox();
    EXPECT_TRUE(china.Contains({87.6, 43.8}) && china.Contains({126.6, 45.8}) && china.Contains({109.5, 18.3}));
}

} // namespace
