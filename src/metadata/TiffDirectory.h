#pragma once
// The TIFF structure inside an Exif block: the header, and directories loaded tolerantly,
// noting what was wrong instead of failing.

#include <cstddef>
#include <cstdint>
#include <vector>

// TIFF data types 1..13 (13 = IFD).
enum TiffType : uint16_t {
    kTiffByte = 1, kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5, kTiffSByte = 6,
    kTiffUndefined = 7, kTiffSShort = 8, kTiffSLong = 9, kTiffSRational = 10, kTiffFloat = 11,
    kTiffDouble = 12, kTiffIfd = 13,
};

// Bytes per element of a type; 0 for a type outside 1..13.
uint32_t TiffElementSize(uint16_t type);

// Problems noted while loading one directory.
enum TMetadataLoadError : unsigned {
    leBadOffset = 1u << 0,    // the directory lies outside the block
    leBadTagCount = 1u << 1,  // the entry count was cut, or two bad entries followed each other
    leBadTagHeader = 1u << 2, // an entry header was bad
};

struct TExifTag {
    uint16_t ID = 0;
    uint16_t DataType = kTiffUndefined;
    int32_t ElementCount = 0;
    bool WellFormed = false;
    uint32_t DataOffset = 0; // where the tag's bytes start in its section's Data
    uint32_t DataBytes = 0;
};

struct TExifSection {
    std::vector<TExifTag> Tags; // sorted by tag number
    unsigned LoadErrors = 0;    // TMetadataLoadError bits
    std::vector<uint8_t> Data;  // the tags' elements, converted to host byte order

    // The tag with this number, or nullptr.
    const TExifTag* Find(uint16_t id) const;
    // The first byte of a tag's elements.
    const uint8_t* DataOf(const TExifTag& tag) const { return Data.data() + tag.DataOffset; }
    void Clear() { Tags.clear(); Data.clear(); LoadErrors = 0; }
};

namespace exif {

class StreamReader;

// A TIFF block of size bytes with the TIFF header at base: in memory (data), or in a file read
// through reader as the directories ask for bytes (a RAW photo is tens of megabytes of which
// only a few directories are wanted).
struct TiffBlock {
    const uint8_t* data = nullptr; // nullptr: read through reader
    size_t size = 0;
    size_t base = 0;
    bool bigEndian = false;
    StreamReader* reader = nullptr;

    // Copies the n bytes at position at; false when the block does not give them all.
    bool Copy(size_t at, size_t n, uint8_t* destination) const;
    // A number of the block's byte order from its bytes.
    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;
};

// Byte order from the header at block.base ("II"/"MM" mark required, order from the magic
// number); false when the header is not one.
bool ReadTiffHeader(const uint8_t* data, size_t size, size_t base, bool& bigEndian);

// Loads the directory at offset (relative to the base) into section. False when bytes the
// block's size promises could not be read (a file that went away or shrank meanwhile).
bool LoadDirectory(const TiffBlock& block, uint64_t offset, TExifSection& section);

// The offset of the directory that follows the one at offset (the 4 bytes after its entries);
// 0 when there is none or it cannot be read.
uint32_t NextDirectoryOffset(const TiffBlock& block, uint64_t offset);

} // namespace exif

// Tag numbers of TIFF's own directories that more than one reader or writer needs.
namespace tiff_tag {
constexpr uint16_t kNewSubFileType = 0x00FE;
constexpr uint16_t kImageWidth = 0x0100;
constexpr uint16_t kImageLength = 0x0101;
constexpr uint16_t kCompression = 0x0103;
constexpr uint16_t kPhotometric = 0x0106;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kStripByteCounts = 0x0117;
constexpr uint16_t kSubIfds = 0x014A;
constexpr uint16_t kJpegOffset = 0x0201; // JPEGInterchangeFormat, as TIFF thumbnails keep their JPEG
constexpr uint16_t kJpegBytes = 0x0202;
} // namespace tiff_tag
