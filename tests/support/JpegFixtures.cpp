/*
 * Builds JPEG byte streams and helpers for the metadata tests. SyntheticJpeg puts the given
 * segments between a start marker and a fixed scan and end. EncodedJpeg encodes a real gradient
 * picture with TurboJPEG. PhotoBytes reuses one encoded 16x16 picture and inserts an Exif APP1
 * segment built from the fields. The rest load, patch, format and write bytes.
 */
#include "JpegFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <turbojpeg.h>

QByteArray SyntheticJpeg(const std::vector<Segment>& segments)
{
    QByteArray out("\xFF\xD8", 2);
    for (const Segment& segment : segments) {
        // The length field counts its own two bytes: 10 bytes of data give 12, written high byte
        // first as 0x00 0x0C.
        const int length = int(segment.data.size()) + 2;
        out.append('\xFF').append(char(segment.marker)).append(char(length >> 8)).append(char(length & 0xFF));
        out.append(segment.data);
    }
    out.append(QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10)); // start of scan
    out.append(QByteArray("\x12\x34\x56\x78", 4));                         // "picture" data
    out.append(QByteArray("\xFF\xD9", 2));
    return out;
}

QByteArray EncodedJpeg(int width, int height, int seed)
{
    // Three bytes per pixel, rows packed one after another; the size_t casts keep the product out
    // of int range.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // Red rises across the picture: with width 16, x = 15 gives 3825 / 16 = 239.
            p[0] = static_cast<unsigned char>(x * 255 / width);
            p[1] = static_cast<unsigned char>(y * 255 / height);
            p[2] = static_cast<unsigned char>((x + y + seed * 37) & 0xFF);
        }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long jpegBytes = 0;
    // Pitch 0 means rows of width × 3 bytes with no padding; 4:2:0 chroma subsampling at quality
    // 90.
    const int status = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &jpegBytes,
                                   TJSAMP_420, 90, 0);
    QByteArray out = status == 0 ? QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(jpegBytes)) : QByteArray();
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

LoadedExif LoadBytes(const QByteArray& bytes)
{
    LoadedExif loaded;
    loaded.result = loaded.data.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return loaded;
}

void Patch16(QByteArray& bytes, qsizetype pos, uint16_t value, bool bigEndian)
{
    // With value 0x1234, big-endian stores 0x12 then 0x34 at pos; little-endian stores 0x34 then
    // 0x12.
    bytes[pos + (bigEndian ? 0 : 1)] = char(value >> 8);
    bytes[pos + (bigEndian ? 1 : 0)] = char(value & 0xFF);
}

void Patch32(QByteArray& bytes, qsizetype pos, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        bytes[pos + i] = char(value >> (bigEndian ? 8 * (3 - i) : 8 * i));
}

QString DateText(const TDateTimeTagValue& value)
{
    if (value.MissingOrInvalid())
        return QStringLiteral("missing");
    return DaysToDateTime(value.AsDateTime()).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss.zzz"));
}

QByteArray PhotoBytes(const std::optional<ExifFields>& fields)
{
    // Encoded once, on the first call, and shared by every later call.
    static const QByteArray picture = EncodedJpeg(16, 16, 1);
    return fields ? InsertApp1Segment(picture, BuildExifApp1(*fields)) : picture;
}

QByteArray PlacedPhotoBytes(double latitude, double longitude)
{
    ExifFields fields;
    fields.digitized = QDateTime(QDate(2017, 8, 5), QTime(14, 0, 0));
    fields.latitude = GpsFromDegrees(latitude, true);
    fields.longitude = GpsFromDegrees(longitude, false);
    return PhotoBytes(fields);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
