// The JPEG preview a RAW photo carries, for the photo window.
#include "metadata/ExifSource.h"
#include "metadata/RawPreview.h"

#include "DngFixtures.h"
#include "JpegFixtures.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

// The largest JPEG the file lists, wherever it lists it; never the raw data, though that is a
// JPEG stream too (lossless) and much larger.
TEST(RawPreview, TheLargestJpegWhereverTheFileListsIt)
{
    // Two previews whose sizes differ, so the expected result shows which one was chosen; the
    // larger has 160 by 120 pixels, 25 times the smaller's 32 by 24.
    const DngPreview small{EncodedJpeg(32, 24, 1), 32, 24};
    const DngPreview large{EncodedJpeg(160, 120, 2), 160, 120};
    using Listing = DngShot::Listing;
    // Each case names its file, chooses where DngShot lists its previews, gives them in file
    // order, and gives the JPEG that must be found; an empty expected value means no preview at
    // all.
    const struct {
        const char* name;
        Listing listing;
        std::vector<DngPreview> previews;
        QByteArray found;
    } cases[] = {
        {"subIfds", Listing::SubIfds, {small, large}, large.jpeg},
        {"largerFirst", Listing::SubIfds, {large, small}, large.jpeg},
        {"ifd0", Listing::Ifd0, {small}, small.jpeg},
        {"ifd0AndLargerSubIfd", Listing::Ifd0, {small, large}, large.jpeg},
        {"thumbnailAfterIfd0", Listing::NextIfd, {small}, small.jpeg},
        {"thumbnailAndLargerSubIfd", Listing::NextIfd, {small, large}, large.jpeg},
        {"rawDataAlone", Listing::SubIfds, {}, {}},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        DngShot shot;
        // Every shot carries orientation 6, which must come through beside the preview; the
        // failing files below must give the default of 1 instead.
        shot.orientation = 6;
        shot.previews = c.previews;
        shot.listing = c.listing;
        // Each case writes its own file named after it, so a failure message names the layout.
        const QString path = folder.file(QString::fromLatin1(c.name) + ".DNG");
        ASSERT_TRUE(WriteBytes(path, DngBytes(shot)));
        const RawPreview preview = ReadRawPreview(path);
        EXPECT_EQ(preview.jpeg, c.found) << c.name;
        // The raw data begins with DngRawStart(), so this shows the raw stream was never returned,
        // even in the case with no preview.
        EXPECT_FALSE(preview.jpeg.startsWith(DngRawStart())) << c.name;
        EXPECT_EQ(preview.orientation, 6) << c.name;
    }

    // Files that are no RAW photo, or none at all.
    ASSERT_TRUE(WriteBytes(folder.file("photo.DNG"), EncodedJpeg(16, 16, 3)));
    // The first 40 bytes of a default DNG: a file whose directories are cut away.
    ASSERT_TRUE(WriteBytes(folder.file("cut.DNG"), DngBytes({}).left(40)));
    // A plain JPEG renamed to .DNG, a cut file and a path never written must each give an empty
    // preview and orientation 1.
    for (const char* name : {"photo.DNG", "cut.DNG", "missing.DNG"}) {
        const RawPreview preview = ReadRawPreview(folder.file(name));
        EXPECT_TRUE(preview.jpeg.isEmpty()) << name;
        EXPECT_EQ(preview.orientation, 1) << name;
    }
}

TEST(RawPreview, OnlyTheDirectoriesAndThePreviewAreRead)
{
    TempFolder folder;
    DngShot shot;
    // 25 MB of raw data, so reading the whole file would break the bound below many times over.
    shot.rawBytes = 25'000'000;
    shot.previews = {{EncodedJpeg(160, 120, 2), 160, 120}};
    ASSERT_TRUE(WriteBytes(folder.file("DJI_0001.DNG"), DngBytes(shot)));
    // BytesReadSoFar is a running count, so the difference gives what this one call read.
    const qint64 before = BytesReadSoFar();
    const RawPreview preview = ReadRawPreview(folder.file("DJI_0001.DNG"));
    const qint64 read = BytesReadSoFar() - before;
    EXPECT_EQ(preview.jpeg, shot.previews[0].jpeg);
    // The bound is one reader window for the directories, plus the preview itself, plus 4096 bytes
    // to spare: about what the preview needs, far below the file's 25 MB.
    EXPECT_LE(read, qint64(exif::StreamReader::kWindowBytes) + preview.jpeg.size() + 4096);
}

} // namespace
