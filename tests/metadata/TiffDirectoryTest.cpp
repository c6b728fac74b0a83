/*
 * Checks how TIFF directories are loaded into a TExifSection. Entries come out sorted by tag with
 * their values in host order, and damaged counts, types and offsets are flagged in LoadErrors.
 * Results must match whether the block is given in memory or read through a StreamReader's window.
 * Each block is built by hand with Patch16 and Patch32 in little-endian order, loaded through
 * LoadFrom over a MemorySource, and checked with Ids and DataOf. A last test covers how
 * ReadTiffHeader chooses the byte order.
 */
#include "JpegFixtures.h"
#include "metadata/ExifSource.h"
#include "metadata/TiffDirectory.h"

#include <gtest/gtest.h>

namespace {

// A little-endian block: header, then one directory at offset 8 with the given entries,
// each (tag, type, count, value field), and a declared entry count.
QByteArray Directory(uint16_t declaredCount, const std::vector<std::array<uint32_t, 4>>& entries, qsizetype tailBytes = 4)
{
    // The offset field in the 8-byte header points just past itself, so the entry count lands at
    // offset 8.
    QByteArray block("II*\0\x08\0\0\0", 8);
    // The declared count may differ from entries.size(), which lets a case claim more entries than
    // the block holds.
    QByteArray count(2, 0);
    Patch16(count, 0, declaredCount, false);
    block.append(count);
    // Each entry takes 12 bytes: tag at 0, type at 2, count at 4, and the value or data offset at
    // 8.
    for (const auto& e : entries) {
        QByteArray entry(12, 0);
        Patch16(entry, 0, uint16_t(e[0]), false);
        Patch16(entry, 2, uint16_t(e[1]), false);
        Patch32(entry, 4, e[2], false);
        Patch32(entry, 8, e[3], false);
        block.append(entry);
    }
    // The default 4 tail bytes hold a zero next-directory offset. A smaller tail cuts the block
    // short, and a larger one leaves room for data. For example, a count of 5 with 2 entries and a
    // 6-byte tail leaves 30 bytes after offset 10, so only 2 whole entries fit.
    return block + QByteArray(tailBytes, 0);
}

// How a block is given: in memory (an APP1 segment), or read through the reader's window as a
// file's directories are.
enum class Backend { Memory, Window };
// Every test runs once through each backend, and the results must not differ.
constexpr Backend kBackends[] = {Backend::Memory, Backend::Window};
const char* Name(Backend backend) { return backend == Backend::Memory ? "memory" : "window"; }

// The directory at offset. Through the window, the source may give only its first gives bytes:
// a file that shrank, or a card that was pulled out, after its size was taken.
struct Loaded {
    // What LoadDirectory filled in; it is read only together with read.
    TExifSection section;
    bool read = false;
};
Loaded LoadFrom(const QByteArray& block, uint64_t offset, Backend backend, qsizetype gives = -1)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
    // When gives is set, the source yields only that many bytes while the TiffBlock still declares
    // the block's full size, which models a file that shrank after its size was taken.
    exif::MemorySource source(bytes, size_t(gives < 0 ? block.size() : gives));
    exif::StreamReader reader(source);
    // A Memory backend hands the TiffBlock the bytes directly; a null pointer makes every read go
    // through the reader.
    const exif::TiffBlock tiff{backend == Backend::Memory ? bytes : nullptr, size_t(block.size()), 0, false, &reader};
    Loaded loaded;
    loaded.read = exif::LoadDirectory(tiff, offset, loaded.section);
    return loaded;
}

TExifSection Load(const QByteArray& block, uint64_t offset = 8, Backend backend = Backend::Memory)
{
    return LoadFrom(block, offset, backend).section;
}

// Same setup as LoadFrom but with the whole block available; returns the offset stored after the
// directory's entries.
uint32_t NextOffset(const QByteArray& block, uint64_t offset, Backend backend)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
    exif::MemorySource source(bytes, size_t(block.size()));
    exif::StreamReader reader(source);
    const exif::TiffBlock tiff{backend == Backend::Memory ? bytes : nullptr, size_t(block.size()), 0, false, &reader};
    return exif::NextDirectoryOffset(tiff, offset);
}

// Ids keeps the order in which the section holds its tags, so tests can check the sort.
std::vector<uint16_t> Ids(const TExifSection& section)
{
    std::vector<uint16_t> ids;
    for (const TExifTag& tag : section.Tags)
        ids.push_back(tag.ID);
    return ids;
}

constexpr uint32_t kGood = kTiffLong;
// TIFF types start at 1, so type 0 marks an entry whose header is bad.
constexpr uint32_t kBadType = 0;

TEST(TiffDirectory, EntriesAreSortedAndConvertedToHostOrder)
{
    for (const Backend backend : kBackends) {
        // The entries are given out of order. The Short entry with count 2 packs both values into
        // its 4-byte field: in little-endian, the low half is 1 and the high half is 2.
        const TExifSection s = Load(Directory(2, {{0x0110, kTiffShort, 2, 0x00020001}, {0x0100, kGood, 1, 4000}}), 8, backend);
        EXPECT_EQ(s.LoadErrors, 0u) << Name(backend);
        ASSERT_EQ(Ids(s), (std::vector<uint16_t>{0x0100, 0x0110})) << Name(backend);
        uint32_t width = 0;
        // memcpy reads the value without assuming DataOf's pointer is aligned for a uint32_t.
        std::memcpy(&width, s.DataOf(s.Tags[0]), 4);
        EXPECT_EQ(width, 4000u) << Name(backend);
        uint16_t shorts[2] = {};
        std::memcpy(shorts, s.DataOf(s.Tags[1]), 4);
        EXPECT_EQ(shorts[0], 1) << Name(backend);
        EXPECT_EQ(shorts[1], 2) << Name(backend);
        // Find looks a tag up by ID and gives nullptr for one the directory lacks.
        EXPECT_NE(s.Find(0x0110), nullptr);
        EXPECT_EQ(s.Find(0x0111), nullptr);
    }
}

TEST(TiffDirectory, LoadingRulesForDamagedDirectories)
{
    // ids lists the tags expected in the loaded section in order; errors is the LoadErrors bit
    // mask expected.
    struct Case {
        const char* name;
        QByteArray block;
        uint64_t offset;
        std::vector<uint16_t> ids;
        unsigned errors;
    };
    // The cases pin these rules. A count beyond the block is cut to whole entries. One bad entry
    // is kept as an empty placeholder and loading goes on, but a second bad entry, or a bad entry
    // after a cut count, ends the directory there. Data outside the block, or overlapping the
    // 8-byte header, makes the entry bad. A count of 0x20000000 rationals of 8 bytes comes to 2^32
    // bytes, more than 32 bits can hold.
    const Case cases[] = {
        {"countCutToWholeEntries", Directory(5, {{1, kGood, 1, 0}, {2, kGood, 1, 0}}, 6), 8, {1, 2}, leBadTagCount},
        {"directoryPastTheBlock", Directory(1, {{1, kGood, 1, 0}}), 4000, {}, leBadOffset},
        {"oneBadEntryIsKeptEmpty", Directory(3, {{1, kGood, 1, 0}, {2, kBadType, 1, 0}, {3, kGood, 1, 0}}), 8, {1, 2, 3}, leBadTagHeader},
        {"twoBadEntriesEndTheDirectory",
         Directory(4, {{1, kGood, 1, 0}, {2, kBadType, 1, 0}, {3, kBadType, 1, 0}, {4, kGood, 1, 0}}), 8, {1, 2},
         leBadTagHeader | leBadTagCount},
        {"badFirstEntryAfterACutCount", Directory(9, {{1, kBadType, 1, 0}, {2, kGood, 1, 0}}, 4), 8, {}, leBadTagCount | leBadTagHeader},
        {"dataOffsetPastTheBlock", Directory(2, {{1, kTiffAscii, 20, 0xFFFF}, {2, kGood, 1, 0}}), 8, {1, 2}, leBadTagHeader},
        {"dataOffsetInsideTheHeader", Directory(1, {{1, kTiffAscii, 20, 4}}, 40), 8, {1}, leBadTagHeader},
        {"countTooLargeForAnyBlock", Directory(1, {{1, kTiffRational, 0x20000000, 8}}), 8, {1}, leBadTagHeader},
    };
    // Every damaged case runs through both backends, so the window must apply the same rules as
    // memory.
    for (const Case& c : cases)
        for (const Backend backend : kBackends) {
            const TExifSection s = Load(c.block, c.offset, backend);
            EXPECT_EQ(Ids(s), c.ids) << c.name << " " << Name(backend);
            EXPECT_EQ(s.LoadErrors, c.errors) << c.name << " " << Name(backend);
            for (const TExifTag& tag : s.Tags)
                if (!tag.WellFormed) {
                    // A tag that is not WellFormed keeps its ID but carries an undefined type, a
                    // zero count and zero bytes, so no caller reads data that is not there.
                    EXPECT_TRUE(tag.DataType == kTiffUndefined && tag.ElementCount == 0 && tag.DataBytes == 0) << c.name;
                }
        }
}

// A RAW photo's directories and their data lie anywhere in tens of megabytes: read through the
// window, wherever they are, as from memory; a file that ends before its size fails the load.
TEST(TiffDirectory, AFilesDirectoryIsReadWhereverItLies)
{
    constexpr qsizetype kDirectoryAt = 200000; // beyond the first window
    constexpr qsizetype kTextAt = 250000;      // beyond the directory
    // Apart from the header, the directory and its text, the file stays zero bytes, so a directory
    // read at offset 8 comes out empty.
    QByteArray file(300000, '\0');
    file.replace(0, 4, QByteArray("II*\0", 4));
    // The header's offset points at the directory far into the file.
    Patch32(file, 4, kDirectoryAt, false);
    // Layout at kDirectoryAt: count at +0, the single entry from +2 to +13, and the next-directory
    // offset at +14, which makes the directory 18 bytes long.
    Patch16(file, kDirectoryAt, 1, false);
    Patch16(file, kDirectoryAt + 2, 0x010E, false); // ImageDescription
    Patch16(file, kDirectoryAt + 4, kTiffAscii, false);
    // Nine bytes of ASCII do not fit in the 4-byte value field, so the entry stores an offset to
    // kTextAt instead.
    Patch32(file, kDirectoryAt + 6, 9, false);
    Patch32(file, kDirectoryAt + 10, kTextAt, false);
    Patch32(file, kDirectoryAt + 14, 8, false); // the next directory
    file.replace(kTextAt, 9, QByteArray("far text\0", 9));

    for (const Backend backend : kBackends) {
        const Loaded loaded = LoadFrom(file, kDirectoryAt, backend);
        EXPECT_TRUE(loaded.read) << Name(backend);
        ASSERT_EQ(Ids(loaded.section), std::vector<uint16_t>{0x010E}) << Name(backend);
        const TExifTag& text = loaded.section.Tags[0];
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(loaded.section.DataOf(text)), text.DataBytes),
                  QByteArray("far text\0", 9)) << Name(backend);
        EXPECT_EQ(NextOffset(file, kDirectoryAt, backend), 8u) << Name(backend);
        // The zero bytes at offset 8 read as a count of 0 followed by a next offset of 0.
        EXPECT_EQ(NextOffset(file, 8, backend), 0u) << "an empty directory with no next one";
    }

    const struct {
        const char* name;
        qsizetype gives;
    } shrunk[] = {{"directoryGone", kDirectoryAt - 100}, {"dataGone", kDirectoryAt + 18}};
    for (const auto& c : shrunk) {
        const Loaded loaded = LoadFrom(file, kDirectoryAt, Backend::Window, c.gives);
        EXPECT_FALSE(loaded.read) << c.name;
        // A failed load leaves no partial tags or data in the section.
        EXPECT_TRUE(loaded.section.Tags.empty() && loaded.section.Data.empty()) << c.name;
    }
}

TEST(TiffDirectory, TheHeaderTakesTheByteOrderFromTheMagicNumber)
{
    struct Case {
        const char* header;
        bool valid;
        bool bigEndian;
    };
    // The byte order follows how the 42 of the magic number is laid out, not the II or MM letters,
    // so II\0* reads as big-endian. Unknown letters or a wrong magic number make the header
    // invalid.
    const Case cases[] = {
        {"II*\0", true, false}, {"MM\0*", true, true}, {"II\0*", true, true}, {"MM*\0", true, false},
        {"IM*\0", false, false}, {"II+\0", false, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite value shows that ReadTiffHeader sets bigEndian itself.
        bool bigEndian = !c.bigEndian;
        const bool valid = exif::ReadTiffHeader(reinterpret_cast<const uint8_t*>(c.header), 4, 0, bigEndian);
        EXPECT_EQ(valid, c.valid) << c.header;
        if (c.valid)
            EXPECT_EQ(bigEndian, c.bigEndian) << c.header;
    }
}

} // namespace
