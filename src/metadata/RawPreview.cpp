/*
 * Finds the largest JPEG embedded in a TIFF-based RAW file and reads its bytes. After checking the
 * TIFF header it loads IFD0, the SubIFDs it lists and the directories chained after it into one
 * reused TExifSection; JpegIn judges each, and the candidate with the most pixels, then the most
 * bytes, is kept. IFD0's Orientation is kept too. Only the winner's bytes are read, and they are
 * kept only when they start with the JPEG start-of-image marker; any earlier failure returns the
 * default RawPreview.
 */
#include "metadata/RawPreview.h"

#include "metadata/ExifSource.h"
#include "metadata/TiffDirectory.h"

#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

namespace {

using namespace tiff_tag;

// Compression 7 (JPEG) and 6 (the JPEG of TIFF 6.0, still used for thumbnails).
constexpr uint32_t kJpeg = 7;
constexpr uint32_t kOldStyleJpeg = 6;
// The raw data, compressed as lossless JPEG: a colour filter array's samples, or linear raw.
constexpr uint32_t kColourFilterArray = 32803;
constexpr uint32_t kLinearRaw = 34892;

// Bounds for a damaged file: how many SubIFDs and chained directories are looked at, and the
// largest preview read.
constexpr int kMostSubIfds = 8;
constexpr int kMostChained = 4;
// 64 MiB.
constexpr uint64_t kMostPreviewBytes = 64ull << 20;

// Element i of a SHORT, LONG or IFD tag.
std::optional<uint32_t> Number(const TExifSection& directory, uint16_t id, int i = 0)
{
    const TExifTag* tag = directory.Find(id);
    if (!tag || i < 0 || i >= tag->ElementCount)
        return std::nullopt;
    const uint8_t* data = directory.DataOf(*tag);
    // LoadDirectory has already put the elements into host order, so a plain memcpy gives the
    // value.
    if (tag->DataType == kTiffShort) {
        uint16_t value = 0;
        std::memcpy(&value, data + 2 * size_t(i), 2);
        return value;
    }
    if (tag->DataType == kTiffLong || tag->DataType == kTiffIfd) {
        uint32_t value = 0;
        std::memcpy(&value, data + 4 * size_t(i), 4);
        return value;
    }
    // Any other type, such as BYTE or RATIONAL, gives none.
    return std::nullopt;
}

struct JpegPicture {
    uint64_t offset = 0;
    uint64_t bytes = 0;
    uint64_t pixels = 0; // 0 when the directory does not say
};

// The JPEG picture a directory describes, in one strip or as a thumbnail; none for anything else.
std::optional<JpegPicture> JpegIn(const TExifSection& directory)
{
    // A missing Compression reads as 0 and is rejected, as is any compression other than the two
    // JPEG values.
    const uint32_t compression = Number(directory, kCompression).value_or(0);
    const uint32_t photometric = Number(directory, kPhotometric).value_or(0);
    if ((compression != kJpeg && compression != kOldStyleJpeg) || photometric == kColourFilterArray
        || photometric == kLinearRaw)
        return std::nullopt;
    JpegPicture picture;
    // Multiplied in 64 bits so that large dimensions cannot overflow; 6000 by 4000 gives 24000000,
    // and a missing dimension gives 0.
    picture.pixels = uint64_t(Number(directory, kImageWidth).value_or(0)) * Number(directory, kImageLength).value_or(0);
    const TExifTag* strips = directory.Find(kStripOffsets);
    // A single strip holds the whole JPEG; otherwise the JPEG offset and byte-count tags of a
    // thumbnail are used.
    const bool oneStrip = strips && strips->ElementCount == 1;
    picture.offset = Number(directory, oneStrip ? kStripOffsets : kJpegOffset).value_or(0);
    picture.bytes = Number(directory, oneStrip ? kStripByteCounts : kJpegBytes).value_or(0);
    // Offset 0 means no picture; fewer than 4 bytes cannot hold a JPEG, and more than
    // kMostPreviewBytes are refused.
    if (picture.offset == 0 || picture.bytes < 4 || picture.bytes > kMostPreviewBytes)
        return std::nullopt;
    return picture;
}

} // namespace

RawPreview ReadRawPreview(const QString& path)
{
    RawPreview preview;
    exif::FileSource file;
    QString reason;
    if (!file.Open(path, &reason))
        return preview;
    exif::StreamReader reader(file);
    // With no data pointer the block reads through reader, so each directory is read from the file
    // on demand; base 0 is the file's start.
    exif::TiffBlock block{nullptr, size_t(file.Size()), 0, false, &reader};
    uint8_t head[8];
    if (!reader.Peek(head, sizeof head) || !exif::ReadTiffHeader(head, sizeof head, 0, block.bigEndian))
        return preview;

    TExifSection directory;
    std::optional<JpegPicture> largest;
    // Returns false only when the directory could not be loaded; only IFD0's result is acted on.
    const auto consider = [&](uint64_t offset) {
        if (!exif::LoadDirectory(block, offset, directory))
            return false;
        const std::optional<JpegPicture> picture = JpegIn(directory);
        // Pixels decide first: 1920 by 1080 beats 160 by 120 whatever their byte counts. Bytes
        // settle equal pixels, and a full tie keeps the earlier picture.
        if (picture && (!largest || std::tie(picture->pixels, picture->bytes) > std::tie(largest->pixels, largest->bytes)))
            largest = picture;
        return true;
    };
    // The offset of IFD0, in bytes 4 to 7 of the header, in the order the magic number chose.
    const uint32_t ifd0 = block.U32(head + 4);
    if (ifd0 == 0 || !consider(ifd0))
        return preview;
    // Read before any other directory is loaded, since each call to consider overwrites directory.
    const uint32_t orientation = Number(directory, kOrientation).value_or(1);
    // A value outside 1 to 8 falls back to 1, upright.
    preview.orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
    std::vector<uint32_t> subIfds;
    // The SubIFD offsets are copied out first, for the same reason: loading the first SubIFD
    // replaces IFD0.
    for (int i = 0; i < kMostSubIfds; ++i)
        if (const std::optional<uint32_t> offset = Number(directory, kSubIfds, i))
            subIfds.push_back(*offset);
    for (const uint32_t offset : subIfds)
        consider(offset);
    uint32_t next = exif::NextDirectoryOffset(block, ifd0);
    // Follows the next-directory offsets from IFD0, at most kMostChained of them, so a chain that
    // loops still ends.
    for (int i = 0; next != 0 && i < kMostChained; ++i) {
        consider(next);
        next = exif::NextDirectoryOffset(block, next);
    }
    if (!largest)
        return preview;

    QByteArray jpeg(qsizetype(largest->bytes), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uint8_t*>(jpeg.data());
    // Every byte must be read and the first two must be FF D8; bytes is at least 4, so both exist.
    if (file.ReadAt(largest->offset, bytes, size_t(largest->bytes)) == largest->bytes && bytes[0] == 0xFF && bytes[1] == 0xD8)
        preview.jpeg = jpeg;
    return preview;
}
