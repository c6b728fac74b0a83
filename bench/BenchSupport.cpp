/*
 * Builds the synthetic photo files and the timing helpers that the benchmarks share.
 * EncodedPicture compresses seeded noise into a JPEG once. WritePhotoTree splices new segments in
 * after that picture's first two bytes: a per-index Exif block from CameraExif, an XMP block and
 * an optional APP2 block, each wrapped by Segment. FilesPerSecond runs a per-file reader such as
 * ReadFloor through MedianSeconds and turns the median pass into a rate. RunDrawingBenchmarks
 * creates a GUI application before handing the command line to the benchmark library.
 */
#include "BenchSupport.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "metadata/ExifWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <random>
#include <turbojpeg.h>
#include <vector>

// A camera-like photo body: a picture of noise, encoded once.
QByteArray EncodedPicture(int width, int height)
{
    // A fixed seed makes every call with the same size produce the same bytes, so runs compare
    // alike.
    std::mt19937 random(7);
    // Three bytes per pixel, matching TJPF_RGB below. The size_t cast keeps width * height * 3 out
    // of int arithmetic.
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    for (auto& p : pixels)
        p = static_cast<unsigned char>(random());
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long bytes = 0;
    // A pitch of 0 makes TurboJPEG take width * 3 as the row stride. The library allocates the
    // output into jpeg and stores its length in bytes.
    tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &bytes, TJSAMP_420, 85, 0);
    QByteArray out(reinterpret_cast<const char*>(jpeg), qsizetype(bytes));
    // The buffer belongs to TurboJPEG, so it is released with tjFree once the QByteArray holds its
    // own copy.
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

// An Exif block like a drone camera's: some forty tags, a maker note, the GPS directory.
QByteArray CameraExif(int index)
{
    // The flag is true for odd indices. Across indices, only this flag, the shot time, the maker
    // note bytes and the GPS position change.
    TiffWriter writer(index % 2 == 1);
    writer.AddAscii(TiffWriter::kIfd0, 0x010F, "ORVEK\0");
    writer.AddAscii(TiffWriter::kIfd0, 0x0110, "FC6310\0");
    writer.Add(TiffWriter::kIfd0, 0x0112, kTiffShort, {1});
    writer.AddRationals(TiffWriter::kIfd0, 0x011A, {{72, 1}});
    writer.AddRationals(TiffWriter::kIfd0, 0x011B, {{72, 1}});
    writer.Add(TiffWriter::kIfd0, 0x0128, kTiffShort, {2});
    writer.AddAscii(TiffWriter::kIfd0, 0x0131, "v01.08.1719\0");
    writer.AddAscii(TiffWriter::kIfd0, 0x0132, "2017:05:03 14:22:10\0");
    writer.Add(TiffWriter::kIfd0, 0x0213, kTiffShort, {1});
    // Index 3 gives 08:00:21 on that day. The same text fills both date tags below.
    const QDateTime shot = QDateTime(QDate(2017, 5, 3), QTime(8, 0)).addSecs(index * 7);
    const QByteArray date = shot.toString("yyyy:MM:dd HH:mm:ss").toLatin1() + '\0';
    writer.AddRationals(TiffWriter::kExifIfd, 0x829A, {{1, 500}});
    writer.AddRationals(TiffWriter::kExifIfd, 0x829D, {{28, 10}});
    writer.Add(TiffWriter::kExifIfd, 0x8822, kTiffShort, {2});
    writer.Add(TiffWriter::kExifIfd, 0x8827, kTiffShort, {100});
    writer.Add(TiffWriter::kExifIfd, 0x9000, kTiffUndefined, {'0', '2', '3', '0'});
    writer.AddAscii(TiffWriter::kExifIfd, 0x9003, date);
    writer.AddAscii(TiffWriter::kExifIfd, 0x9004, date);
    writer.Add(TiffWriter::kExifIfd, 0x9101, kTiffUndefined, {0, 3, 2, 1});
    writer.Add(TiffWriter::kExifIfd, 0x9201, kTiffSRational, {8965784, 1000000});
    writer.AddRationals(TiffWriter::kExifIfd, 0x9202, {{297, 100}});
    writer.Add(TiffWriter::kExifIfd, 0x9204, kTiffSRational, {0, 1});
    writer.AddRationals(TiffWriter::kExifIfd, 0x9205, {{297, 100}});
    writer.Add(TiffWriter::kExifIfd, 0x9207, kTiffShort, {2});
    writer.Add(TiffWriter::kExifIfd, 0x9208, kTiffShort, {1});
    writer.Add(TiffWriter::kExifIfd, 0x9209, kTiffShort, {32});
    writer.AddRationals(TiffWriter::kExifIfd, 0x920A, {{880, 100}});
    // Each of the 6000 values is masked to one byte. For index 0: 0, 31, 62, and so on, wrapping
    // past 255 (i = 9 gives 279 & 0xFF = 23).
    std::vector<uint32_t> makerNote(6000);
    for (size_t i = 0; i < makerNote.size(); ++i)
        makerNote[i] = uint32_t(i * 31 + index) & 0xFF;
    writer.Add(TiffWriter::kExifIfd, 0x927C, kTiffUndefined, makerNote);
    writer.Add(TiffWriter::kExifIfd, 0xA000, kTiffUndefined, {'0', '1', '0', '0'});
    writer.Add(TiffWriter::kExifIfd, 0xA001, kTiffShort, {1});
    writer.Add(TiffWriter::kExifIfd, 0xA002, kTiffLong, {4000});
    writer.Add(TiffWriter::kExifIfd, 0xA003, kTiffLong, {3000});
    writer.Add(TiffWriter::kExifIfd, 0xA402, kTiffShort, {0});
    writer.Add(TiffWriter::kExifIfd, 0xA403, kTiffShort, {0});
    writer.Add(TiffWriter::kExifIfd, 0xA405, kTiffShort, {24});
    writer.Add(TiffWriter::kExifIfd, 0xA406, kTiffShort, {0});
    writer.AddAscii(TiffWriter::kExifIfd, 0xA420, "a3b7c1d2e4f5061728394a5b6c7d8e9f\0");
    // Each index moves both coordinates by 1e-5 degrees, so index 100 lies 0.001 degrees further
    // on each axis than index 0.
    const GpsCoordinate latitude = GpsFromDegrees(30.5 + index * 1e-5, true);
    const GpsCoordinate longitude = GpsFromDegrees(104.06 + index * 1e-5, false);
    writer.Add(TiffWriter::kGpsIfd, 0, kTiffByte, {2, 3, 0, 0});
    writer.AddAscii(TiffWriter::kGpsIfd, 1, QByteArray(1, latitude.ref) + '\0');
    writer.AddRationals(TiffWriter::kGpsIfd, 2, {latitude.dms.begin(), latitude.dms.end()});
    writer.AddAscii(TiffWriter::kGpsIfd, 3, QByteArray(1, longitude.ref) + '\0');
    writer.AddRationals(TiffWriter::kGpsIfd, 4, {longitude.dms.begin(), longitude.dms.end()});
    writer.Add(TiffWriter::kGpsIfd, 5, kTiffByte, {0});
    writer.AddRationals(TiffWriter::kGpsIfd, 6, {{12345, 100}});
    // The length is passed explicitly so that both NULs of the six-byte prefix are kept.
    return QByteArray("Exif\0\0", 6) + writer.Build().tiff;
}

QByteArray Segment(unsigned char marker, const QByteArray& data)
{
    // The length field counts its own two bytes but not the marker: 100 data bytes give 102,
    // written high byte first into 16 bits.
    const int length = int(data.size()) + 2;
    return QByteArray(1, '\xFF') + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
}

void WritePhotoTree(const QString& root, int count, int app2Bytes, int width, int height)
{
    const QByteArray picture = EncodedPicture(width, height);
    // 29 bytes, the namespace text and its NUL. The 3000 spaces give the block a size without
    // content.
    QByteArray xmp("http://ns.adobe.com/xap/1.0/\0", 29);
    xmp.append(QByteArray(3000, ' '));
    // Built once, outside the loop. When app2Bytes is 0 or less, this is empty, so no APP2 segment
    // is written.
    const QByteArray app2 = app2Bytes > 0 ? Segment(0xE2, QByteArray("MPF\0", 4) + QByteArray(app2Bytes, '\x11')) : QByteArray();
    for (int i = 0; i < count; ++i) {
        // Indices 0–99 go to 100MEDIA, 100–199 to 101MEDIA; index 250 becomes
        // 102MEDIA/DJI_0250.JPG.
        const QString folder = root + QStringLiteral("/%1MEDIA").arg(100 + i / 100);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/DJI_%1.JPG").arg(i, 4, 10, QChar(u'0')));
        // A file that cannot be opened is skipped, so the tree can hold fewer than count photos.
        if (!file.open(QIODevice::WriteOnly))
            continue;
        // The first two bytes of the picture are the JPEG start marker. The new segments go right
        // after it, ahead of everything TurboJPEG wrote.
        file.write(picture.left(2) + Segment(0xE1, CameraExif(i)) + Segment(0xE1, xmp) + app2 + picture.mid(2));
    }
}


double ReadFloor(const QString& path)
{
    // One buffer per thread, allocated on first use and then reused, so the floor measures open,
    // read and close rather than allocation.
    static thread_local std::vector<char> buffer(64 * 1024);
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as 0 bytes.
    if (fd < 0)
        return 0;
    // A single read call, so at most the first 64 KiB are read from larger files.
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    return double(got);
}

// Each run is timed on its own. After sorting, the element at size / 2 is returned: with 5 runs
// the third, with 4 runs the upper of the two middle ones.
double MedianSeconds(const std::function<void()>& work, int runs)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

double FilesPerSecond(const QStringList& files, const std::function<double(const QString&)>& read, int passes)
{
    // Every reader result flows into the volatile sink, so the reads cannot be optimized away.
    volatile double sink = 0;
    const double seconds = MedianSeconds([&] {
        for (const QString& file : files)
            sink = sink + read(file);
    }, passes);
    // For example, 1,000 files in a 0.25 s median pass give 4,000 files per second.
    return files.size() / seconds;
}

int RunDrawingBenchmarks(int argc, char** argv)
{
    // Offscreen is set only when the variable is unset or empty, and before the application
    // exists, so a platform the caller chose still applies.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before any benchmark draws, and it lives until this function
    // returns.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Returns 0 whatever the benchmarks report.
    return 0;
}
