#include "metadata/TiffDirectory.h"

#include "metadata/ExifSource.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
constexpr uint32_t kElementSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
constexpr size_t kEntryBytes = 12;
} // namespace

uint32_t TiffElementSize(uint16_t type)
{
    return type < 14 ? kElementSizes[type] : 0;
}

const TExifTag* TExifSection::Find(uint16_t id) const
{
    const auto it = std::lower_bound(Tags.begin(), Tags.end(), id,
                                     [](const TExifTag& tag, uint16_t wanted) { return tag.ID < wanted; });
    return (it != Tags.end() && it->ID == id) ? &*it : nullptr;
}

namespace exif {

bool TiffBlock::Copy(size_t at, size_t n, uint8_t* destination) const
{
    if (at > size || n > size - at)
        return false;
    if (n == 0)
        return true;
    if (data) {
        std::memcpy(destination, data + at, n);
        return true;
    }
    reader->Seek(at);
    return reader->Read(destination, n);
}

uint16_t TiffBlock::U16(const uint8_t* p) const
{
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t TiffBlock::U32(const uint8_t* p) const
{
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

bool ReadTiffHeader(const uint8_t* data, size_t size, size_t base, bool& bigEndian)
{
    if (size < base + 4)
        return false;
    const uint8_t* p = data + base;
    const bool marked = (p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M');
    if (!marked)
        return false;
    // The magic number decides the byte order, whatever the mark says.
    if (p[2] == 0x2A && p[3] == 0x00)
        bigEndian = false;
    else if (p[2] == 0x00 && p[3] == 0x2A)
        bigEndian = true;
    else
        return false;
    return true;
}

namespace {

struct RawEntry {
    uint16_t tag;
    uint16_t type;
    int32_t count;
    size_t dataAt; // where the element bytes start in the block
    bool wellFormed;
};

// The entry whose 12 bytes are p, found at position at of the block.
RawEntry ReadEntry(const TiffBlock& block, const uint8_t* p, size_t at)
{
    RawEntry entry{block.U16(p), block.U16(p + 2), int32_t(block.U32(p + 4)), at + 8, false};
    const uint32_t elementSize = TiffElementSize(entry.type);
    const uint64_t dataBytes = uint64_t(uint32_t(entry.count)) * elementSize;
    if (dataBytes > 4) {
        const uint64_t offset = block.U32(p + 8);
        if (offset >= 8 && block.base + offset + dataBytes <= block.size)
            entry.dataAt = static_cast<size_t>(block.base + offset);
        else
            entry.count = -1; // the data lies outside the block
    }
    // The product must also be a non-negative signed 32-bit number.
    entry.wellFormed = elementSize != 0 && entry.count >= 0 && dataBytes <= 0x7FFFFFFFu;
    return entry;
}

// The tag of an entry, its elements appended to data; false when they could not be read.
bool MakeTag(const TiffBlock& block, const RawEntry& entry, std::vector<uint8_t>& data, TExifTag& tag)
{
    tag.ID = entry.tag;
    if (!entry.wellFormed)
        return true; // UNDEFINED with no elements: found by number, yields no value
    tag.DataType = entry.type;
    tag.ElementCount = entry.count;
    tag.WellFormed = true;
    const uint32_t elementSize = TiffElementSize(entry.type);
    const size_t bytes = size_t(entry.count) * elementSize;
    tag.DataOffset = uint32_t(data.size());
    tag.DataBytes = uint32_t(bytes);
    data.resize(data.size() + bytes);
    if (!block.Copy(entry.dataAt, bytes, data.data() + tag.DataOffset))
        return false;
    // Convert to host order word by word: 2-byte words for the 16-bit types, 8-byte words
    // for DOUBLE, 4-byte words for everything else wider than a byte (a rational is two).
    const size_t word = elementSize == 1 ? 1 : (elementSize == 2 ? 2 : (entry.type == kTiffDouble ? 8 : 4));
    const bool swap = block.bigEndian != (std::endian::native == std::endian::big);
    if (word > 1 && swap) {
        uint8_t* to = data.data() + tag.DataOffset;
        for (size_t i = 0; i < bytes; i += word)
            std::reverse(to + i, to + i + word);
    }
    return true;
}

} // namespace

bool LoadDirectory(const TiffBlock& block, uint64_t offset, TExifSection& section)
{
    section.Clear();
    const uint64_t start = block.base + offset;
    if (start + 2 > block.size) {
        section.LoadErrors |= leBadOffset;
        return true;
    }
    uint8_t countBytes[2];
    if (!block.Copy(static_cast<size_t>(start), 2, countBytes))
        return false;
    const uint64_t maxEntries = (block.size - start - 2) / kEntryBytes;
    uint64_t count = block.U16(countBytes);
    if (count > maxEntries) {
        count = maxEntries;
        section.LoadErrors |= leBadTagCount;
    }
    // The entries in one read: a file's directory is then one read, or none when the first
    // window holds it.
    std::vector<uint8_t> table(static_cast<size_t>(count) * kEntryBytes);
    if (!block.Copy(static_cast<size_t>(start + 2), table.size(), table.data()))
        return false;

    std::vector<RawEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(i * kEntryBytes);
        const RawEntry entry = ReadEntry(block, table.data() + at, static_cast<size_t>(start + 2) + at);
        if (!entry.wellFormed) {
            const bool previousBad = !entries.empty() && !entries.back().wellFormed;
            if (previousBad) {
                section.LoadErrors |= leBadTagCount;
                break; // keep the entries before this one
            }
            if (entries.empty() && (section.LoadErrors & leBadTagCount)) {
                section.LoadErrors |= leBadTagHeader;
                return true; // a bad first entry after a cut count: nothing in this directory is trusted
            }
            section.LoadErrors |= leBadTagHeader;
        }
        entries.push_back(entry);
    }

    size_t dataBytes = 0;
    for (const RawEntry& entry : entries)
        if (entry.wellFormed)
            dataBytes += size_t(entry.count) * TiffElementSize(entry.type);
    section.Data.reserve(dataBytes);
    section.Tags.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (!MakeTag(block, entries[i], section.Data, section.Tags[i])) {
            section.Clear();
            return false;
        }
    const auto byNumber = [](const TExifTag& a, const TExifTag& b) { return a.ID < b.ID; };
    if (!std::is_sorted(section.Tags.begin(), section.Tags.end(), byNumber)) // writers sort them already
        std::stable_sort(section.Tags.begin(), section.Tags.end(), byNumber);
    return true;
}

uint32_t NextDirectoryOffset(const TiffBlock& block, uint64_t offset)
{
    const uint64_t start = block.base + offset;
    uint8_t bytes[4];
    if (start > block.size || !block.Copy(static_cast<size_t>(start), 2, bytes))
        return 0;
    const uint64_t end = start + 2 + uint64_t(block.U16(bytes)) * kEntryBytes;
    return end <= block.size && block.Copy(static_cast<size_t>(end), 4, bytes) ? block.U32(bytes) : 0;
}

} // namespace exif
