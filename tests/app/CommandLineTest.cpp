// The program's command line, run as a user or a script runs it: answers without a window, a
// folder to list, and the signals that end it.
#include "EventWait.h"
#include "JpegFixtures.h"
#include "Mp4BoxFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(CommandLine, AnswersAndMistakesWithoutAWindow)
{
    struct Case {
        QStringList arguments;
        int status;
        const char* printed; // on standard output or standard error
    };
    const Case cases[] = {
        {{"--version"}, 0, "ORVEK-FILE 1.0.0.1"},
        {{"--help"}, 0, "--flight-log <LOG>"},
        {{"--bogus"}, 2, "未知的选项：bogus"},
        {{"--scan"}, 2, "--scan"},                // its value is missing
        {{"--gpx", "track.gpx"}, 2, "--flight-log"}, // --gpx alone
        {{"--tz", "+08:00"}, 2, "--tz 要与 --flight-log 一起使用"},
        {{"--flight-log", "x.SRT", "--tz", "Mars/Olympus"}, 2, "无法识别的时区：Mars/Olympus"},
        {{"--export", "/tmp"}, 2, "--export ROOT OUT"},
        {{"--size", "800x600"}, 2, "--size 要与 --map 一起使用"},
        {{"--map", "/tmp"}, 2, "--map CARD OUT.png"},
        {{"--map", "/tmp", "x.png", "--size", "big"}, 2, "无法识别的图片大小：big"},
    };
    for (const Case& c : cases) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY")); // a window would fail to open, not wait
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ORVEK_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000)) << c.arguments.join(' ').toStdString();
        const QString printed = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitCode(), c.status) << c.arguments.join(' ').toStdString() << ": " << printed.toStdString();
        EXPECT_TRUE(printed.contains(QString::fromUtf8(c.printed))) << c.arguments.join(' ').toStdString() << ": "
                                                                     << printed.toStdString();
    }
}

// The map command paints text, which needs a GUI platform: it draws offscreen whatever the
// environment says, with no display at all.
TEST(CommandLine, TheMapOfACardIsDrawnWithoutADisplay)
{
    TempFolder folder;
    ExifFields fields;
    fields.digitized = QDateTime(QDate(2017, 8, 5), QTime(14, 0, 0));
    fields.latitude = GpsFromDegrees(30.5130, true);
    fields.longitude = GpsFromDegrees(105.5912, false);
    ASSERT_TRUE(WriteBytes(folder.file("card/P0001.JPG"), PhotoBytes(fields)));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVEK_PROGRAM), {"--map", folder.file("card"), folder.file("map.png"), "--size", "320x200"});
    ASSERT_TRUE(program.waitForFinished(20000));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("标记 1 个，航迹 0 条"))) << printed.toStdString();
    EXPECT_EQ(QImage(folder.file("map.png")).size(), QSize(320, 200));
}

// Whether the process has a handler of its own for signal (from /proc: the "SigCgt" mask).
bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST(CommandLine, AFolderIsTheCardToListAndTerminationSignalsEndAsExitDoes)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        // The program keeps its settings beside itself: a copy in its own folder touches nothing else.
        const QString program = folder.file("orvek-file");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVEK_PROGRAM), program));
        const QString card = folder.path() + "card";
        ASSERT_TRUE(WriteBytes(card + "/100/V0001.MOV", "video"));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(program, {card});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return CatchesSignal(child.processId(), signal); }, 20000)) << "no handler";
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        QFile settings(folder.file("Config.dyi"));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "the settings were saved";
        EXPECT_TRUE(settings.readAll().contains(("FilePath=" + card).toUtf8())) << "the folder given was chosen";
    }
}

// The program run under peak_memory (tests/support/PeakMemory.cpp): its exit status, what it
// printed, and the most memory it held.
struct MeasuredRun {
    int status = -1;
    QString printed; // standard output and standard error
    qint64 peakMib = -1;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitized = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitized = false;
#endif
// What a reader may take, a good way above the program's own ~100 MB; the readers without
// bounds took gigabytes. The address sanitizer's shadow and quarantine count too; the thread
// sanitizer's shadow is several times the program's memory, so there only a runaway is caught.
constexpr qint64 kBoundMib = kThreadSanitized ? 4096 : kSanitized ? 900 : 300;
// A reader without bounds fails on its own within this, instead of taking the machine's memory.
// The sanitizers reserve terabytes of addresses: no limit there.
constexpr qint64 kAddressSpaceMib = kSanitized || kThreadSanitized ? 0 : 4096;

MeasuredRun RunMeasured(const QStringList& arguments, const QString& peakFile)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVEK_PEAK_MEMORY),
                  QStringList{peakFile, QString::number(kAddressSpaceMib), QStringLiteral(ORVEK_PROGRAM)} + arguments);
    MeasuredRun run;
    if (!program.waitForFinished(240000))
        return run;
    run.status = program.exitCode();
    run.printed = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    run.peakMib = ReadTextFile(peakFile).trimmed().toLongLong() / 1024;
    return run;
}

// Sparse: a file of that size whose bytes are all zero, one endless line to a reader.
bool WriteZeros(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// The cue of a log (a fix and a date) padded to the most text a sample can hold.
QByteArray LongestCue()
{
    const QByteArray cue = "HOME(113.9484,22.5797) 2017.08.05 14:11:51\nGPS(113.9485,22.5797,16) BAROMETER:10.0\n";
    return cue + QByteArray(0xFFFF - cue.size(), 'x');
}

// Logs and videos made to harm: each is said to be damaged, in bounded memory, by the flight-log
// command, and listed and drawn by the scan and the map without a word lost or an abort.
TEST(CommandLine, LogsAndVideosPastTheReadersLimitsAreDamagedInBoundedMemory)
{
    TempFolder folder;
    const QString card = folder.file("card/");
    ASSERT_TRUE(QDir().mkpath(card));
    const QByteArray video = Mp4WithTextTrack({"HOME(113.9484,22.5797) 2017.08.05 14:11:51\nGPS(113.9485,22.5797,16)"});
    // V1 and V3 are no videos: their logs beside them are read.
    ASSERT_TRUE(WriteBytes(card + "V1.MP4", "") && WriteZeros(card + "V1.SRT", 1LL << 30));
    ASSERT_TRUE(WriteBytes(card + "V2.MP4", Mp4WithSharedSample(LongestCue(), 2'000'000)));
    ASSERT_TRUE(WriteBytes(card + "V3.MP4", "") && WriteZeros(card + "V3.SRT", 120LL << 20));
    ASSERT_TRUE(WriteBytes(card + "V4.MP4", PatternBytes(1 << 20, 5)));
    ASSERT_TRUE(WriteBytes(card + "V5.MOV", video.left(kMp4FileType.size() + 100)));
    ASSERT_GT(QFileInfo(card + "V2.MP4").size(), 15'000'000);

    const struct {
        const char* log;
        const char* says;
    } damaged[] = {
        {"V1.SRT", "V1.SRT：文件已损坏：飞行记录超过 128 MiB"},                   // a 1 GB log of one line
        {"V1.MP4", "V1.MP4：文件已损坏：飞行记录超过 128 MiB（V1.SRT）"},
        {"V3.SRT", "V3.SRT：文件已损坏：飞行记录第 1 行超过 64 KiB"},              // 120 MB of one line
        {"V2.MP4", "V2.MP4：文件已损坏：视频内嵌飞行记录的样本表有误"},            // 2 million samples of 64 KiB in 16 MB
        {"V4.MP4", "V4.MP4：文件已损坏：视频里找不到 moov 结构"},                  // junk
        {"V5.MOV", "V5.MOV：文件已损坏：视频的 moov 结构不完整"},                   // cut inside its movie box
    };
    for (const auto& c : damaged) {
        const MeasuredRun run = RunMeasured({"--flight-log", card + c.log}, folder.file("peak"));
        EXPECT_EQ(run.status, 1) << c.log << ": " << run.printed.toStdString();
        EXPECT_TRUE(run.printed.contains(QString::fromUtf8(c.says))) << c.log << ": " << run.printed.toStdString();
        EXPECT_FALSE(run.printed.contains(QStringLiteral("没有飞行记录"))) << c.log;
        EXPECT_GT(run.peakMib, 0) << c.log;
        EXPECT_LT(run.peakMib, kBoundMib) << c.log;
    }

    const MeasuredRun scan = RunMeasured({"--scan", card}, folder.file("peak"));
    EXPECT_EQ(scan.status, 0) << scan.printed.toStdString();
    EXPECT_EQ(scan.printed.count(QStringLiteral("\t视频\t")), 5) << scan.printed.toStdString();
    EXPECT_LT(scan.peakMib, kBoundMib);
    const MeasuredRun map = RunMeasured({"--map", card, folder.file("map.png"), "--size", "320x200"}, folder.file("peak"));
    EXPECT_EQ(map.status, 0) << map.printed.toStdString();
    EXPECT_TRUE(map.printed.contains(QStringLiteral("航迹 1 条"))) << "V2's cues before the damage" << map.printed.toStdString();
    EXPECT_LT(map.peakMib, kBoundMib);
}

} // namespace
