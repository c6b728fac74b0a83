// The 地图 window on a scanned card: the list's selection drawn and a click selecting rows, a
// double-click opening them, the drone following the video's seconds and a click on its flight
// seeking the video, wheel and drag, and the buttons' files.
#include "map/MapWindow.h"
#include "map/MapPainter.h"
#include "map/MapView.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CommandLineRuns.h"
#include "services/OfflineGeocoder.h"

#include "EventWait.h"
#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "MessageBoxes.h"
#include "TestFiles.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Adds the absolute differences of the red, green and blue channels and ignores alpha, so a pixel
// of (240, 10, 5) is near (255, 0, 0): 15 + 10 + 5 = 30, within 40.
bool Near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 40; // edges are blended
}

// Two photos near the take-off point and a 20 s flight east from it; the window shown, its
// hooks recording what it asks of the list and the video window.
class MapWindowTest : public ::testing::Test {
protected:
    // Four files are written, but the scan must yield exactly three rows: the two photos and the
    // video, with the .SRT beside the video not listed as a row of its own.
    void SetUp() override
    {
        SetPlaceDataPath(card.file("no-places.dat")); // no outlines: nothing to load
        ASSERT_TRUE(WriteBytes(card.file("P0001.JPG"), PlacedPhotoBytes(22.5700, 113.9500)));
        ASSERT_TRUE(WriteBytes(card.file("P0002.JPG"), PlacedPhotoBytes(22.5900, 113.9700)));
        SixLineShape flight;
        flight.stepDegrees = 0.001;
        // The video is zero bytes and has no movie box, so its flight can only come from the .SRT
        // log beside it.
        ASSERT_TRUE(WriteBytes(card.file("V0001.MP4"), QByteArray()));
        ASSERT_TRUE(WriteBytes(card.file("V0001.SRT"), SixLineLog(flight).toUtf8()));
        ScanInto(catalogue, card.path());
        ASSERT_EQ(catalogue.Count(), 3);
        // Rows are looked up by file name so that the tests do not depend on the order the scan
        // lists them in.
        for (int row = 0; row < catalogue.Count(); ++row)
            rowOf[catalogue.Entry(row).name] = row;

        window = std::make_unique<MapWindow>(catalogue);
        // `selected` stands in for the list's selection, which a test sets before calling
        // SelectionChanged; the other hooks only record what the window asks for.
        window->hooks.selectedRows = [this] { return selected; };
        window->hooks.selectRows = [this](const QList<int>& rows) { selectedByMap.append(rows); };
        window->hooks.openRow = [this](int row) { opened.append(row); };
        window->hooks.seekVideo = [this](int row, int second) { seeks.append({row, second}); };
        window->resize(800, 600);
        window->show();
        // Tracks load after the window is shown. Fitting only once the single flight track is in
        // the scene makes the photos and the flight fall inside the 800 by 600 view, so PixelOf
        // gives clickable pixels.
        ASSERT_TRUE(WaitFor([&] { return window->TracksSettled() && window->View()->Scene().tracks.size() == 1; }));
        window->FitAllClick();
    }
    // Clears the place data path so that later tests do not read this card's file.
    void TearDown() override { SetPlaceDataPath({}); }

    // Rounds to a whole pixel with the current projection, so a position must be turned into a
    // pixel again after any zoom or pan.
    QPoint PixelOf(GeoPoint at) const { return window->View()->Projection().ToPixel(at).toPoint(); }
    const MapTrack& Flight() const { return window->View()->Scene().tracks.front(); }
    // Reads the view's rendered picture rather than the screen, so the result does not depend on
    // the window being composited.
    QColor ShownAt(QPoint pixel) const { return window->View()->Picture().pixelColor(pixel); }

    TempFolder card;
    Catalogue catalogue;
    QHash<QString, int> rowOf;
    std::unique_ptr<MapWindow> window;
    QList<int> selected;
    QList<int> selectedByMap;
    QList<int> opened;
    QList<std::pair<int, int>> seeks;
};

TEST_F(MapWindowTest, TheListsSelectionIsDrawnAndAClickOrDoubleClickActsOnTheRow)
{
    const int photo = rowOf[QStringLiteral("P0002.JPG")];
    const MapPin* pin = nullptr;
    for (const MapPin& each : window->View()->Scene().pins)
        if (each.row == photo)
            pin = &each;
    ASSERT_NE(pin, nullptr);
    const QPoint at = PixelOf(pin->at);
    EXPECT_FALSE(pin->selected);
    selected = {photo};
    window->SelectionChanged();
    // The ring is tested 9 pixels below the pin's point, and the test waits because the repaint
    // after SelectionChanged need not be immediate.
    ASSERT_TRUE(WaitFor([&] { return Near(ShownAt(at + QPoint(0, 9)), MapColours::kSelected); })) << "its ring";

    QTest::mouseClick(window->View(), Qt::LeftButton, {}, at);
    EXPECT_EQ(selectedByMap, QList<int>({photo}));
    QTest::mouseDClick(window->View(), Qt::LeftButton, {}, at);
    EXPECT_EQ(opened, QList<int>({photo}));
    // A point partway along the flight. Double-clicking it opens the video's row, and no seek is
    // asked for because FollowPlayback was never called.
    const QPoint onFlight = PixelOf(Flight().points[10].at);
    QTest::mouseDClick(window->View(), Qt::LeftButton, {}, onFlight);
    EXPECT_EQ(opened.back(), rowOf[QStringLiteral("V0001.MP4")]) << "a flight opens its video";
    EXPECT_TRUE(seeks.isEmpty()) << "no video plays";
}

TEST_F(MapWindowTest, TheDroneFollowsThePlayingSecondsAndAClickOnItsFlightSeeks)
{
    const int video = rowOf[QStringLiteral("V0001.MP4")];
    const QString path = card.file("V0001.MP4");
    // The time is in microseconds. 5,400,000 gives 5.4 s, and the marker sits on points[5], so the
    // fraction of a second is dropped.
    window->FollowPlayback(video, path, 5'400'000); // 5.4 s into the video
    const auto marker = [&] { return window->View()->Scene().marker; };
    ASSERT_TRUE(marker());
    EXPECT_DOUBLE_EQ(marker()->longitude, Flight().points[5].at.longitude);
    EXPECT_TRUE(Near(ShownAt(PixelOf(*marker())), MapColours::kMarker));

    // Jumping ahead to 12 s and then back to 11 s moves the marker to points[12] and then to
    // points[11], so the marker is not limited to moving forward.
    window->FollowPlayback(video, path, 12'000'000); // a seek
    EXPECT_DOUBLE_EQ(marker()->longitude, Flight().points[12].at.longitude);
    window->FollowPlayback(video, path, 11'000'000); // a step back
    EXPECT_DOUBLE_EQ(marker()->longitude, Flight().points[11].at.longitude);

    // A click 3 pixels off the line still hits the flight. It asks for a seek to second 3 of the
    // video and also selects the video's row.
    QTest::mouseClick(window->View(), Qt::LeftButton, {}, PixelOf(Flight().points[3].at) + QPoint(0, 3));
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks.front(), std::make_pair(video, 3));
    EXPECT_EQ(selectedByMap, QList<int>({video}));

    // Row -1 with an empty path removes the marker, and after that a click on the flight has no
    // video to seek.
    window->FollowPlayback(-1, QString(), -1); // the video window closed
    EXPECT_FALSE(marker());
    QTest::mouseClick(window->View(), Qt::LeftButton, {}, PixelOf(Flight().points[3].at));
    EXPECT_EQ(seeks.size(), 1) << "nothing plays to seek";
}

TEST_F(MapWindowTest, TheWheelZoomsAroundTheCursorAndADragPansWithoutClicking)
{
    MapView* view = window->View();
    const QPoint cursor(200, 150);
    const MapProjection before = view->Projection();
    const GeoPoint under = before.ToPosition(cursor);
    // A wheel delta of 240 is two notches of 120, so the expected scale is the old one times 1.25
    // twice, that is times 1.5625.
    QWheelEvent wheel(cursor, view->mapToGlobal(cursor), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(view->Projection().PixelsPerDegree(), before.PixelsPerDegree() * 1.25 * 1.25, 1e-6);
    const QPointF still = view->Projection().ToPixel(under);
    EXPECT_NEAR(still.x(), cursor.x(), 1e-6);
    EXPECT_NEAR(still.y(), cursor.y(), 1e-6);

    const MapProjection zoomed = view->Projection();
    // The drag moves by (80, 20) over two steps, and the position that was under (300, 300) must
    // end under (380, 320).
    QTest::mousePress(view, Qt::LeftButton, {}, {300, 300});
    QTest::mouseMove(view, {340, 310});
    QTest::mouseMove(view, {380, 320});
    QTest::mouseRelease(view, Qt::LeftButton, {}, {380, 320});
    const QPointF moved = view->Projection().ToPixel(zoomed.ToPosition({300, 300}));
    EXPECT_NEAR(moved.x(), 380, 0.01); // the cosine of the new centre's latitude differs a little
    EXPECT_NEAR(moved.y(), 320, 0.01);
    EXPECT_TRUE(selectedByMap.isEmpty()) << "a drag is no click";

    window->FitAllClick();
    for (GeoPoint at : ScenePositions(view->Scene()))
        EXPECT_TRUE(QRectF(QPointF(0, 0), view->Projection().View()).contains(view->Projection().ToPixel(at)));
}

TEST_F(MapWindowTest, TheButtonsWriteThePictureAndTheFlights)
{
    MessageBoxRecorder boxes;
    QString chosen = card.file("地图");
    // The chosen name has no extension, so the saved picture is expected at 地图.png.
    window->hooks.chooseSaveFile = [&](const QString&, const QString&, const QString&) { return chosen; };
    window->SavePictureClick();
    const QImage picture(card.file("地图.png"));
    EXPECT_EQ(picture.size(), window->View()->size()) << "the extension is added";

    chosen = card.file("flights.kml");
    window->ExportTracksClick();
    // The export is awaited until the file appears, since it may finish after ExportTracksClick
    // returns.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(chosen); }));
    EXPECT_TRUE(ReadFileBytes(chosen).contains("<name>V0001.MP4</name>"));

    // The folder "missing" is never made, so saving fails and exactly one message box is shown.
    chosen = card.file("missing/map.png");
    window->SavePictureClick();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.front().contains(QStringLiteral("无法保存地图图片")));
    // An empty name from the file dialog hook stands for a cancel, which shows no box.
    chosen.clear(); // cancelled
    window->SavePictureClick();
    EXPECT_EQ(boxes.texts.size(), 1);
}

TEST(MapWindowPlacement, BesideTheVideoWhereTheScreenHasRoom)
{
    // The window asks for 900 by 500. In the third case the video spans x 300 to 1200, leaving 300
    // pixels to its left and 166 to its right, so the map keeps its full width at x = 1366 − 900 =
    // 466. It stays at the video's top of 300 unless 300 + 500 = 800 goes past the screen's 740,
    // which it does here, so it moves up to 240.
    const QRect screen(0, 0, 1366, 740);
    const struct {
        QRect video;
        QRect map;
    } cases[] = {
        {{0, 0, 683, 420}, {683, 0, 683, 500}},      // room to the right, though less than asked
        {{700, 100, 666, 420}, {0, 100, 700, 500}},  // to the left
        {{300, 300, 900, 440}, {466, 240, 900, 500}}, // no room either side: over its right part, on screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapWindow::BesideWindow(c.video, screen, QSize(900, 500)), c.map) << c.video.x();
}

} // namespace
