/*
 * Builds DNG test files byte by byte. TiffWriter produces the IFD0, Exif and GPS block. DngBytes
 * first builds that block with zero offsets only to learn its size, then lays out the SubIFDs, an
 * optional directory after IFD0, the raw data and the previews after it. It then builds the block
 * again with the real offsets and appends the small directories from SmallDirectory, followed by
 * the data. The layout holds only because the block's size does not change with the offset values.
 */
#include "DngFixtures.h"

#include "JpegFixtures.h"
#include "metadata/ExifWriter.h"
#include "metadata/TiffDirectory.h"

#include <algorithm>

namespace {

using namespace tiff_tag;
constexpr uint16_t kDngVersion = 0xC612;

// TIFF Compression values; kYCbCr and kColourFilterArray are PhotometricInterpretation values.
constexpr uint32_t kUncompressed = 1;
constexpr uint32_t kOldStyleJpeg = 6;
constexpr uint32_t kJpeg = 7;
constexpr uint32_t kYCbCr = 6;
constexpr uint32_t kColourFilterArray = 32803;

// One directory entry holding a single value; type decides whether value is written as 16 or 32
// bits.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t value;
};

// The entries of a picture stored in one strip.
std::vector<Entry> Strip(uint32_t subFileType, uint32_t compression, uint32_t photometric, int width, int height,
                         uint32_t offset, qint64 bytes)
{
    // Seven entries; kStripEntries must match this count for the SubIFD offsets computed in
    // DngBytes to hold.
    return {{kNewSubFileType, kTiffLong, subFileType}, {kImageWidth, kTiffLong, uint32_t(width)},
            {kImageLength, kTiffLong, uint32_t(height)}, {kCompression, kTiffShort, compression},
            {kPhotometric, kTiffShort, photometric}, {kStripOffsets, kTiffLong, offset},
            {kStripByteCounts, kTiffLong, uint32_t(bytes)}};
}

constexpr uint32_t kStripEntries = 7;
constexpr uint32_t kThumbnailEntries = 5;

// A 2-byte entry count, 12 bytes per entry and a 4-byte next offset, so 7 entries take 2 + 84 + 4
// = 90 bytes.
uint32_t DirectoryBytes(uint32_t entries) { return 2 + 12 * entries + 4; }

// A directory of one-value entries in tag order, followed by the next directory's offset.
QByteArray SmallDirectory(std::vector<Entry> entries, uint32_t next = 0)
{
    // TIFF wants entries in ascending tag order; the sort works on the copy passed by value.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    QByteArray out(DirectoryBytes(uint32_t(entries.size())), '\0');
    Patch16(out, 0, uint16_t(entries.size()), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const qsizetype at = 2 + 12 * qsizetype(i);
        Patch16(out, at, entries[i].tag, false);
        Patch16(out, at + 2, entries[i].type, false);
        // The count is always 1, so the value fits inside the entry's own 4-byte field, with a
        // SHORT in its first two bytes.
        Patch32(out, at + 4, 1, false);
        if (entries[i].type == kTiffShort)
            Patch16(out, at + 8, uint16_t(entries[i].value), false);
        else
            Patch32(out, at + 8, entries[i].value, false);
    }
    // The last four bytes give the next directory's offset; 0 ends the chain.
    Patch32(out, out.size() - 4, next, false);
    return out;
}

} // namespace

QByteArray DngRawStart() { return QByteArray("\xFF\xD8\xFF\xC3", 4); }

QByteArray DngBytes(const DngShot& shot)
{
    using Listing = DngShot::Listing;
    const std::vector<DngPreview>& previews = shot.previews;
    // The previews that get a SubIFD of their own.
    const size_t firstInSubIfd = shot.listing == Listing::SubIfds || previews.empty() ? 0 : 1;

    // IFD0, the Exif and the GPS directory; the block's size does not depend on the offsets.
    const auto head = [&](const std::vector<uint32_t>& subIfds, uint32_t firstPreviewAt) {
        TiffWriter writer(false);
        const auto add = [&](const std::vector<Entry>& entries) {
            for (const Entry& e : entries)
                writer.Add(TiffWriter::kIfd0, e.tag, e.type, {e.value});
        };
        // Under Ifd0 listing, IFD0 itself describes preview 0 as a JPEG strip, which is why the
        // block needs firstPreviewAt.
        if (shot.listing == Listing::Ifd0 && !previews.empty())
            add(Strip(1, kJpeg, kYCbCr, previews[0].width, previews[0].height, firstPreviewAt, previews[0].jpeg.size()));
        else // a thumbnail in plain pixels, whose strip the readers here never look at
            add({{kNewSubFileType, kTiffLong, 1}, {kCompression, kTiffShort, kUncompressed}});
        writer.Add(TiffWriter::kIfd0, kOrientation, kTiffShort, {shot.orientation});
        // The entry's count sets the block's size, so the measuring build passes zeros of the same
        // count.
        writer.Add(TiffWriter::kIfd0, kSubIfds, kTiffLong, subIfds);
        writer.Add(TiffWriter::kIfd0, kDngVersion, kTiffByte, {1, 4, 0, 0});
        if (shot.digitized)
            writer.AddAscii(TiffWriter::kExifIfd, 0x9004,
                            shot.digitized->toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1() + '\0');
        if (shot.latitude && shot.longitude) {
            // GPSVersionID 2.3.0.0.
            writer.Add(TiffWriter::kGpsIfd, 0, kTiffByte, {2, 3, 0, 0});
            uint16_t refTag = 1;
            // Latitude fills tags 1 and 2 and longitude tags 3 and 4: first the ref letter, then
            // degrees, minutes and seconds as rationals.
            for (const GpsCoordinate& c : {GpsFromDegrees(*shot.latitude, true), GpsFromDegrees(*shot.longitude, false)}) {
                writer.AddAscii(TiffWriter::kGpsIfd, refTag, QByteArray(1, c.ref) + '\0');
                writer.AddRationals(TiffWriter::kGpsIfd, uint16_t(refTag + 1), {c.dms.begin(), c.dms.end()});
                refTag += 2;
            }
        }
        return writer.Build();
    };

    // Where everything goes: the TIFF block, the raw picture's SubIFD, the previews' SubIFDs,
    // the directory after IFD0, the raw picture, the previews.
    const size_t subIfdCount = 1 + previews.size() - firstInSubIfd;
    // The measuring build uses zero offsets with the same entry counts as the real one, so its
    // size equals the final block's.
    uint32_t at = uint32_t(head(std::vector<uint32_t>(subIfdCount, 0), 0).tiff.size());
    std::vector<uint32_t> subIfds;
    for (size_t i = 0; i < subIfdCount; ++i) {
        subIfds.push_back(at);
        at += DirectoryBytes(kStripEntries);
    }
    // Only NextIfd with at least one preview gets a directory after IFD0.
    const bool nextIfd = shot.listing == Listing::NextIfd && !previews.empty();
    const uint32_t nextIfdAt = nextIfd ? at : 0;
    at += nextIfd ? DirectoryBytes(kThumbnailEntries) : 0;
    const uint32_t rawAt = at;
    at += uint32_t(shot.rawBytes);
    std::vector<uint32_t> previewAt;
    for (const DngPreview& preview : previews) {
        previewAt.push_back(at);
        at += uint32_t(preview.jpeg.size());
    }

    // The real build, with the offsets just computed.
    const TiffWriter::Layout layout = head(subIfds, previewAt.empty() ? 0 : previewAt[0]);
    QByteArray out = layout.tiff;
    if (nextIfd) {
        const qsizetype ifd0 = layout.ifdOffsets[TiffWriter::kIfd0];
        // IFD0's entry count, read little-endian; its next-directory offset follows the last entry
        // at 2 + 12 * entries.
        const int entries = uchar(out[ifd0]) | uchar(out[ifd0 + 1]) << 8;
        Patch32(out, ifd0 + 2 + 12 * entries, nextIfdAt, false);
    }
    // The raw picture's SubIFD comes first, matching subIfds[0], and the previews' follow in
    // order.
    out += SmallDirectory(Strip(0, kJpeg, kColourFilterArray, 4000, 3000, rawAt, shot.rawBytes));
    for (size_t i = firstInSubIfd; i < previews.size(); ++i)
        out += SmallDirectory(Strip(1, kJpeg, kYCbCr, previews[i].width, previews[i].height, previewAt[i], previews[i].jpeg.size()));
    if (nextIfd)
        out += SmallDirectory({{kImageWidth, kTiffLong, uint32_t(previews[0].width)},
                               {kImageLength, kTiffLong, uint32_t(previews[0].height)},
                               {kCompression, kTiffShort, kOldStyleJpeg},
                               {kJpegOffset, kTiffLong, previewAt[0]},
                               {kJpegBytes, kTiffLong, uint32_t(previews[0].jpeg.size())}});

    QByteArray raw(shot.rawBytes, '\0');
    char* bytes = raw.data();
    // A byte pattern from i * 13 + 5: i = 0 gives 5, and i = 20 gives 265, which wraps to 9.
    for (qint64 i = 0; i < shot.rawBytes; ++i)
        bytes[i] = char(i * 13 + 5);
    // Swapping the first four bytes for DngRawStart keeps the length at rawBytes, provided
    // rawBytes is at least 4.
    out += DngRawStart() + raw.mid(4);
    // Appended in order, matching previewAt.
    for (const DngPreview& preview : previews)
        out += preview.jpeg;
    return out;
}
