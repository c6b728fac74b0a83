// The photo preview window on the offscreen platform, with photos made in code.

#include "app/ProgramWindows.h"

#include "mainwindow/MainWindow.h"
#include "catalogue/MediaNames.h"
#include "dialogs/Dialogs.h"
#include "metadata/ExifWriter.h"
#include "preview/ImagePreviewWindow.h"
#include "preview/ImageView.h"
#include "services/LocationCache.h"

#include "DngFixtures.h"
#include "JpegFixtures.h"
#include "MessageBoxes.h"
#include "TestFiles.h"
#include "WindowParts.h"

#include <QApplication>
#include <QBuffer>
#include <cmath>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ImagePreviewTest : public testing::Test {
protected:
    void SetUp() override
    {
        boxes.yes = [this](const QString&) { return answerYes; };
        windows = std::make_unique<ProgramWindows>(folder.path());
        windows->show();
        Preview().resize(800, 600);
        Preview().show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        windows.reset();
    }
    TForm1& Main() { return *windows->Form1(); }
    TForm3& Preview() { return *windows->Form3(); }
    ImageView& View() { return Child<ImageView>(Preview(), "Yulanimg"); }
    QLabel& DateLine() { return Child<QLabel>(Preview(), "IMGdate"); }
    QPushButton& NextButton() { return Child<QPushButton>(Preview(), "NextImg"); }
    QPushButton& SizeButton() { return Child<QPushButton>(Preview(), "Button1"); }
    QPushButton& DeleteButton() { return Child<QPushButton>(Preview(), "Button3"); }

    // A row for a file with the given bytes (a ".JPG" or ".DNG" is a photo).
    void AddFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.path() + "card/" + name;
        ASSERT_TRUE(WriteBytes(path, bytes));
        NewEntry entry;
        entry.path = path;
        entry.kind = IsPhotoName(name) ? MediaKind::Photo : MediaKind::Video;
        entry.shotTime = WallClock(QDate(2017, 5, 3), QTime(14, 22, Main().catalogue().rows().rowCount()));
        Main().catalogue().AddEntry(entry, folder.path() + "card");
        Main().catalogue().Flush();
    }
    QByteArray Photo(int width, int height, const std::optional<ExifFields>& fields = std::nullopt)
    {
        const QByteArray picture = EncodedJpeg(width, height, width);
        return fields ? InsertApp1Segment(picture, BuildExifApp1(*fields)) : picture;
    }
    QString Shown() const { return windows->Form3()->filename.section(u'/', -1); }

    TempFolder folder;
    bool answerYes = false;
    MessageBoxRecorder boxes;
    std::unique_ptr<ProgramWindows> windows;
};

TEST_F(ImagePreviewTest, LargePhotosShrinkSmallOnesKeepTheirSizeAndFullSizeShowsAllPixels)
{
    AddFile("BIG.JPG", Photo(2400, 1600));
    AddFile("SMALL.JPG", Photo(120, 80));
    Preview().InitFile(0);
    const QSize area = View().viewport()->size();
    const QRect fitted = View().pictureRect();
    EXPECT_TRUE(fitted.width() == area.width() || fitted.height() == area.height());
    EXPECT_LE(fitted.width(), area.width());
    EXPECT_NEAR(double(fitted.width()) / fitted.height(), 1.5, 0.02) << "the aspect ratio is kept";
    EXPECT_LT(View().image().width(), 2400) << "decoded at a reduced scale";

    SizeButton().click();
    EXPECT_EQ(SizeButton().text(), QStringLiteral("最佳显示(S)"));
    EXPECT_EQ(View().pictureRect().size(), QSize(2400, 1600));
    QTest::keyClick(&Preview(), Qt::Key_S);
    EXPECT_EQ(SizeButton().text(), QStringLiteral("原图显示(S)"));

    Preview().InitFile(1);
    EXPECT_EQ(View().pictureRect().size(), QSize(120, 80)) << "never enlarged";
    EXPECT_EQ(Preview().windowTitle(), Preview().filename);
}

TEST_F(ImagePreviewTest, APhotoOpenedInASmallWindowGrowsWithTheWindow)
{
    AddFile("BIG.JPG", Photo(2400, 1600));
    Preview().resize(200, 150);
    QApplication::processEvents();
    Preview().InitFile(0);
    Preview().resize(900, 700);
    QApplication::processEvents();
    const QSize area = View().viewport()->size();
    const QRect shown = View().pictureRect();
    EXPECT_TRUE(shown.width() == area.width() || shown.height() == area.height()) << "fills the larger view";
    EXPECT_GE(View().image().width(), shown.width()) << "decoded again with enough pixels";
    EXPECT_EQ(DateLine().width(), area.width()) << "the red line spans the view";
}

TEST_F(ImagePreviewTest, StepsThroughThePhotosOnlyAndWrapsAround)
{
    AddFile("P0.JPG", Photo(64, 48));
    AddFile("V1.MOV", "video");
    AddFile("P2.JPG", Photo(64, 48));
    Preview().InitFile(0);
    NextButton().click();
    EXPECT_EQ(Shown(), QStringLiteral("P2.JPG"));
    QTest::keyClick(&Preview(), Qt::Key_D);
    EXPECT_EQ(Shown(), QStringLiteral("P0.JPG")) << "from the last photo to the first";
    QTest::keyClick(&Preview(), Qt::Key_A);
    EXPECT_EQ(Shown(), QStringLiteral("P2.JPG"));
    EXPECT_EQ(Main().ItemIndex(), 2) << "the list follows";
}

// A photo the camera stored on its side (Exif Orientation 6 or 8) stands upright in the window.
TEST_F(ImagePreviewTest, APhotoStoredOnItsSideStandsUpright)
{
    // Stored 160 x 80: red on the left, blue on the right.
    QImage stored(160, 80, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            stored.setPixelColor(x, y, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPG", 95));
    const struct {
        int orientation;
        QColor top; // upright: the left side turned to the top (6) or to the bottom (8)
    } cases[] = {{6, Qt::red}, {8, Qt::blue}};
    for (const auto& c : cases) {
        ExifFields fields;
        fields.orientation = uint16_t(c.orientation);
        AddFile(QStringLiteral("O%1.JPG").arg(c.orientation), InsertApp1Segment(jpeg, BuildExifApp1(fields)));
        Preview().InitFile(Main().catalogue().rows().rowCount() - 1);
        const QRect shown = View().pictureRect();
        EXPECT_GT(shown.height(), shown.width()) << c.orientation << ": a portrait";
        const QImage picture = View().image();
        const QColor top = picture.pixelColor(picture.width() / 2, picture.height() / 4);
        const QColor bottom = picture.pixelColor(picture.width() / 2, picture.height() * 3 / 4);
        EXPECT_LT(std::abs(top.red() - c.top.red()) + std::abs(top.blue() - c.top.blue()), 60) << c.orientation;
        EXPECT_GT(std::abs(bottom.red() - c.top.red()) + std::abs(bottom.blue() - c.top.blue()), 300) << c.orientation;
    }
}

// The wheel zooms around the pointer: the point of the photo under it stays under it; zoomed past
// what was decoded for the fitted view, the photo is decoded in full; zoomed out, it is fitted again.
TEST_F(ImagePreviewTest, TheWheelZoomsAroundThePointer)
{
    AddFile("BIG.JPG", Photo(2400, 1600));
    Preview().InitFile(0);
    const QRect fitted = View().pictureRect();
    const QPointF pointer = fitted.topLeft() + QPointF(fitted.width() * 0.3, fitted.height() * 0.6);
    const auto photoPointAt = [&](QPointF at) {
        const QRect shown = View().pictureRect();
        return QPointF((at.x() - shown.left()) * 2400.0 / shown.width(), (at.y() - shown.top()) * 1600.0 / shown.height());
    };
    const QPointF before = photoPointAt(pointer);
    for (int notch = 0; notch < 8; ++notch)
        View().zoomAt(pointer, 120);
    EXPECT_EQ(View().mode(), ImageView::Mode::Zoomed);
    EXPECT_NEAR(View().pictureRect().width(), fitted.width() * std::pow(1.25, 8), 3);
    const QPointF after = photoPointAt(pointer);
    EXPECT_NEAR(after.x(), before.x(), 3.0);
    EXPECT_NEAR(after.y(), before.y(), 3.0);
    EXPECT_EQ(View().image().width(), 2400) << "decoded in full once shown larger";
    EXPECT_EQ(SizeButton().text(), QStringLiteral("最佳显示(S)"));

    for (int notch = 0; notch < 20; ++notch)
        View().zoomAt(pointer, -120);
    EXPECT_EQ(View().mode(), ImageView::Mode::Fitted) << "no smaller than fitted";
    EXPECT_EQ(View().pictureRect(), fitted);
    EXPECT_EQ(SizeButton().text(), QStringLiteral("原图显示(S)"));

    View().zoomAt(pointer, 240);
    SizeButton().click(); // from a zoom back to the fitted view
    EXPECT_EQ(View().mode(), ImageView::Mode::Fitted);
}

// The keys of any picture viewer step as the letters do; Home and End go to the first and last
// photo, passing over videos.
TEST_F(ImagePreviewTest, ViewerKeysStepThroughThePhotos)
{
    AddFile("V0.MOV", "video");
    AddFile("P1.JPG", Photo(64, 48));
    AddFile("P2.JPG", Photo(64, 48));
    AddFile("P3.JPG", Photo(64, 48));
    AddFile("V4.MOV", "video");
    const struct {
        int from;
        Qt::Key key;
        const char* shown;
    } cases[] = {
        {1, Qt::Key_Right, "P2.JPG"}, {1, Qt::Key_PageDown, "P2.JPG"}, {3, Qt::Key_Right, "P1.JPG"},
        {2, Qt::Key_Left, "P1.JPG"},  {2, Qt::Key_PageUp, "P1.JPG"},   {2, Qt::Key_Home, "P1.JPG"},
        {2, Qt::Key_End, "P3.JPG"},   {1, Qt::Key_End, "P3.JPG"},      {3, Qt::Key_Home, "P1.JPG"},
    };
    for (const auto& c : cases) {
        Preview().InitFile(c.from);
        QTest::keyClick(&Preview(), c.key);
        EXPECT_EQ(Shown(), QString::fromLatin1(c.shown)) << c.from << " " << QKeySequence(c.key).toString().toStdString();
    }
    QTest::keyClick(&Preview(), Qt::Key_Delete); // asks, as W does
    EXPECT_EQ(boxes.texts, QStringList({QStringLiteral("确定将 P1.JPG 移到回收站吗？")}));
}

TEST_F(ImagePreviewTest, TheRedLineShowsTheShotTimeAndTheCachedPlace)
{
    ExifFields fields;
    fields.digitized = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10));
    // Minutes stored as a fraction, as some cameras do: 22° 35.25' N, 113° 56.76' E.
    fields.latitude = GpsCoordinate{{TTiffLongWordFraction{22, 1}, {3525, 100}, {0, 1}}, 'N'};
    fields.longitude = GpsCoordinate{{TTiffLongWordFraction{113, 1}, {5676, 100}, {0, 1}}, 'E'};
    AddFile("PLACED.JPG", Photo(64, 48, fields));
    ExifFields unplaced = fields;
    unplaced.latitude = GpsCoordinate{{TTiffLongWordFraction{40, 1}, {1, 1}, {0, 1}}, 'N'};
    AddFile("ELSEWHERE.JPG", Photo(64, 48, unplaced));
    // The location pass stores places under the cell key of the position text.
    ASSERT_TRUE(InsertValue(GpsCellKey(113.9460, 22.5875), "深圳市 南山区 粤海街道", "GPS"));

    Preview().InitFile(0);
    EXPECT_EQ(DateLine().text(), QStringLiteral("2017/05/03 14:22:10 深圳市 南山区 粤海街道")) << "one date format";
    Preview().InitFile(1);
    EXPECT_EQ(DateLine().text(), QStringLiteral("2017/05/03 14:22:10"));
    // A place the list shows (typed by the user) is the one the line shows.
    Main().catalogue().SetPlace(1, "我的农场", PlaceState::Typed);
    Preview().InitFile(1);
    EXPECT_EQ(DateLine().text(), QStringLiteral("2017/05/03 14:22:10 我的农场"));
}

TEST_F(ImagePreviewTest, DeletingAsksFirstAndOpensTheNextPhotoAndTakesTheRawTwinAlong)
{
    AddFile("P0.JPG", Photo(64, 48));
    AddFile("V1.MOV", "video");
    AddFile("P2.JPG", Photo(64, 48));
    // The RAW twin, which the list never shows: left behind it would never be exported again.
    ASSERT_TRUE(WriteBytes(folder.path() + "card/P0.dng", "raw"));
    Preview().InitFile(0);

    answerYes = false;
    QTest::keyClick(&Preview(), Qt::Key_W);
    EXPECT_EQ(boxes.texts, QStringList({"确定将 P0.JPG 移到回收站吗？"})) << "the question names the photo";
    EXPECT_TRUE(QFile::exists(folder.path() + "card/P0.JPG"));
    EXPECT_EQ(Main().catalogue().rows().rowCount(), 3);

    answerYes = true;
    DeleteButton().click();
    EXPECT_FALSE(QFile::exists(folder.path() + "card/P0.JPG"));
    EXPECT_FALSE(QFile::exists(folder.path() + "card/P0.dng"));
    EXPECT_TRUE(QFile::exists(folder.path() + "card/V1.MOV"));
    EXPECT_EQ(Main().catalogue().rows().rowCount(), 2);
    EXPECT_EQ(Shown(), QStringLiteral("P2.JPG")) << "the video row that moved up is passed over";

    DeleteButton().click(); // the last photo
    EXPECT_EQ(Main().catalogue().rows().rowCount(), 1);
    EXPECT_TRUE(Preview().filename.isEmpty());
    EXPECT_TRUE(View().image().isNull());
    EXPECT_TRUE(Preview().isVisible());
}

// A RAW photo's row (a DNG shot without a JPEG) is one of the photos the window steps through:
// it shows the JPEG preview the file carries and the file's own shot time; one without a
// preview shows a message instead, and the window goes on.
TEST_F(ImagePreviewTest, ARawPhotoShowsItsPreviewOrAMessage)
{
    DngShot shot;
    shot.digitized = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10));
    shot.previews = {{Photo(160, 120), 160, 120}};
    AddFile("P0.JPG", Photo(64, 48));
    AddFile("R1.DNG", DngBytes(shot));
    AddFile("V2.MOV", "video");
    shot.previews.clear();
    AddFile("R3.DNG", DngBytes(shot));

    Preview().InitFile(0);
    NextButton().click();
    EXPECT_EQ(Shown(), QStringLiteral("R1.DNG"));
    EXPECT_FALSE(View().image().isNull());
    EXPECT_EQ(View().naturalSize(), QSize(160, 120));
    EXPECT_EQ(DateLine().text(), QStringLiteral("2017/05/03 14:22:10"));
    NextButton().click();
    EXPECT_EQ(Shown(), QStringLiteral("R3.DNG")) << "the video row is passed over";
    EXPECT_TRUE(View().image().isNull());
    NextButton().click();
    EXPECT_EQ(Shown(), QStringLiteral("P0.JPG"));
    EXPECT_FALSE(View().image().isNull());
}

TEST_F(ImagePreviewTest, EscapeClosesTheWindow)
{
    AddFile("P0.JPG", Photo(64, 48));
    Preview().InitFile(0);
    ASSERT_TRUE(Preview().isVisible());
    QTest::keyClick(&Preview(), Qt::Key_Escape);
    EXPECT_FALSE(Preview().isVisible());
}

TEST_F(ImagePreviewTest, ADamagedPhotoShowsAMessageAndTheWindowGoesOn)
{
    const QByteArray photo = Photo(640, 480);
    AddFile("BROKEN.JPG", photo.left(400));
    AddFile("NOTAPHOTO.JPG", "this is text");
    AddFile("GOOD.JPG", photo);
    Preview().InitFile(1);
    EXPECT_TRUE(View().image().isNull());
    Preview().InitFile(0); // a cut-off JPEG still shows what it has, or a message
    NextButton().click();
    NextButton().click();
    EXPECT_EQ(Shown(), QStringLiteral("GOOD.JPG"));
    EXPECT_FALSE(View().image().isNull());
}

} // namespace
