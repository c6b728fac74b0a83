#include "preview/JpegDecoder.h"

#include "metadata/ExifData.h"
#include "metadata/RawPreview.h"
#include "metadata/TiffDirectory.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <turbojpeg.h>

namespace {

// The smallest of the codec's scales at which the picture still covers what fitting it into
// the area needs.
tjscalingfactor ChooseScale(int width, int height, QSize fitInto)
{
    tjscalingfactor chosen{1, 1};
    if (!fitInto.isValid() || fitInto.isEmpty())
        return chosen;
    const double shrink = std::min(1.0, std::min(double(fitInto.width()) / width, double(fitInto.height()) / height));
    for (const tjscalingfactor factor : {tjscalingfactor{1, 2}, tjscalingfactor{1, 4}, tjscalingfactor{1, 8}}) {
        if (double(factor.num) / factor.denom < shrink)
            break;
        chosen = factor;
    }
    return chosen;
}

DecodedPhoto DecodeWithQt(const QString& path)
{
    DecodedPhoto photo;
    QImageReader reader(path);
    photo.image = reader.read();
    if (photo.image.isNull())
        photo.error = QStringLiteral("无法显示图片：%1").arg(reader.errorString());
    photo.fullSize = photo.image.size();
    return photo;
}

// Decodes a JPEG turned upright as orientation says.
DecodedPhoto DecodeJpeg(const QByteArray& bytes, int orientation, QSize fitInto)
{
    DecodedPhoto photo;
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (tjDecompressHeader3(decoder, data, (unsigned long)bytes.size(), &width, &height, &subsampling, &colourspace) != 0
        || width <= 0 || height <= 0) {
        photo.error = QStringLiteral("无法显示图片：%1").arg(QString::fromLocal8Bit(tjGetErrorStr2(decoder)));
        tjDestroy(decoder);
        return photo;
    }
    // A picture stored on its side is fitted as it will stand.
    const bool sideways = orientation >= 5;
    photo.fullSize = sideways ? QSize(height, width) : QSize(width, height);
    const tjscalingfactor scale = ChooseScale(width, height, sideways ? fitInto.transposed() : fitInto);
    const int scaledWidth = TJSCALED(width, scale);
    const int scaledHeight = TJSCALED(height, scale);
    QImage image(scaledWidth, scaledHeight, QImage::Format_RGB32);
    const int status = tjDecompress2(decoder, data, (unsigned long)bytes.size(), image.bits(), scaledWidth,
                                     int(image.bytesPerLine()), scaledHeight, TJPF_BGRX, TJFLAG_FASTDCT);
    // A warning (a truncated or slightly damaged file) still gives a picture worth showing.
    if (status != 0 && tjGetErrorCode(decoder) == TJERR_FATAL) {
        photo.error = QStringLiteral("无法显示图片：%1").arg(QString::fromLocal8Bit(tjGetErrorStr2(decoder)));
        image = QImage();
    }
    tjDestroy(decoder);
    photo.image = Upright(image, orientation);
    return photo;
}

} // namespace

DecodedPhoto DecodePhoto(const QString& path, QSize fitInto)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, {}, QStringLiteral("无法打开图片：%1").arg(file.errorString())};
    const QByteArray head = file.peek(4);
    bool bigEndian = false;
    if (head.size() == 4 && exif::ReadTiffHeader(reinterpret_cast<const uint8_t*>(head.constData()), 4, 0, bigEndian)) {
        // A RAW photo: its raw data is no picture to show, the JPEG preview it carries is.
        const RawPreview preview = ReadRawPreview(path);
        if (preview.jpeg.isEmpty())
            return {{}, {}, QStringLiteral("无法预览 RAW 照片：文件中没有可显示的预览图")};
        return DecodeJpeg(preview.jpeg, preview.orientation, fitInto);
    }
    if (head.size() < 2 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return DecodeWithQt(path); // not a JPEG, whatever its name says
    const QByteArray bytes = file.readAll();
    TExifData exif;
    exif.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return DecodeJpeg(bytes, exif.Orientation(), fitInto);
}

QImage Upright(const QImage& picture, int orientation)
{
    if (picture.isNull() || orientation <= 1 || orientation > 8)
        return picture;
    // Turned a quarter clockwise first where the orientation asks for one, then mirrored.
    const bool quarter = orientation >= 5;
    const QImage turned = quarter ? picture.transformed(QTransform().rotate(orientation == 8 || orientation == 5 ? 270 : 90))
                                  : orientation == 3 ? picture.transformed(QTransform().rotate(180)) : picture;
    switch (orientation) {
    case 2: return turned.mirrored(true, false);
    case 4: return turned.mirrored(false, true);
    case 5: return turned.mirrored(false, true);
    case 7: return turned.mirrored(false, true);
    default: return turned;
    }
}
