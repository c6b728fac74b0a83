// The creation time a video's container records, from files ffmpeg writes and from boxes laid
// out by hand to show the damaged and unusual cases.
#include "metadata/VideoContainer.h"

#include "MediaClips.h"
#include "Mp4BoxFixtures.h"
#include "TestFiles.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// MP4 and QuickTime movie headers count seconds from the start of 1904; this count is kCreated.
constexpr quint64 kSeconds1904To2017 = 3584740800; // 2017-08-05 01:20:00 UTC
const QDateTime kCreated(QDate(2017, 8, 5), QTime(1, 20, 0), Qt::UTC);

// Takes the bytes by value because QBuffer needs a non-const QByteArray to wrap.
std::optional<QDateTime> CreatedIn(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ContainerCreationTime(buffer);
}

TEST(ContainerCreationTime, ReadsTheMovieHeaderWhereverTheMovieBoxLies)
{
    // A file-type box goes first, and a 5000-byte media data box must be skipped to reach a movie
    // box placed after it.
    const QByteArray type = Box("ftyp", "isom\0\0\2\0isomiso2mp41");
    const QByteArray data = Box("mdat", QByteArray(5000, 'x'));
    // Some cases need reading. Header version 1 stores 64-bit times. A box size of zero means the
    // box runs to the end of the file, while a size of 4 is smaller than the 8-byte box header. A
    // zero time means no clock was set. 2000000000 seconds after 1904 lands in about 1967, which
    // is rejected as before 2000.
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QDateTime> created;
    } cases[] = {
        {"movie box first", type + Box("moov", MovieHeader(0, kSeconds1904To2017)) + data, kCreated},
        {"movie box after the data", type + data + Box("moov", MovieHeader(0, kSeconds1904To2017)), kCreated},
        {"64-bit times", type + Box("moov", MovieHeader(1, kSeconds1904To2017)), kCreated},
        {"64-bit box sizes", WideBox("ftyp", "qt  ") + WideBox("mdat", "xx") + WideBox("moov", MovieHeader(0, kSeconds1904To2017)),
         kCreated},
        {"another box before the header", type + Box("moov", Box("udta", "abc") + MovieHeader(0, kSeconds1904To2017)), kCreated},
        {"movie box running to the end", type + data + QByteArray("\0\0\0\0moov", 8) + MovieHeader(0, kSeconds1904To2017),
         kCreated},
        {"no clock: zero", type + Box("moov", MovieHeader(0, 0)), std::nullopt},
        {"a time before 2000", type + Box("moov", MovieHeader(0, 2000000000)), std::nullopt},
        {"a time beyond any calendar", type + Box("moov", MovieHeader(1, ~0ull)), std::nullopt},
        {"no movie header", type + Box("moov", Box("trak", "")), std::nullopt},
        {"no movie box", type + data, std::nullopt},
        {"cut inside the movie box", (type + Box("moov", MovieHeader(0, kSeconds1904To2017))).chopped(40), std::nullopt},
        {"a header too short for its time", type + Box("moov", Box("mvhd", QByteArray(6, '\0'))), std::nullopt},
        {"a size smaller than its header", QByteArray("\0\0\0\4moov", 8) + MovieHeader(0, kSeconds1904To2017), std::nullopt},
        {"not a video", QByteArray("\xFF\xD8\xFF\xE0 a JPEG's first bytes and more of them"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    // The comparison is of optionals, so each failing case must give no time at all, not a wrong
    // one.
    for (const auto& c : cases)
        EXPECT_EQ(CreatedIn(c.bytes), c.created) << c.what;
}

TEST(ContainerCreationTime, AgreesWithTheTimeFfmpegWroteInMp4AndQuickTime)
{
    TempFolder folder;
    for (const char* name : {"tagged.mp4", "tagged.mov"}) {
        const QString path = folder.file(name);
        // A 0.4-second, 64-by-64 clip from FFmpeg's colour source, with creation_time written into
        // the container's metadata.
        ASSERT_TRUE(RunFfmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "color=c=blue:s=64x64:r=5:d=0.4", "-metadata", "creation_time=2017-08-05T06:11:51Z",
                               "-c:v", "mpeg4", path}))
            << name;
        EXPECT_EQ(ReadContainerCreationTime(path), QDateTime(QDate(2017, 8, 5), QTime(6, 11, 51), Qt::UTC)) << name;
    }
    // A path that does not exist gives no time rather than an error.
    EXPECT_EQ(ReadContainerCreationTime(folder.file("missing.mp4")), std::nullopt);
}

} // namespace
