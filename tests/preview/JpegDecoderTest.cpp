// Photos shown upright, whichever way the camera stored them; RAW photos by their JPEG preview.
#include "preview/JpegDecoder.h"

#include "DngFixtures.h"
#include "JpegFixtures.h"
#include "TestFiles.h"
#include "metadata/ExifWriter.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A picture of four coloured quarters: red, green on top; blue, white below.
QImage Quarters(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelColor(x, y, y < height / 2 ? (x < width / 2 ? Qt::red : Qt::green) : (x < width / 2 ? Qt::blue : Qt::white));
    return picture;
}

// The quarter's colour as a letter, read at the middle of each quarter: "rgbw" is as stored.
QString QuarterLetters(const QImage& picture)
{
    QString letters;
    for (const QPointF at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QColor c = picture.pixelColor(int(at.x() * picture.width()), int(at.y() * picture.height()));
        letters += c.red() > 200 && c.green() > 200 ? u'w' : c.red() > 200 ? u'r' : c.green() > 200 ? u'g' : c.blue() > 200 ? u'b' : u'?';
    }
    return letters;
}

TEST(DecodePhoto, EveryExifOrientationStandsUpright)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Quarters(160, 80).save(&buffer, "JPG", 95));
    const struct {
        int orientation;
        const char* quarters; // top left, top right, bottom left, bottom right once upright
    } cases[] = {{1, "rgbw"}, {2, "grwb"}, {3, "wbgr"}, {4, "bwrg"}, {5, "rbgw"}, {6, "brwg"}, {7, "wgbr"}, {8, "gwrb"}};
    TempFolder folder;
    for (const auto& c : cases) {
        ExifFields fields;
        fields.orientation = uint16_t(c.orientation);
        const QString path = folder.file(QStringLiteral("O%1.JPG").arg(c.orientation));
        ASSERT_TRUE(WriteBytes(path, InsertApp1Segment(jpeg, BuildExifApp1(fields))));
        const DecodedPhoto full = DecodePhoto(path);
        const QSize upright = c.orientation >= 5 ? QSize(80, 160) : QSize(160, 80);
        EXPECT_EQ(full.fullSize, upright) << c.orientation;
        EXPECT_EQ(full.image.size(), upright) << c.orientation;
        EXPECT_EQ(QuarterLetters(full.image), QString::fromLatin1(c.quarters)) << c.orientation;
        // Decoded small for a small area, as the preview does: the area is fitted as it stands.
        const DecodedPhoto small = DecodePhoto(path, c.orientation >= 5 ? QSize(20, 40) : QSize(40, 20));
        EXPECT_EQ(small.image.size(), upright / 4) << c.orientation;
        EXPECT_EQ(QuarterLetters(small.image), QString::fromLatin1(c.quarters)) << c.orientation;
    }
}

// A RAW photo shows the JPEG preview it carries, upright as the raw picture stands, and only its
// directories and that preview are read of its tens of megabytes; one without a preview says so.
TEST(DecodePhoto, ARawPhotoShowsItsJpegPreviewUpright)
{
    QByteArray preview;
    QBuffer buffer(&preview);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(Quarters(160, 80).save(&buffer, "JPG", 95));
    TempFolder folder;
    DngShot shot;
    shot.orientation = 6;
    shot.rawBytes = 25'000'000;
    shot.previews = {{preview, 160, 80}};
    ASSERT_TRUE(WriteBytes(folder.file("DJI_0001.DNG"), DngBytes(shot)));

    const qint64 before = BytesReadSoFar();
    const DecodedPhoto full = DecodePhoto(folder.file("DJI_0001.DNG"));
    const qint64 read = BytesReadSoFar() - before;
    EXPECT_EQ(full.fullSize, QSize(80, 160));
    EXPECT_EQ(full.image.size(), QSize(80, 160));
    EXPECT_EQ(QuarterLetters(full.image), QStringLiteral("brwg"));
    EXPECT_LE(read, 1024 * 1024) << "not the raw data";
    const DecodedPhoto small = DecodePhoto(folder.file("DJI_0001.DNG"), QSize(20, 40));
    EXPECT_EQ(small.image.size(), QSize(20, 40));

    shot.previews.clear();
    shot.rawBytes = 300000;
    ASSERT_TRUE(WriteBytes(folder.file("DJI_0002.DNG"), DngBytes(shot)));
    const DecodedPhoto none = DecodePhoto(folder.file("DJI_0002.DNG"));
    EXPECT_TRUE(none.image.isNull());
    EXPECT_EQ(none.error, QStringLiteral("无法预览 RAW 照片：文件中没有可显示的预览图"));
}

} // namespace
