// The video preview window on the offscreen platform, playing generated clips with a flight log.
#include "BracketedFlightLogs.h"
#include "EventWait.h"
#include "MediaClips.h"
#include "MessageBoxes.h"
#include "TestFiles.h"
#include "WindowParts.h"
#include "catalogue/FolderScan.h"
#include "dialogs/Dialogs.h"
#include "metadata/ExifData.h"
#include "playback/VideoScreen.h"
#include "preview/FrameTelemetry.h"
#include "preview/SeekBar.h"
#include "preview/VideoPreviewWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A flight log for the two-second clip: one entry per second.
const char* kFlightLog =
    "1\r\n00:00:00,000 --> 00:00:01,000\r\nHOME(113.9484,22.5797) 2016.05.09 13:14:41\r\n"
    "GPS(113.9500,22.5800,16) BAROMETER:16.8\r\nISO:100 Shutter:60 EV:0 Fnum:F2.2\r\n\r\n"
    "2\r\n00:00:01,000 --> 00:00:02,000\r\nHOME(113.9484,22.5797) 2016.05.09 13:14:42\r\n"
    "GPS(113.9501,22.5801,16) BAROMETER:16.9\r\nISO:100 Shutter:60 EV:0 Fnum:F2.2\r\n\r\n"
    "3\r\n00:00:02,000 --> 00:00:03,000\r\nHOME(113.9484,22.5797) 2016.05.09 13:14:43\r\n"
    "GPS(113.9502,22.5802,16) BAROMETER:17.0\r\nISO:100 Shutter:60 EV:0 Fnum:F2.2\r\n\r\n";

// Whether the picture has near-white pixels in its top band (where the telemetry goes).
bool TelemetryShown(const QImage& frame)
{
    // Scans rows 10 to 59 (fewer if the image is shorter) across the full width. A single pixel
    // brighter than gray level 200 counts, and a null image has no rows, so it gives false.
    for (int y = 10; y < std::min(frame.height(), 60); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 200)
                return true;
    return false;
}

// Each test gets a TForm4 shown on its own. The list it would belong to is replaced by lambdas
// over rows, so row indices, removals and selection requests can be checked directly.
class VideoPreviewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The test stops here if MediaClip gives an empty path.
        const QString clip = MediaClip(ClipKind::H264Aac);
        ASSERT_FALSE(clip.isEmpty());
        // Row 1 is a text file with a photo extension, placed between two copies of the same clip,
        // so next and previous must skip it. Only row 0 gets a flight log beside it.
        rows = {folder.file("DJI_0001.MP4"), folder.file("DJI_0002.JPG"), folder.file("DJI_0003.MOV")};
        ASSERT_TRUE(QFile::copy(clip, rows[0]));
        ASSERT_TRUE(QFile::copy(clip, rows[2]));
        WriteTextFile(rows[1], "not really a photo");
        WriteTextFile(folder.file("DJI_0001.SRT"), QString::fromLatin1(kFlightLog));
        captures.dir.isValid();

        window = std::make_unique<TForm4>();
        window->resize(640, 480);
        // Rows out of range, including -1, give an empty path.
        window->catalogue.sourcePathOf = [this](int row) { return row >= 0 && row < rows.size() ? rows[row] : QString(); };
        window->catalogue.nextRow = [this](const QString& extensions, int row, int direction) {
            // The list's rule: the next (or previous) row with one of the extensions, wrapping.
            const QStringList wanted = extensions.split('|');
            // Takes at most rows.size() steps, so the last row checked is the starting row itself.
            // An empty list skips the loop and gives -1, never dividing by zero.
            for (int step = 1; step <= rows.size(); ++step) {
                // The sum is brought into range twice because % keeps the sign in C++. Going back
                // from row 0 of three gives ((0 - 1) % 3 + 3) % 3 = 2; going forward from row 2
                // gives 0.
                const int n = ((row + (direction ? step : -step)) % int(rows.size()) + int(rows.size())) % int(rows.size());
                // Matches "." plus the lowercased suffix against the split list. "DJI_0003.MOV"
                // therefore matches an entry ".mov" but not ".MOV".
                if (wanted.contains("." + rows[n].section('.', -1).toLower()))
                    return n;
            }
            return -1;
        };
        // Removing shifts every later row down by one. The delete tests rely on this when they
        // check which file is shown afterwards.
        window->catalogue.removeRow = [this](int row) { rows.removeAt(row); };
        // Keeps only the last request. Tests reset selected to -1 before acting to see whether a
        // new request came.
        window->catalogue.showSelectItem = [this](int row, bool select) {
            selected = row;
            selectedToo = select;
        };
        window->catalogue.clearSelection = [] {};
        // Both lambdas read and write captureFolderSetting at call time, so the assignment after
        // show is what the first capture sees.
        window->captureFolder = [this] { return captureFolderSetting; };
        window->setCaptureFolder = [this](const QString& f) { captureFolderSetting = f; };
        window->placeLookup = [](const QString&, const QString&, const QString&) {
            return QStringLiteral("深圳市 福田区 福田路");
        };
        window->show();
        captureFolderSetting = captures.dir.path();
    }
    void TearDown() override
    {
        window.reset();
        // Clears the folder chooser hook, so a test's lambda, which captures that test's locals,
        // does not outlive it.
        SetFolderChooser({});
    }

    // Pauses (so the second does not change under the capture), captures, and gives the files
    // then in the capture folder.
    QStringList CaptureWhilePaused()
    {
        // Precondition: the clip is playing, so this click pauses it rather than starting it.
        window->Button5Click();
        EXPECT_TRUE(WaitFor([&] { return window->FFPlayer.Paused(); }));
        // Capturing() turns true at the click and false once the file is written or the capture
        // has failed.
        window->Button7Click();
        EXPECT_TRUE(window->Capturing());
        EXPECT_TRUE(WaitFor([&] { return !window->Capturing(); }));
        return QDir(captures.dir.path()).entryList(QDir::Files);
    }

    // Plays the row, whose flight log is BracketedFlightLog() (one entry per frame with
    // bracketed fields; the clip's two seconds are keys 0 and 1), and captures a frame.
    void ExpectBracketedLogDrawnAndCaptured(int row)
    {
        window->InitFile(row);
        ASSERT_TRUE(Playing());
        // Two entries, one for each second of the clip.
        ASSERT_TRUE(WaitFor([&] { return window->SrtEntries.Count() == 2; }));
        const std::optional<videosrt> second = window->SrtEntries.Lookup(1);
        ASSERT_TRUE(second);
        EXPECT_EQ(TelemetryText(*second), "TIME:2021.06.12 10:15:43 D:45.46M LOCATION:福田路");
        EXPECT_TRUE(WaitFor([&] { return TelemetryShown(window->FFPlayer.CurrentFrame()); }, 3000));

        const QStringList saved = CaptureWhilePaused();
        ASSERT_EQ(saved.size(), 1);
        // The pause may fall in either of two adjacent seconds, so the name's last digit may be
        // either.
        EXPECT_TRUE(QRegularExpression("^I-2021061210154[23]\\.JPG$").match(saved[0]).hasMatch()) << saved[0].toStdString();
        TExifData exif;
        ASSERT_TRUE(exif.LoadFromGraphic(QDir(captures.dir.path()).filePath(saved[0])).ok);
        EXPECT_EQ(exif.GPSLatitude(0).Numerator, 30u);
        EXPECT_EQ(exif.GPSLongitude(0).Numerator, 105u);
    }

    // The window's parts, by name.
    VideoScreen& Screen() { return Child<VideoScreen>(*window, "Panel1"); }
    SeekBar& Seek() { return Child<SeekBar>(*window, "TrackBar1"); }
    QLabel& TimeLine() { return Child<QLabel>(*window, "timebar"); }
    QLabel& TimeUnderMouse() { return Child<QLabel>(*window, "movetimebar"); }
    QLabel& Notice() { return Child<QLabel>(*window, "VideoShow"); }
    QCheckBox& TelemetryBox() { return Child<QCheckBox>(*window, "Zimuck"); }
    QPushButton& PlayButton() { return Child<QPushButton>(*window, "Button5"); }
    QPushButton& CaptureButton() { return Child<QPushButton>(*window, "Button7"); }
    QPushButton& NextButton() { return Child<QPushButton>(*window, "zhankai"); }
    QPushButton& PreviousButton() { return Child<QPushButton>(*window, "SPback"); }

    // Needs both the play state and a decoded frame, since the state alone can report playing
    // before any picture exists.
    bool Playing() { return WaitFor([&] { return window->FFPlayer.PlayState() == TPlayState::psPlay && !window->FFPlayer.CurrentFrame().isNull(); }); }
    // No open under way or waiting, and the clip shown playing.
    bool Settled() { return WaitFor([&] { return window->OpenSettled(); }, 8000) && Playing(); }

    TempFolder folder;
    TempFolder captures;
    QStringList rows;
    // -1 until showSelectItem is called.
    int selected = -1;
    bool selectedToo = false; // the list was asked to select the row, not only to show it
    QString captureFolderSetting;
    std::unique_ptr<TForm4> window;
};

TEST_F(VideoPreviewTest, PlaysTheRowWithItsFlightLogOverThePicture)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    EXPECT_EQ(window->windowTitle(), rows[0]);
    EXPECT_TRUE(WaitFor([&] { return window->SrtEntries.Count() == 4; }));
    EXPECT_EQ(window->SrtEntries.Lookup(1)->Location, "福田路");
    // The two-second clip is far below the size from which files are read from disk, as
    // SmallFilesAreServedFromMemoryLargeOnesFromDisk checks.
    EXPECT_TRUE(window->ServingFromMemory());
    EXPECT_TRUE(TimeLine().text().endsWith("/00:00:02")) << TimeLine().text().toStdString();
    EXPECT_EQ(window->FFPlayer.VideoFilters, "") << "neutral picture settings need no filter";

    // The line is on the picture on screen (drawn at its size) and on the full-size frame.
    EXPECT_TRUE(WaitFor([&] { return TelemetryShown(window->FFPlayer.CurrentFrame()); }, 3000));
    // Screen().Picture() is the picture as drawn on screen, checked separately from the full-size
    // frame.
    EXPECT_TRUE(WaitFor([&] { return TelemetryShown(Screen().Picture()); }, 3000));
    TelemetryBox().click(); // "字幕" off: the next pictures come without the line
    EXPECT_FALSE(TelemetryBox().isChecked());
    QThread::msleep(200);
    EXPECT_TRUE(WaitFor([&] { return !TelemetryShown(window->FFPlayer.CurrentFrame()); }, 3000));
    EXPECT_TRUE(WaitFor([&] { return !TelemetryShown(Screen().Picture()); }, 3000));
}

TEST_F(VideoPreviewTest, ACaptureSavesTheFrameNamedAfterItsRecordingTime)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(WaitFor([&] { return window->SrtEntries.Count() == 4; }));
    const QStringList saved = CaptureWhilePaused();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(QRegularExpression("^I-2016050913144[123]\\.JPG$").match(saved[0]).hasMatch()) << saved[0].toStdString();
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromGraphic(QDir(captures.dir.path()).filePath(saved[0])).ok);
    EXPECT_TRUE(exif.DateTimeDigitized().AsString().startsWith("2016/5/9 13:14:4"));
    // The log's GPS field gives longitude first, so GPS(113.9500,22.5800,16) yields latitude
    // numerator 22 and longitude numerator 113.
    EXPECT_EQ(exif.GPSLatitude(0).Numerator, 22u);
    EXPECT_EQ(exif.GPSLongitude(0).Numerator, 113u);
    EXPECT_TRUE(Notice().isVisible());
    EXPECT_TRUE(Notice().text().endsWith("保存成功!"));
    EXPECT_TRUE(WaitFor([&] { return !Notice().isVisible(); }, 4000)); // gone after 2.5 s
}

TEST_F(VideoPreviewTest, AFlightLogOfANewerDroneIsDrawnAndCapturedLikeTheOldOne)
{
    WriteTextFile(folder.file("DJI_0003.SRT"), BracketedFlightLog());
    // Row 2 gets the bracketed log beside it, in place of row 0's older kind.
    ExpectBracketedLogDrawnAndCaptured(2);
}

TEST_F(VideoPreviewTest, AFlightLogKeptInsideTheVideoIsDrawnAndCapturedAsOneBesideIt)
{
    TempFolder logs;
    WriteTextFile(logs.file("log.srt"), BracketedFlightLog());
    // The copy is removed first, so the muxed two-second clip carrying the log as a subtitle track
    // takes its place under the same name.
    ASSERT_TRUE(QFile::remove(rows[2]));
    ASSERT_TRUE(MuxClipWithSubtitles(rows[2], 2, {logs.file("log.srt")}));
    ExpectBracketedLogDrawnAndCaptured(2);
}

// A video without a flight log is captured all the same: dated as its row is, plus the second
// played, with no position, and the notice says so. Two captures of one second keep both.
TEST_F(VideoPreviewTest, AVideoWithoutAFlightLogIsCapturedWithoutAPosition)
{
    window->InitFile(2); // no ".SRT" beside this one
    ASSERT_TRUE(Playing());
    const QStringList saved = CaptureWhilePaused();
    ASSERT_EQ(saved.size(), 1);
    // The capture is dated from the row's recording time plus the second played. Paused in a
    // two-second clip, that is the start or the start plus one second.
    const QDateTime start = ReadVideoFacts(rows[2]).shotTime;
    const QString name = saved[0];
    EXPECT_TRUE(name == CaptureFileName(start) || name == CaptureFileName(start.addSecs(1))) << name.toStdString();
    TExifData exif;
    ASSERT_TRUE(exif.LoadFromGraphic(QDir(captures.dir.path()).filePath(name)).ok);
    // A latitude reference of zero means no position was written.
    EXPECT_EQ(exif.GPSLatitudeRef(), 0) << "no position";
    EXPECT_TRUE(Notice().text().endsWith(QStringLiteral("保存成功（这一秒没有飞行记录，照片里没有位置）")))
        << Notice().text().toStdString();
    EXPECT_TRUE(CaptureButton().isEnabled());

    window->Button7Click(); // the same paused picture again: a second file, the first kept
    ASSERT_TRUE(WaitFor([&] { return !window->Capturing(); }));
    QStringList both = QDir(captures.dir.path()).entryList(QDir::Files);
    both.sort();
    // Sorting puts the "-1" copy first because '-' sorts before '.': "X-1.JPG" comes before
    // "X.JPG".
    EXPECT_EQ(both, QStringList({QString(name).replace(".JPG", "-1.JPG"), name}));

    // After a stop there is no current picture, so the capture fails with a notice and writes no
    // third file.
    window->Button6Click(); // stopped: no picture to save
    window->Button7Click();
    ASSERT_TRUE(WaitFor([&] { return !window->Capturing(); }));
    EXPECT_TRUE(Notice().text().startsWith(QStringLiteral("截图失败："))) << Notice().text().toStdString();
    EXPECT_EQ(QDir(captures.dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(VideoPreviewTest, AnEmptyCaptureFolderIsAskedForInsteadOfTheRoot)
{
    captureFolderSetting.clear();
    QString asked;
    SetFolderChooser([&](const QString& prompt, const QString&) {
        asked = prompt;
        return QString(); // cancelled
    });
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    // With no capture folder set, the capture asks through the chooser. A cancel starts nothing
    // and stores nothing.
    window->Button7Click();
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_FALSE(window->Capturing()); // nothing started
    EXPECT_TRUE(captureFolderSetting.isEmpty());

    SetFolderChooser([&](const QString&, const QString&) { return captures.dir.path(); });
    window->Button7Click();
    EXPECT_EQ(captureFolderSetting, captures.dir.path()); // kept for the next capture
    ASSERT_TRUE(WaitFor([&] { return !window->Capturing(); }));
}

TEST_F(VideoPreviewTest, SmallFilesAreServedFromMemoryLargeOnesFromDisk)
{
    struct Case {
        qint64 size;
        bool opens;
        bool fromMemory;
    } cases[] = {{10485759, true, true}, {10485760, true, false}, {0, false, false}};
    MessageBoxRecorder boxes;
    for (const Case& c : cases) {
        const QString path = folder.file(QStringLiteral("size-%1.MP4").arg(c.size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(c.size));
        file.close();
        // Each case opens its file directly through the window's reader, without playing it.
        window->SetServedPath(path);
        EXPECT_EQ(window->MAAOpen(), c.opens) << c.size;
        EXPECT_EQ(window->ServingFromMemory(), c.fromMemory) << c.size;
        if (c.opens) {
            char buffer[16];
            // Seeking to four bytes before the end leaves exactly four to read, so a 16-byte
            // request returns 4. For 10485759 bytes the seek lands at 10485755.
            EXPECT_EQ(window->MAASeek(c.size - 4, TSeekOrigin::soBeginning), c.size - 4);
            EXPECT_EQ(window->MAARead(buffer, 16), 4);
        }
        window->MAAClose();
    }
    // Only the empty file raises a message: "file error" followed by its path.
    EXPECT_EQ(boxes.texts, QStringList({"file error" + folder.file("size-0.MP4")}));
    // After MAAClose nothing is held, so a read returns -1 even with a null buffer.
    EXPECT_EQ(window->MAARead(nullptr, 4), -1); // nothing held
}

TEST_F(VideoPreviewTest, AnEmptyVideoIsReportedOnTheWindowsThreadWhileTheReaderServesTheInput)
{
    bool onWindowThread = true;
    MessageBoxRecorder boxes;
    // The hook runs when the message is shown, so it records which thread shows it; returning
    // false answers No.
    boxes.yes = [&](const QString&) {
        onWindowThread = QThread::currentThread() == window->thread();
        return false;
    };
    // An empty file replaces row 0 before it is opened.
    rows[0] = folder.file("EMPTY.MP4");
    WriteTextFile(rows[0], "");
    window->InitFile(0);
    EXPECT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty(); }));
    EXPECT_EQ(boxes.texts, QStringList({"file error" + rows[0]}));
    EXPECT_TRUE(onWindowThread);
}

TEST_F(VideoPreviewTest, NextAndPreviousSkipPhotosAndWrap)
{
    // Settled waits for each open to finish before the next click, so each step starts from a clip
    // on screen.
    window->InitFile(0);
    ASSERT_TRUE(Settled());
    // Row 1 is the photo, so the next video after row 0 is row 2.
    window->zhankaiClick();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window->itemindex, 2);
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(selectedToo) << "the list selects the row now shown";
    // From the last row the search wraps round to row 0.
    window->zhankaiClick();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window->itemindex, 0);
    // Going back from row 0 wraps to row 2, again passing over the photo.
    window->SPbackClick();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window->itemindex, 2);
    EXPECT_EQ(window->videofilename, rows[2]);
}

TEST_F(VideoPreviewTest, TheSeekBarSeeksToTheClickAndShowsTheTimeUnderTheMouse)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    window->Button5Click();
    ASSERT_TRUE(WaitFor([&] { return window->FFPlayer.Paused(); }));
    // Half the bar's width is one second of the two-second clip. Times are in microseconds, so the
    // check below allows 40000 around 1000000.
    const int middle = Seek().width() / 2;
    window->TrackBar1MouseMove(middle);
    EXPECT_EQ(TimeUnderMouse().text(), "00:00:01");
    // The press and the click together make one seek, as a real click on the bar would.
    window->TrackBar1MouseDown(middle);
    window->TrackBar1Click();
    int64_t shownAt = -1;
    EXPECT_TRUE(WaitFor([&] {
        window->FFPlayer.CurrentFrame(shownAt);
        return std::llabs(shownAt - 1000000) <= 40000;
    }, 5000)) << shownAt;
}

TEST_F(VideoPreviewTest, SpacePausesWhateverHasTheFocus)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    window->activateWindow();
    // Space on the seek bar pauses and space on the video screen resumes, so neither widget keeps
    // the key for itself.
    Seek().setFocus();
    QTest::keyClick(&Seek(), Qt::Key_Space);
    EXPECT_TRUE(WaitFor([&] { return window->FFPlayer.Paused(); }, 2000));
    QTest::keyClick(&Screen(), Qt::Key_Space);
    EXPECT_TRUE(WaitFor([&] { return !window->FFPlayer.Paused(); }, 2000));
}

// The keys of a video player, wherever the focus is in the window: ← and → seek by 5 s within
// the clip, ↑ and ↓ turn the sound up and down, M mutes; the controls show what the keys did.
TEST_F(VideoPreviewTest, KeysSeekAndSetTheSound)
{
    window->InitFile(0); // a two-second clip
    ASSERT_TRUE(Playing());
    window->Button5Click();
    ASSERT_TRUE(WaitFor([&] { return window->FFPlayer.Paused(); }));
    const auto shownNear = [&](int64_t at) {
        int64_t shownAt = -1;
        return WaitFor([&] {
            window->FFPlayer.CurrentFrame(shownAt);
            return std::llabs(shownAt - at) <= 200000;
        }, 5000);
    };
    // Five seconds past a paused point of a two-second clip lands at its last picture, about 1.9
    // s, not beyond.
    QTest::keyClick(&Seek(), Qt::Key_Right);
    EXPECT_TRUE(shownNear(1900000)) << "on by 5 s: the clip's end";
    // Back by five seconds stops at 0.
    QTest::keyClick(&Screen(), Qt::Key_Left);
    EXPECT_TRUE(shownNear(0)) << "back by 5 s: its start";

    // "." shows the next picture, "," the one before: exactly one picture apart.
    const int64_t frame = window->FFPlayer.FrameDuration();
    ASSERT_GT(frame, 0);
    const auto shownAt = [&](int64_t at) {
        int64_t pts = -1;
        return WaitFor([&] {
            window->FFPlayer.CurrentFrame(pts);
            return std::llabs(pts - at) <= frame / 4;
        }, 5000);
    };
    int64_t start = -1;
    window->FFPlayer.CurrentFrame(start);
    for (int i = 1; i <= 3; ++i) {
        QTest::keyClick(&Screen(), Qt::Key_Period);
        ASSERT_TRUE(shownAt(start + i * frame)) << "picture " << i;
    }
    // Back from the third picture after start lands on the second, and the player stays paused
    // throughout.
    QTest::keyClick(&Screen(), Qt::Key_Comma);
    EXPECT_TRUE(shownAt(start + 2 * frame)) << "one picture back";
    QTest::keyClick(&Screen(), Qt::Key_Comma);
    EXPECT_TRUE(shownAt(start + frame)) << "and one more";
    EXPECT_TRUE(window->FFPlayer.Paused());

    auto& volume = Child<QSlider>(*window, "VolumeBar");
    auto& mute = Child<QCheckBox>(*window, "MuteBox");
    // Volume moves in steps of 10 from 100 and stops at 100. M flips mute without changing the
    // percentage, and Up while muted leaves it muted.
    const struct {
        Qt::Key key;
        int percent;
        bool muted;
    } keys[] = {{Qt::Key_Down, 90, false}, {Qt::Key_Down, 80, false}, {Qt::Key_Up, 90, false},
                {Qt::Key_M, 90, true},     {Qt::Key_Up, 100, true},    {Qt::Key_Up, 100, true},
                {Qt::Key_M, 100, false}};
    for (const auto& k : keys) {
        // The keys go to the play button, which shows they work wherever the focus is.
        QTest::keyClick(&PlayButton(), k.key);
        EXPECT_EQ(volume.value(), k.percent);
        // After each key, the engine's volume must equal EngineVolume of the slider's percentage.
        EXPECT_EQ(window->FFPlayer.AudioVolume.load(), EngineVolume(k.percent));
        EXPECT_EQ(mute.isChecked(), k.muted);
        EXPECT_EQ(window->FFPlayer.Mute.load(), k.muted);
    }
}

// "]" and "[" change the speed: the video opens again where it was, silent away from 1x, and
// the notice says the speed.
TEST_F(VideoPreviewTest, BracketsChangeTheSpeedFromWhereItWas)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    window->Button5Click();
    ASSERT_TRUE(WaitFor([&] { return window->FFPlayer.Paused(); }));
    // Paused at one second, so the reopened video's first picture shows where it resumed.
    window->SeekTo(1000000);
    ASSERT_TRUE(WaitFor([&] { return std::llabs(window->FFPlayer.CurrentPTS() - 1000000) < 100000; }, 5000));
    QTest::keyClick(&Screen(), Qt::Key_BracketRight);
    // The notice changes at once on the key, before the reopening settles.
    EXPECT_EQ(Notice().text(), QStringLiteral("播放速度 1.5×（无声）"));
    EXPECT_EQ(window->FFPlayer.PlaybackSpeed, 1.5);
    EXPECT_TRUE(window->FFPlayer.DisableAudio);
    ASSERT_TRUE(Settled());
    int64_t first = -1;
    EXPECT_TRUE(WaitFor([&] { return (first = window->FFPlayer.CurrentPTS()) >= 0; }, 5000));
    // Close to the one-second point it left; 900000 allows a tenth of a second before it.
    EXPECT_GE(first, 900000) << "on from where it was";
    // At 1.5× no audio stream is opened.
    EXPECT_EQ(window->FFPlayer.AudioStreamIndex(), -1) << "no sound";
    QTest::keyClick(&Screen(), Qt::Key_BracketLeft);
    // Back at 1×, the notice has no silence note and audio is enabled again.
    EXPECT_EQ(Notice().text(), QStringLiteral("播放速度 1×"));
    EXPECT_FALSE(window->FFPlayer.DisableAudio);
    ASSERT_TRUE(Settled());
}

TEST_F(VideoPreviewTest, DeletingAsksByNameAndTakesTheFlightLogWithTheVideo)
{
    MessageBoxRecorder boxes;
    // Only the question naming the shown file is answered Yes; any other text gets No.
    boxes.yes = [](const QString& text) { return text == "确定将 DJI_0001.MP4 移到回收站吗？"; };
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    const QString deleted = rows[0];
    window->Button1Click();
    EXPECT_FALSE(QFile::exists(deleted));
    EXPECT_FALSE(QFile::exists(folder.file("DJI_0001.SRT"))) << "a log left behind is never listed or exported again";
    // The deleted video's row is gone, leaving the photo and then the MOV.
    ASSERT_EQ(rows.size(), 2);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window->videofilename, rows[1]); // the next video, not the photo now at that row
    EXPECT_EQ(selected, 1) << "the list selects the video now shown";
}

TEST_F(VideoPreviewTest, HidingTheWindowStopsPlaybackAndLeavesFullScreenButAMinimiseDoesNot)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    // A hide by the window system (minimise, another virtual desktop) changes nothing.
    QHideEvent minimised;
    // Marked spontaneous, so the window takes it as a hide by the window system.
    QSpontaneKeyEvent::setSpontaneous(&minimised);
    // Delivered as the window system delivers it (sendEvent would clear the spontaneous mark).
    static_cast<QObject*>(window.get())->event(&minimised);
    EXPECT_EQ(window->FFPlayer.PlayState(), TPlayState::psPlay);

    // A double click on the screen makes the window full screen.
    window->Panel1DblClick(); // full screen
    ASSERT_TRUE(window->IsFullScreen());
    // A hide from code, not marked spontaneous, stops playback and takes the window out of full
    // screen along with its flags.
    window->hide();
    EXPECT_EQ(window->FFPlayer.PlayState(), TPlayState::psStop);
    EXPECT_FALSE(window->IsFullScreen()) << "the next video opens in a normal window";
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(VideoPreviewTest, RapidClicksOnNextAndADeleteActOnTheVideoShown)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    for (int i = 0; i < 3; ++i) // a hurried user: double-clicks on 下个, three times over
        QTest::mouseDClick(&NextButton(), Qt::LeftButton);
    QTest::mouseClick(&PreviousButton(), Qt::LeftButton);
    ASSERT_TRUE(Settled());
    const QString shown = window->videofilename;
    // Whatever row the clicks ended on, the name acted on must belong to that row.
    EXPECT_EQ(shown, rows[window->itemindex]);
    MessageBoxRecorder boxes;
    // The next click during the question must not change which file is deleted.
    boxes.yes = [&](const QString&) {
        QTest::mouseClick(&NextButton(), Qt::LeftButton); // clicked while the question is up
        return true;
    };
    window->Button1Click();
    EXPECT_FALSE(QFile::exists(shown)) << "the confirmed video is the one removed";
    EXPECT_EQ(rows.size(), 2);
    // The one video in rows that was not deleted.
    const QString other = shown == folder.file("DJI_0001.MP4") ? folder.file("DJI_0003.MOV") : folder.file("DJI_0001.MP4");
    EXPECT_TRUE(QFile::exists(other));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(window->videofilename, other);
}

TEST_F(VideoPreviewTest, AfterAStopPlayStartsAgainAndTheSeekBarPlaysFromItsClick)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    EXPECT_EQ(PlayButton().text(), QStringLiteral("暂停"));
    window->Button6Click(); // 停止
    // After a stop the button offers to play.
    ASSERT_TRUE(WaitFor([&] { return PlayButton().text() == QStringLiteral("播放"); }));
    EXPECT_EQ(window->FFPlayer.PlayState(), TPlayState::psStop);

    window->Button5Click(); // 播放: from the start
    ASSERT_TRUE(Playing());
    EXPECT_LT(window->FFPlayer.CurrentPTS(), 1000000);
    EXPECT_TRUE(WaitFor([&] { return PlayButton().text() == QStringLiteral("暂停"); }));
    window->Button5Click(); // pause: the button offers to play
    EXPECT_TRUE(WaitFor([&] { return PlayButton().text() == QStringLiteral("播放"); }));

    window->Button6Click();
    ASSERT_TRUE(WaitFor([&] { return window->FFPlayer.PlayState() == TPlayState::psStop; }));
    // From a stop, a click on the bar's middle plays from about one second.
    const int middle = Seek().width() / 2;
    window->TrackBar1MouseDown(middle);
    window->TrackBar1Click(); // plays from the second clicked
    int64_t shownAt = -1;
    EXPECT_TRUE(WaitFor([&] {
        window->FFPlayer.CurrentFrame(shownAt);
        return window->FFPlayer.PlayState() != TPlayState::psStop && shownAt >= 900000;
    }, 5000)) << shownAt;
}

TEST_F(VideoPreviewTest, ACardPulledAndPutBackDuringPlaybackCanBeSeekedAgain)
{
    // A clip longer than the reader reads ahead, so reading goes on while it plays.
    rows[0] = folder.file("LONG.MP4");
    ASSERT_TRUE(QFile::copy(MediaClip(ClipKind::Long), rows[0]));
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    window->MAAClose(); // the card is pulled: the next read fails
    // Serves events for 1.5 s, so reads fail while the card is out.
    WaitFor([] { return false; }, 1500);
    ASSERT_TRUE(window->MAAOpen()); // and put back
    // The middle of the long clip is six seconds, 6000000 µs.
    window->TrackBar1MouseDown(Seek().width() / 2);
    window->TrackBar1Click();
    int64_t shownAt = -1;
    EXPECT_TRUE(WaitFor([&] {
        window->FFPlayer.CurrentFrame(shownAt);
        return std::llabs(shownAt - 6000000) <= 80000;
    }, 5000)) << "the reader still serves seeks; shown at " << shownAt;
    window->Button5Click();
    EXPECT_TRUE(WaitFor([&] { return window->FFPlayer.Paused(); }, 2000)) << "pause still works";
}

TEST_F(VideoPreviewTest, EscapeLeavesFullScreenThenClosesTheWindow)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    window->Panel1DblClick();
    ASSERT_TRUE(window->IsFullScreen());
    // The first Escape only leaves full screen; the second closes the window and stops playback.
    QTest::keyClick(&Screen(), Qt::Key_Escape);
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(&Screen(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->FFPlayer.PlayState(), TPlayState::psStop) << "closed, it plays no more";
}

TEST_F(VideoPreviewTest, DeletingTheLastVideoLeavesNothingForASecondDelete)
{
    MessageBoxRecorder boxes;
    boxes.yes = [](const QString&) { return true; };
    // Keeps one video and the photo, so deleting the video leaves no video to move on to.
    rows = {rows[0], rows[1]}; // one video and a photo
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    window->Button1Click();
    EXPECT_FALSE(QFile::exists(folder.file("DJI_0001.MP4")));
    EXPECT_EQ(rows, QStringList({folder.file("DJI_0002.JPG")}));
    // -1 and an empty name mean nothing is shown.
    EXPECT_EQ(window->itemindex, -1);
    EXPECT_TRUE(window->videofilename.isEmpty());
    boxes.texts.clear();
    window->Button1Click(); // nothing shown: nothing asked, nothing removed
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(rows.size(), 1);
    EXPECT_TRUE(QFile::exists(folder.file("DJI_0002.JPG")));
}

TEST_F(VideoPreviewTest, AClipThatCannotBeOpenedSaysWhyInThePanel)
{
    window->InitFile(0);
    ASSERT_TRUE(Playing());
    // Row 2 is overwritten with text before the next click lands on it.
    WriteTextFile(rows[2], "this is no video at all, only text long enough to be read");
    window->zhankaiClick();
    // Only OpenSettled is waited for, since Playing would never hold for a clip that does not
    // open.
    ASSERT_TRUE(WaitFor([&] { return window->OpenSettled(); }, 5000));
    EXPECT_EQ(Screen().Placeholder(), QStringLiteral("无法播放 DJI_0003.MOV\n不是视频文件，或文件已损坏"));
    EXPECT_TRUE(Screen().toolTip().contains("Invalid data")) << "the engine's own words stay in the tooltip";
    EXPECT_EQ(TimeLine().text(), QStringLiteral("00:00:00/00:00:00")) << "no time of the previous video";
    EXPECT_EQ(window->windowTitle(), rows[2]) << "the window names the clip it could not play";
    EXPECT_EQ(window->videofilename, rows[2]);
}

} // namespace

namespace {

// Quick sequences a hurried user makes, on clips that differ in picture size, length and log,
// so that what the engine opened tells which clip is on screen.
class VideoWindowSequencesTest : public VideoPreviewTest {
protected:
    void SetUp() override
    {
        VideoPreviewTest::SetUp();
        // The three clips become rows 3 to 5, each with its own picture size, so rows grows to
        // six.
        const struct {
            const char* name;
            ClipKind kind;
            QSize size;
        } clips[] = {{"DJI_0004.MP4", ClipKind::Wide, {1920, 1080}},
                     {"DJI_0005.MOV", ClipKind::Mov, {320, 240}},
                     {"DJI_0006.MP4", ClipKind::Long, {160, 90}}};
        // Sizes for the first three rows. The short clip is 320 by 180, and the photo row has an
        // empty size that no opened clip can match.
        sizes = {{320, 180}, {}, {320, 180}};
        for (const auto& clip : clips) {
            rows << folder.file(clip.name);
            ASSERT_TRUE(QFile::copy(MediaClip(clip.kind), rows.back()));
            sizes << clip.size;
        }
        // Row 0 has the only flight log; row 2 is the second copy of the short clip.
    }

    // WaitFor with a never-true condition only serves events for ms milliseconds.
    void Wait(int ms) { WaitFor([] { return false; }, ms); }

    // The title, the name acted on, the list's row, the flight log and the picture size the
    // engine reports all belong to one clip, the expected one.
    void ExpectOneClip(const std::string& sequence, int expectedRow, bool listFollows)
    {
        ASSERT_TRUE(Settled()) << sequence;
        const int row = window->itemindex;
        EXPECT_EQ(row, expectedRow) << sequence;
        ASSERT_TRUE(row >= 0 && row < rows.size()) << sequence;
        EXPECT_EQ(window->windowTitle(), rows[row]) << sequence;
        EXPECT_EQ(window->videofilename, rows[row]) << sequence << ": the delete and capture target";
        EXPECT_TRUE(WaitFor([&] { return window->FFPlayer.FrameWidth() > 0; })) << sequence;
        // Sizes differ between the clips except rows 0 and 2, so a mismatch shows the engine
        // playing a clip other than the one the window names.
        EXPECT_EQ(QSize(window->FFPlayer.FrameWidth(), window->FFPlayer.FrameHeight()), sizes[row])
            << sequence << ": the engine opened another clip than the window names";
        if (listFollows) {
            EXPECT_EQ(selected, row) << sequence;
        }
        // Row 0 must show its log entries; any other row must end with none.
        if (row == 0) {
            EXPECT_TRUE(WaitFor([&] { return window->SrtEntries.Count() == 4; })) << sequence;
        } else {
            Wait(300); // a log read for another clip would have arrived by now
            EXPECT_EQ(window->SrtEntries.Count(), 0) << sequence << ": another clip's log over this one";
        }
    }

    QList<QSize> sizes;
};

TEST_F(VideoWindowSequencesTest, WhatTheWindowNamesIsWhatThePlayerOpened)
{
    struct Sequence {
        const char* name;
        int start;
        std::function<void()> act;
        int expectedRow;
        bool listFollows;
    } sequences[] = {
        {"下个 twice 40 ms apart", 0,
         [this] {
             // From row 0, the first next lands on row 2 (the photo skipped) and the second on row
             // 3.
             QTest::mouseClick(&NextButton(), Qt::LeftButton);
             Wait(40);
             QTest::mouseClick(&NextButton(), Qt::LeftButton);
         },
         3, true},
        {"上个 right after 下个", 3,
         [this] {
             // From row 3, next goes to row 4 and previous straight back to row 3.
             QTest::mouseClick(&NextButton(), Qt::LeftButton);
             QTest::mouseClick(&PreviousButton(), Qt::LeftButton);
         },
         3, true},
        {"double-clicks on two rows", 0,
         [this] {
             // Opening rows directly never asks the list to select, so listFollows is false.
             window->InitFile(3);
             Wait(40);
             window->InitFile(5);
         },
         5, false},
        {"three rows, the last wins", 5,
         [this] {
             // Three opens in a row; only the last, row 4, may end on screen.
             window->InitFile(0);
             window->InitFile(3);
             window->InitFile(4);
         },
         4, false},
        {"下个 while the delete question is up, answered no", 2,
         [this] {
             // The question names row 2's file. Neither the next click while it is up nor the
             // answer No moves away from row 2.
             MessageBoxRecorder boxes;
             boxes.yes = [&](const QString&) {
                 QTest::mouseClick(&NextButton(), Qt::LeftButton);
                 return false;
             };
             window->Button1Click();
             EXPECT_EQ(boxes.texts, QStringList({"确定将 DJI_0003.MOV 移到回收站吗？"}));
         },
         2, false},
        {"下个 while a clip fails to open", 2,
         [this] {
             // Row 3 is made unplayable. The first next lands on it and the second moves on to row
             // 4.
             WriteTextFile(rows[3], "this is no video at all, only text long enough to be read");
             QTest::mouseClick(&NextButton(), Qt::LeftButton);
             QTest::mouseClick(&NextButton(), Qt::LeftButton);
         },
         4, true},
    };
    // Each sequence starts from its own row after a settled open. selected is reset so listFollows
    // checks only what the act caused.
    for (const Sequence& s : sequences) {
        window->InitFile(s.start);
        ASSERT_TRUE(Settled()) << s.name;
        selected = -1;
        s.act();
        ExpectOneClip(s.name, s.expectedRow, s.listFollows);
    }
}

TEST_F(VideoWindowSequencesTest, AClipThatFailsToOpenIsTheOneNamedAndDeleted)
{
    WriteTextFile(rows[3], "this is no video at all, only text long enough to be read");
    window->InitFile(3);
    ASSERT_TRUE(WaitFor([&] { return window->OpenSettled(); }));
    EXPECT_EQ(window->windowTitle(), rows[3]);
    MessageBoxRecorder boxes;
    boxes.yes = [](const QString&) { return true; };
    window->Button1Click();
    // The question names the clip that failed to open, as the title does.
    EXPECT_EQ(boxes.texts, QStringList({"确定将 DJI_0004.MP4 移到回收站吗？"}));
    EXPECT_FALSE(QFile::exists(folder.file("DJI_0004.MP4")));
    EXPECT_TRUE(QFile::exists(folder.file("DJI_0005.MOV")));
    // Row 4 moved up to row 3 with the removal, so its size is taken out of sizes to keep the two
    // lists aligned.
    sizes.removeAt(3);
    ExpectOneClip("after the delete", 3, true);
}

TEST_F(VideoWindowSequencesTest, AtTheEndOfAClipPlayPlaysItAgainFromTheStart)
{
    window->InitFile(3); // one second long
    ASSERT_TRUE(Settled());
    // The clip reaches psEnd on its own within five seconds.
    ASSERT_TRUE(WaitFor([&] { return window->FFPlayer.PlayState() == TPlayState::psEnd; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return PlayButton().text() == QStringLiteral("播放"); }));
    window->Button5Click();
    // The button text changes at once on the click.
    EXPECT_EQ(PlayButton().text(), QStringLiteral("暂停"));
    // Play at the end starts again from the beginning rather than from the end.
    EXPECT_TRUE(WaitFor([&] { return window->FFPlayer.CurrentPTS() < 500000; }, 3000)) << window->FFPlayer.CurrentPTS();
    EXPECT_TRUE(WaitFor([&] { return window->FFPlayer.CurrentPTS() >= 800000; }, 5000)) << "it plays through again";
    EXPECT_TRUE(WaitFor([&] { return PlayButton().text() == QStringLiteral("播放"); }, 5000)) << "and ends again";
}

} // namespace
