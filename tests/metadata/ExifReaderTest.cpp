/*
 * Checks the Exif reader against synthetic files. CameraBlock builds a TIFF block through
 * TiffWriter, Photo wraps it in an APP1 segment of a synthetic JPEG, and PatchedPhoto lets a case
 * overwrite bytes of that block at entry offsets worked out from the directory offsets the writer
 * reports. Each ReaderCase gives a file factory plus the expected digitized date, latitude and
 * longitude triples and load error, and one parameterised test loads the bytes through LoadBytes
 * and compares all five. Separate tests cover south and west references, reading from disk, a
 * large DNG that must be read within one stream window, and a walk that has to stop before the
 * picture data.
 */
#include "DngFixtures.h"
#include "JpegFixtures.h"
#include "metadata/ExifData.h"
#include "metadata/ExifSource.h"
#include "metadata/ExifWriter.h"

#include "TestFiles.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The explicit size of 20 keeps the terminating NUL as part of the value: 19 date characters plus
// the terminator.
const QByteArray kDate("2016:05:03 14:22:09\0", 20);
// DateText's form of a date read with no sub-seconds, which is the stamp with .000 appended.
const QString kDateRead = QStringLiteral("2016:05:03 14:22:09.000");
// Latitude as Triple joins it: the rationals 30/1 and 31/1 print as plain integers, and 3456/100
// keeps its fraction unreduced.
const QString kLatitude = QStringLiteral("30 31 3456/100");
const QString kLongitude = QStringLiteral("104 4 2");
// Triple's result when no element is read: three empty strings joined by two spaces.
const QString kNone = QStringLiteral("  ");

// A TIFF block as the camera writes it: the date in the Exif IFD, the position in the GPS IFD.
// Entries by position: IFD0 [Exif pointer, GPS pointer]; Exif IFD [date, sub-seconds when
// given]; GPS IFD [version, latitude ref, latitude, longitude ref, longitude].
TiffWriter::Layout CameraBlock(bool bigEndian, const QByteArray& date = kDate, const QByteArray& subSeconds = {})
{
    // bigEndian selects the byte order of the whole block, and the bigEndianTwin case expects the
    // same three values from either order.
    TiffWriter writer(bigEndian);
    // The date goes under the tag whose value the cases compare through DateTimeDigitized.
    writer.AddAscii(TiffWriter::kExifIfd, 0x9004, date);
    // Sub-seconds are added only when given, so in the default block the date stays entry 0 of the
    // Exif IFD, which dateOffsetPastTheBlock patches.
    if (!subSeconds.isEmpty())
        writer.AddAscii(TiffWriter::kExifIfd, 0x9292, subSeconds);
    writer.Add(TiffWriter::kGpsIfd, 0, kTiffByte, {2, 3, 0, 0});
    writer.AddAscii(TiffWriter::kGpsIfd, 1, QByteArray("N\0", 2));
    // Each pair is numerator and denominator, so the third pair gives 34.56 seconds.
    writer.AddRationals(TiffWriter::kGpsIfd, 2, {{30, 1}, {31, 1}, {3456, 100}});
    writer.AddAscii(TiffWriter::kGpsIfd, 3, QByteArray("E\0", 2));
    writer.AddRationals(TiffWriter::kGpsIfd, 4, {{104, 1}, {4, 1}, {2, 1}});
    // Build returns the bytes together with each directory's offset, which EntryAt needs to find
    // entries to patch.
    return writer.Build();
}

// Gives the offset of the index-th entry of a directory: a 2-byte entry count, then 12-byte
// entries of tag (2), type (2), count (4) and value or offset (4). Example: a directory at offset
// 8 puts entry 1 at 8 + 2 + 12 = 22; add 2 to reach its type and 8 to reach its value or offset,
// as the pointer cases do.
qsizetype EntryAt(const TiffWriter::Layout& layout, TiffWriter::Directory directory, int index)
{
    return qsizetype(layout.ifdOffsets[directory]) + 2 + 12 * index;
}

// The six-byte Exif identifier that precedes the TIFF block in APP1; exifWithoutPrefix expects the
// reader to accept a block without it too.
QByteArray Exif(const QByteArray& tiff) { return QByteArray("Exif\0\0", 6) + tiff; }
// 0xE1 is the APP1 marker byte given to SyntheticJpeg.
QByteArray Photo(const QByteArray& tiff) { return SyntheticJpeg({{0xE1, Exif(tiff)}}); }

// A camera photo whose TIFF block is changed by patch before it is wrapped.
QByteArray PatchedPhoto(bool bigEndian, const std::function<void(QByteArray&, const TiffWriter::Layout&)>& patch)
{
    TiffWriter::Layout layout = CameraBlock(bigEndian);
    // The patch runs on the bare block before it is wrapped, so the offsets in layout still point
    // at the entries they describe.
    patch(layout.tiff, layout);
    return Photo(layout.tiff);
}

// Joins the three GPS elements with single spaces. An element that was not read contributes an
// empty string, which is how kNone and "30 31 " come about.
QString Triple(const TExifData& exif, bool latitude)
{
    QStringList parts;
    for (int i = 0; i < 3; ++i)
        parts << (latitude ? exif.GPSLatitude(i) : exif.GPSLongitude(i)).AsString();
    return parts.join(u' ');
}

// A Photoshop document whose image resources hold one Exif resource (id 0x0422) of tiff.
QByteArray PhotoshopWithExifResource(const QByteArray& tiff)
{
    // The 12 bytes are the signature, version 1 as a big-endian 16-bit value, and six reserved
    // zero bytes.
    QByteArray psd("8BPS\0\1\0\0\0\0\0\0", 12);
    psd.append(QByteArray(14, '\0'));           // channels, size, depth, mode
    psd.append(QByteArray(4, '\0'));            // no colour mode data
    // After the id, an empty Pascal name: one zero length byte plus one pad byte to keep the
    // length even.
    QByteArray resource("8BIM\x04\x22\0\0", 8); // id 0x0422, empty name
    QByteArray length(4, '\0');
    // Photoshop lengths are big-endian, so the byte-order flag is true here and at 73.
    Patch32(length, 0, uint32_t(tiff.size()), true);
    resource.append(length).append(tiff);
    QByteArray sectionLength(4, '\0');
    // The image-resources section length counts the whole resource block, its header included.
    Patch32(sectionLength, 0, uint32_t(resource.size()), true);
    return psd + sectionLength + resource;
}

// One parameter of the suite. file builds the bytes only when the test runs, and date is either
// DateText's form or the word "missing" for a date that is absent or invalid.
struct ReaderCase {
    const char* name;
    std::function<QByteArray()> file;
    QString date;
    QString latitude;
    QString longitude;
    QString error; // empty when the load succeeds
    // Lets gtest print a case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

class ExifReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ExifReaderTest, ReadsTheThreeValues)
{
    const ReaderCase& c = GetParam();
    const LoadedExif loaded = LoadBytes(c.file());
    // ok must be true exactly when no error text is expected. Values read before a failure are
    // still compared, so cutBeforeStartOfScan expects all three values along with its error.
    EXPECT_EQ(loaded.result.ok, c.error.isEmpty());
    EXPECT_EQ(loaded.result.error, c.error);
    EXPECT_EQ(DateText(loaded.data.DateTimeDigitized()), c.date);
    EXPECT_EQ(Triple(loaded.data, true), c.latitude);
    EXPECT_EQ(Triple(loaded.data, false), c.longitude);
}

// Both helpers vary only the Exif IFD, so every date and sub-second case still expects the full
// GPS triples.
QByteArray WithDate(const QByteArray& date) { return Photo(CameraBlock(false, date).tiff); }
QByteArray WithSubSeconds(const QByteArray& subSeconds) { return Photo(CameraBlock(false, kDate, subSeconds).tiff); }

// The last lambda names each instance after its case, so a failure reads as
// Cases/ExifReaderTest.monthZero and so on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExifReaderTest,
    testing::Values(
        ReaderCase{"cameraPhoto", [] { return Photo(CameraBlock(false).tiff); }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"bigEndianTwin", [] { return Photo(CameraBlock(true).tiff); }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"markIIWithBigEndianMagic",
                   [] { return PatchedPhoto(true, [](QByteArray& t, const auto&) { t[0] = 'I'; t[1] = 'I'; }); },
                   kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"markMMWithLittleEndianMagic",
                   [] { return PatchedPhoto(false, [](QByteArray& t, const auto&) { t[0] = 'M'; t[1] = 'M'; }); },
                   kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"noApp1", [] { return SyntheticJpeg({{0xE0, "JFIF\0"}}); }, "missing", kNone, kNone, {}},
        // Dates: the 19-character rule after one dropped low byte.
        ReaderCase{"monthZero", [] { return WithDate(QByteArray("0000:00:00 00:00:00\0", 20)); }, "missing", kLatitude, kLongitude, {}},
        ReaderCase{"nineteenCharactersNoTerminator", [] { return WithDate("2016:05:03 14:22:09"); }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"twoTerminators", [] { return WithDate(QByteArray("2016:05:03 14:22:09\0\0", 21)); }, "missing", kLatitude, kLongitude, {}},
        ReaderCase{"trailingSpaceDropped", [] { return WithDate("2016:05:03 14:22:09 "); }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"dashSeparators", [] { return WithDate(QByteArray("2016-05-03 14:22:09\0", 20)); }, "missing", kLatitude, kLongitude, {}},
        ReaderCase{"letterTBetweenDateAndTime", [] { return WithDate(QByteArray("2016:05:03T14:22:09\0", 20)); }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"dayThatDoesNotExist", [] { return WithDate(QByteArray("2016:02:30 10:00:00\0", 20)); }, "missing", kLatitude, kLongitude, {}},
        ReaderCase{"hour24", [] { return WithDate(QByteArray("2016:05:03 24:00:00\0", 20)); }, "missing", kLatitude, kLongitude, {}},
        ReaderCase{"notDigits", [] { return WithDate(QByteArray("2016:0x:03 14:22:09\0", 20)); }, "missing", kLatitude, kLongitude, {}},
        // Sub-seconds: up to three digits, padded with zeros on the right.
        ReaderCase{"subSecondsTwoDigits", [] { return WithSubSeconds(QByteArray("45\0", 3)); }, "2016:05:03 14:22:09.450", kLatitude, kLongitude, {}},
        ReaderCase{"subSecondsFourDigits", [] { return WithSubSeconds(QByteArray("1234\0", 5)); }, "2016:05:03 14:22:09.123", kLatitude, kLongitude, {}},
        ReaderCase{"subSecondsNotANumber", [] { return WithSubSeconds(QByteArray("ab\0", 3)); }, kDateRead, kLatitude, kLongitude, {}},
        // GPS element rules.
        ReaderCase{"latitudeWithTwoElements",
                   [] {
                       // Only two rationals are written. The expected "30 31 " shows that a
                       // missing third element reads as empty while the first two are still kept.
                       TiffWriter writer(false);
                       writer.AddRationals(TiffWriter::kGpsIfd, 2, {{30, 1}, {31, 1}});
                       return Photo(writer.Build().tiff);
                   },
                   "missing", "30 31 ", kNone, {}},
        ReaderCase{"latitudeAsShort",
                   [] {
                       // Latitude is stored as SHORTs and is expected as kNone, while the rational
                       // longitude beside it still reads.
                       TiffWriter writer(false);
                       writer.Add(TiffWriter::kGpsIfd, 2, kTiffShort, {30, 31, 34});
                       writer.AddRationals(TiffWriter::kGpsIfd, 4, {{104, 1}, {4, 1}, {2, 1}});
                       return Photo(writer.Build().tiff);
                   },
                   "missing", kNone, kLongitude, {}},
        ReaderCase{"signedRationalsReadUnsigned",
                   [] {
                       // The numerator 0xFFFFFFFF is expected as 4294967295, not -1, and the 0/0
                       // pair is expected to print empty.
                       TiffWriter writer(true);
                       writer.Add(TiffWriter::kGpsIfd, 2, kTiffSRational, {0xFFFFFFFF, 2, 1, 1, 0, 0});
                       return Photo(writer.Build().tiff);
                   },
                   "missing", "4294967295/2 1 ", kNone, {}},
        // Pointers and offsets.
        ReaderCase{"exifPointerStoredAsShort",
                   [] { return PatchedPhoto(false, [](QByteArray& t, const auto& l) { Patch16(t, EntryAt(l, TiffWriter::kIfd0, 0) + 2, kTiffShort, false); }); },
                   "missing", kLatitude, kLongitude, {}},
        ReaderCase{"exifPointerOfTypeIfd",
                   [] { return PatchedPhoto(true, [](QByteArray& t, const auto& l) { Patch16(t, EntryAt(l, TiffWriter::kIfd0, 0) + 2, kTiffIfd, true); }); },
                   kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"dateOffsetPastTheBlock",
                   [] { return PatchedPhoto(false, [](QByteArray& t, const auto& l) { Patch32(t, EntryAt(l, TiffWriter::kExifIfd, 0) + 8, 0xFFF0, false); }); },
                   "missing", kLatitude, kLongitude, {}},
        ReaderCase{"gpsPointerPastTheBlock",
                   [] { return PatchedPhoto(false, [](QByteArray& t, const auto& l) { Patch32(t, EntryAt(l, TiffWriter::kIfd0, 1) + 8, 0x7FFFFFF0, false); }); },
                   kDateRead, kNone, kNone, {}},
        ReaderCase{"firstDirectoryOffsetZero",
                   [] { return PatchedPhoto(false, [](QByteArray& t, const auto&) { Patch32(t, 4, 0, false); }); },
                   "missing", kNone, kNone, {}},
        // Exif directory with a bad entry: trusted only with more than two entries.
        ReaderCase{"badEntryInSmallDirectoryDropsIt",
                   [] {
                       // A type-0 entry with no values sits beside the date, so the directory has
                       // two entries and the date is expected missing.
                       TiffWriter writer(false);
                       writer.AddAscii(TiffWriter::kExifIfd, 0x9004, kDate);
                       writer.Add(TiffWriter::kExifIfd, 0x9010, 0, {});
                       return Photo(writer.Build().tiff);
                   },
                   "missing", kNone, kNone, {}},
        ReaderCase{"badEntryInLargerDirectoryIsTolerated",
                   [] {
                       // The same bad entry with a third, valid entry leaves the date readable.
                       TiffWriter writer(false);
                       writer.AddAscii(TiffWriter::kExifIfd, 0x9004, kDate);
                       writer.Add(TiffWriter::kExifIfd, 0x9010, 0, {});
                       writer.Add(TiffWriter::kExifIfd, 0xA002, kTiffLong, {4000});
                       return Photo(writer.Build().tiff);
                   },
                   kDateRead, kNone, kNone, {}},
        // Segments.
        ReaderCase{"twoExifSegmentsFirstWins",
                   [] {
                       // The second APP1 carries a 2020 date, and the expected date is the first
                       // segment's.
                       return SyntheticJpeg({{0xE1, Exif(CameraBlock(false).tiff)},
                                             {0xE1, Exif(CameraBlock(false, QByteArray("2020:01:01 00:00:00\0", 20)).tiff)}});
                   },
                   kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"xmpBeforeExif",
                   [] {
                       // The length 42 includes the NUL after the XMP namespace. The reader has to
                       // pass over this APP1 and use the Exif one after it.
                       return SyntheticJpeg({{0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 42)},
                                             {0xE1, Exif(CameraBlock(false).tiff)}});
                   },
                   kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"exifWithoutPrefix", [] { return SyntheticJpeg({{0xE1, CameraBlock(true).tiff}}); }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"fillBytesAndRestartMarkers",
                   [] {
                       QByteArray jpeg = Photo(CameraBlock(false).tiff);
                       // Inserted right after the two-byte SOI: 0xFF fill bytes, then the markers
                       // 0xD0 and 0x01, which carry no length field. The walk still has to reach
                       // APP1.
                       jpeg.insert(2, QByteArray("\xFF\xFF\xFF\xD0\xFF\x01", 6));
                       return jpeg;
                   },
                   kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"cutBeforeStartOfScan",
                   [] {
                       const QByteArray jpeg = Photo(CameraBlock(false).tiff);
                       // Keeps everything before the first FF DA start-of-scan marker. The Exif
                       // values are still expected, together with a read error.
                       return jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA", 2)));
                   },
                   kDateRead, kLatitude, kLongitude, "Stream read error"},
        ReaderCase{"cutInsideExifSegment", [] { return Photo(CameraBlock(false).tiff).left(40); }, "missing", kNone, kNone, "Stream read error"},
        ReaderCase{"tiffHeaderWithoutFirstOffset", [] { return SyntheticJpeg({{0xE1, QByteArray("Exif\0\0II*\0", 10)}}); },
                   "missing", kNone, kNone, "Invalid TIFF data"},
        ReaderCase{"pngNamedJpg", [] { return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16); }, "missing", kNone, kNone, {}},
        ReaderCase{"emptyFile", [] { return QByteArray(); }, "missing", kNone, kNone, {}},
        ReaderCase{"bareTiff", [] { return CameraBlock(true).tiff; }, kDateRead, kLatitude, kLongitude, {}},
        ReaderCase{"photoshopExifResource", [] { return PhotoshopWithExifResource(CameraBlock(false).tiff); }, kDateRead,
                   kLatitude, kLongitude, {}},
        ReaderCase{"photoshopEmptyExifResource", [] { return PhotoshopWithExifResource({}); }, "missing", kNone, kNone, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExifReader, SouthAndWestKeepPositiveRationalsAndOfferTheirReferences)
{
    ExifFields fields;
    // The written -33.8568 is expected back as a positive degree of 33 with reference S.
    // GpsDegrees, given the reference, restores the sign to within 1e-7.
    fields.latitude = GpsFromDegrees(-33.8568, true);
    fields.longitude = GpsFromDegrees(-70.6483, false);
    const LoadedExif loaded = LoadBytes(SyntheticJpeg({{0xE1, BuildExifApp1(fields)}}));
    EXPECT_EQ(loaded.data.GPSLatitude(0).AsString(), QStringLiteral("33"));
    EXPECT_EQ(loaded.data.GPSLatitudeRef(), 'S');
    EXPECT_EQ(loaded.data.GPSLongitudeRef(), 'W');
    const TExifData& e = loaded.data;
    EXPECT_NEAR(GpsDegrees(e.GPSLatitude(0), e.GPSLatitude(1), e.GPSLatitude(2), e.GPSLatitudeRef()), -33.8568, 1e-7);
    EXPECT_NEAR(GpsDegrees(e.GPSLongitude(0), e.GPSLongitude(1), e.GPSLongitude(2), e.GPSLongitudeRef()), -70.6483, 1e-7);
}

TEST(ExifReader, FilesAreReadFromDiskAndMissingOnesReportTheReason)
{
    TempFolder folder;
    QFile file(folder.file("P0001.JPG"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Photo(CameraBlock(false).tiff));
    file.close();

    TExifData exif;
    const ExifLoadResult loaded = exif.LoadFromGraphic(folder.file("P0001.JPG"));
    // recognised has to be set as well as ok for a JPEG read from disk.
    EXPECT_TRUE(loaded.ok && loaded.recognised);
    EXPECT_EQ(DateText(exif.DateTimeDigitized()), kDateRead);

    // The same object is reused. The error names the full path, and the last check expects the
    // failed load to clear the date that the earlier load set.
    const ExifLoadResult missing = exif.LoadFromGraphic(folder.file("gone.jpg"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(folder.file("gone.jpg")));
    EXPECT_TRUE(exif.DateTimeDigitized().MissingOrInvalid()) << "a failed load leaves nothing behind";
}

// A RAW photo (DNG) is a TIFF file of tens of megabytes: its time and position come from its own
// directories, and only those are read.
TEST(ExifReader, ARawPhotosTimeAndPositionComeFromItsDirectoriesAlone)
{
    TempFolder folder;
    DngShot shot;
    shot.digitized = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10));
    shot.latitude = -33.8568;
    shot.longitude = 104.0673;
    // A payload of 25 MB means that reading the file whole would far exceed the bound checked at
    // 280.
    shot.rawBytes = 25'000'000;
    shot.previews = {{EncodedJpeg(160, 120, 1), 160, 120}};
    ASSERT_TRUE(WriteBytes(folder.file("DJI_0001.DNG"), DngBytes(shot)));

    TExifData exif;
    // The counter is sampled just around the load, so the difference counts only this load's
    // reads.
    const qint64 before = BytesReadSoFar();
    const ExifLoadResult loaded = exif.LoadFromGraphic(folder.file("DJI_0001.DNG"));
    const qint64 read = BytesReadSoFar() - before;
    EXPECT_TRUE(loaded.ok && loaded.recognised) << loaded.error.toStdString();
    EXPECT_EQ(DateText(exif.DateTimeDigitized()), QStringLiteral("2017:05:03 14:22:10.000"));
    const TExifData& e = exif;
    EXPECT_NEAR(GpsDegrees(e.GPSLatitude(0), e.GPSLatitude(1), e.GPSLatitude(2), e.GPSLatitudeRef()), -33.8568, 1e-6);
    EXPECT_NEAR(GpsDegrees(e.GPSLongitude(0), e.GPSLongitude(1), e.GPSLongitude(2), e.GPSLongitudeRef()), 104.0673, 1e-6);
    EXPECT_GT(read, 0);
    EXPECT_LE(read, qint64(exif::StreamReader::kWindowBytes) + 4096) << "the first window holds the directories";
}

TEST(ExifReader, TheWalkStopsAtThePictureData)
{
    // A picture body that is not valid JPEG data at all: the walk must stop before it.
    QByteArray jpeg = Photo(CameraBlock(false).tiff);
    // 100000 0xFF bytes go in two bytes before the end, inside the picture body. The load must
    // still succeed and give the date.
    jpeg.insert(jpeg.size() - 2, QByteArray(100000, '\xFF'));
    const LoadedExif loaded = LoadBytes(jpeg);
    EXPECT_TRUE(loaded.result.ok);
    EXPECT_EQ(DateText(loaded.data.DateTimeDigitized()), kDateRead);
}

} // namespace
