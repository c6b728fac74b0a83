/*
 * Exercises the assembled program windows end to end. Each test builds a fresh ProgramWindows over
 * a temporary settings folder and drives it through menu actions, public click handlers and
 * timers. It then checks the list model, the status labels, the timers and the message boxes the
 * recorder caught. The fixture holds the windows in a unique_ptr, so resetting it stands for the
 * program ending, which is when the settings file is written. Modal dialogs are driven by a
 * zero-delay single shot that acts once the dialog's own event loop runs. Tests that involve
 * places wait for the location timer to stop, and two of them stand up a local HTTP service as the
 * geocoder.
 */
#include "app/ProgramWindows.h"
#include "mainwindow/CatalogueListView.h"
#include "catalogue/LocationPass.h"
#include "core/UiHandover.h"
#include "mainwindow/MainWindow.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/Dialogs.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/UpdateDialog.h"
#include "map/MapWindow.h"
#include "preview/ImagePreviewWindow.h"
#include "preview/VideoPreviewWindow.h"
#include "services/IniFile.h"

#include "JpegFixtures.h"
#include "LocalHttpServer.h"
#include "MessageBoxes.h"
#include "TestFiles.h"
#include "WindowParts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The settings in the order the program has always written them, then the windows' places and
// the list's layout.
const QStringList kConfigSections = {"Outck1",      "Outck2",    "OutPath",     "CityText",  "MorenCity",
                                     "CapImagePath", "Scan1",     "Scan2",       "Scan3",     "ScanTime",
                                     "VerifyCopies", "ExportOtherFiles", "edtListview", "FilePath",  "MainWindow", "PhotoWindow",
                                     "MapWindow",   "ListColumns", "ListSort"};

class ProgramWindowsTest : public testing::Test {
protected:
    // Runs after every test, before the fixture's members are destroyed, so the order of the two
    // steps here is the order in which shutdown happens.
    void TearDown() override
    {
        // Ending the windows first lets their shutdown writes land in the temporary folder while
        // it still exists, and lets any box they raise still reach the recorder.
        windows.reset();
        // Clears the chooser hook. Tests install lambdas that capture their own locals by
        // reference, and such a lambda must not be called once that test is over.
        SetFolderChooser({});
    }

    // Tests call this again after windows.reset() to model a second launch that reads the file the
    // first launch wrote into the same folder.
    void Start(const QString& settingsFolder)
    {
        windows = std::make_unique<ProgramWindows>(settingsFolder);
        windows->show();
    }
    TForm1& Main() { return *windows->Form1(); }
    TForm2& Settings() { return *windows->Form2(); }
    // These accessors all find widgets by object name, so they follow the names the windows give
    // their children, not member names.
    QAction& Action(const char* name) { return Child<QAction>(Main(), name); }
    QLabel& Label(const char* name) { return Child<QLabel>(Main(), name); }
    CatalogueListView& List() { return Child<CatalogueListView>(Main(), "goodslistview"); }
    CatalogueListModel& Rows() { return Main().catalogue().rows(); }
    QTimer& LocationTimer() { return Child<QTimer>(Main(), "GetLocationTimer"); }
    QTimer& UpdateTimer() { return Child<QTimer>(Main(), "GetUpdateInfoTm"); }
    QPushButton& SettingsButton(const char* name) { return Child<QPushButton>(Settings(), name); }
    QLineEdit& SettingsBox(const char* name) { return Child<QLineEdit>(Settings(), name); }
    QRadioButton& SettingsChoice(const char* name) { return Child<QRadioButton>(Settings(), name); }

    // Keeps every line that starts with a bracket and cuts off its first and last character, so
    // "[ScanTime]" gives "ScanTime". Order and duplicates are kept, so comparing the result with
    // kConfigSections checks both the count and the sequence.
    QStringList Sections(const QString& path) const
    {
        QStringList names;
        for (const QString& line : ReadTextFile(path).split(u'\n'))
            if (line.startsWith(u'['))
                names << line.mid(1, line.size() - 2);
        return names;
    }

    // Serves events until the location pass has switched its timer off (10 s at most).
    void WaitForThePass()
    {
        QElapsedTimer waited;
        waited.start();
        // Each wait returns after at most 50 ms, so the timer is re-checked often. If the timer
        // never stops, the loop gives up after 10000 ms and the test's later expectations report
        // the failure.
        while (LocationTimer().isActive() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // "name=place" of every row, sorted.
    QStringList PlacesByName()
    {
        QStringList places;
        for (int row = 0; row < Rows().rowCount(); ++row)
            places << Rows().text(row, kColName) + "=" + Rows().text(row, kColLocation);
        // Sorting makes the comparison independent of row order, which a sort setting or the order
        // of lookups could change.
        places.sort();
        return places;
    }

    // Adds a row for a file, as entry creation does.
    void AddEntry(const QString& folder, const QString& name, const QString& time)
    {
        NewEntry entry;
        // The path is a plain concatenation, so the folder must end with a slash, as every
        // caller's does.
        entry.path = folder + name;
        entry.shotTime = ShotTimeFromText(time);
        Main().catalogue().AddEntry(entry, Main().SetInfo().FilePath);
        // Callers read the rows right after adding, so each add is followed by a flush.
        Main().catalogue().Flush();
    }

    // Declared first, so it is destroyed last, after the windows that write into it.
    TempFolder folder;
    // Each recorded box is a number, a colon and the box's text, in the order shown. The tests
    // compare whole lists, so one extra box fails them.
    MessageBoxRecorder boxes;
    std::unique_ptr<ProgramWindows> windows;
};

TEST_F(ProgramWindowsTest, StartsWithEveryWindowAndOnlyTheMainOneShown)
{
    // Each test starts its windows in a folder with no settings file, so what follows are the
    // start values.
    Start(folder.path());
    EXPECT_EQ(Main().windowTitle(), QStringLiteral("ORVEK-FILE(1.0.0.1)"));
    EXPECT_TRUE(Main().isVisible());
    // The other windows already exist at start but stay hidden. The object name is streamed to
    // identify a failing one.
    for (QWidget* hidden : std::initializer_list<QWidget*>{windows->Form2(), windows->Form3(), windows->Form4(),
                                                          windows->Form5(), windows->MyDlg()})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // Before any folder is chosen, the root holds placeholder text. The missing-root scan test
    // shows that same text in parentheses in its message.
    EXPECT_EQ(Main().SetInfo().FilePath, QStringLiteral("请先选择路径"));
    EXPECT_TRUE(UpdateTimer().isActive());
    // This is the first interval. The update timer test shows the first tick doubling it to 10000.
    EXPECT_EQ(UpdateTimer().interval(), 5000);
    EXPECT_FALSE(LocationTimer().isActive());
    EXPECT_EQ(List().model()->columnCount(), 6);
    EXPECT_TRUE(Child<QLineEdit>(Main(), "edtListview").isHidden());
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// The map opened from the video window, or lying over a video that starts, goes beside it; a map
// the user put apart stays where it is.
TEST_F(ProgramWindowsTest, TheMapGoesBesideTheVideoItFollows)
{
    Start(folder.path());
    TForm4& video = *windows->Form4();
    MapWindow& map = *windows->Map();
    video.show();
    video.move(-600, 10); // most of it off the test screen (800 px wide), so that the map has room
    map.resize(400, 300);
    // Opening the map from the video places its left edge one pixel past the video's right edge.
    // QRect::right() is left + width - 1, so the frames touch without overlapping.
    video.openMap();
    ASSERT_TRUE(map.isVisible());
    EXPECT_FALSE(map.frameGeometry().intersects(video.frameGeometry()));
    EXPECT_EQ(map.frameGeometry().left(), video.frameGeometry().right() + 1);

    map.move(video.pos()); // dragged over the video, which then opens another file
    // A new file shown while the map lies over the video moves the map aside again.
    video.positionShown(0, folder.file("V0001.MP4"), 0);
    EXPECT_FALSE(map.frameGeometry().intersects(video.frameGeometry()));

    // Shifting the map by (20, 30) from its place beside the video leaves it off the video. A map
    // in such a position is one the user put apart.
    const QPoint apart = map.pos() + QPoint(20, 30);
    map.move(apart);
    video.positionShown(1, folder.file("V0002.MP4"), 0);
    // A map kept apart still follows the new file, even though it is not moved.
    EXPECT_EQ(map.FollowedPath(), folder.file("V0002.MP4"));
    video.openMap();
    EXPECT_EQ(map.pos(), apart);
}

TEST_F(ProgramWindowsTest, SettingsAndRootAreWrittenAtTheEndAndRestoredAtTheNextStart)
{
    Start(folder.path());
    const QString root = folder.path() + "card";
    QDir().mkpath(root);
    // The chooser gets the prompt and the folder to preselect. Returning the new folder stands for
    // the user picking it.
    SetFolderChooser([&](const QString& prompt, const QString&) {
        EXPECT_EQ(prompt, QStringLiteral("选择存储卡文件夹"));
        return root;
    });
    Action("MainMenu_F_1").trigger(); // "打开文件夹"
    EXPECT_EQ(Main().SetInfo().FilePath, root);
    EXPECT_EQ(Rows().rowCount(), 0) << "choosing a folder does not scan";

    // The dialog is modal: change it while it is open, then confirm.
    bool applyWasDisabledOnOpen = false;
    // The single shot fires inside the modal dialog's nested event loop, which starts when the
    // settings action on the next lines is triggered. So this code runs while the dialog is open
    // and ends it with the confirm button.
    QTimer::singleShot(0, [&] {
        applyWasDisabledOnOpen = !SettingsButton("btnyy").isEnabled();
        SettingsBox("CityText").setText("日期/城市+区县");
        SettingsChoice("Scan2").click();
        SettingsButton("btnsure").click();
    });
    SettingsButton("btnyy").setEnabled(true); // left enabled by a load: the command disables it first
    Action("MainMenu_S_1").trigger(); // "软件参数"
    EXPECT_TRUE(applyWasDisabledOnOpen);
    EXPECT_FALSE(Settings().isVisible());

    windows.reset(); // the program ends
    const QString config = folder.file("Config.dyi");
    // The section names must match in content and in order, not merely as a set.
    EXPECT_EQ(Sections(config), kConfigSections);

    // A second launch in the same folder must read back the root and the dialog values written at
    // the end.
    Start(folder.path());
    EXPECT_EQ(Main().SetInfo().FilePath, root);
    EXPECT_EQ(SettingsBox("CityText").text(), QStringLiteral("日期/城市+区县"));
    EXPECT_TRUE(SettingsChoice("Scan2").isChecked());
    EXPECT_FALSE(SettingsChoice("Scan1").isChecked());
    // MorenCity was never edited, so its value here is the one a start fills in.
    EXPECT_EQ(SettingsBox("MorenCity").text(), QStringLiteral("遂宁市/船山区/灵泉街道"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(ProgramWindowsTest, AFolderChosenAtACaptureIsKeptInTheSettingsAndSaved)
{
    Start(folder.path());
    // The dialog was opened and closed before: its box still shows no capture folder.
    QTimer::singleShot(0, [&] { SettingsButton("btncancle").click(); });
    // Opens the dialog and cancels it at once, so the dialog has already loaded its values before
    // the capture folder changes.
    Main().SettingMeClick();
    windows->Form4()->setCaptureFolder(folder.path() + "caps");
    EXPECT_EQ(windows->Form4()->captureFolder(), folder.path() + "caps");
    IniFile saved(folder.file("Config.dyi"));
    // Checked before the dialog is reopened, so the write happens at the moment of the capture,
    // not on a later save.
    EXPECT_EQ(saved.ReadString("CapImagePath", "CapImagePath", ""), folder.path() + "caps") << "saved at once";
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(SettingsBox("CapImagePath").text(), folder.path() + "caps") << "and shown in the dialog";
        SettingsButton("btncancle").click();
    });
    Main().SettingMeClick();

    // The end of the program keeps it, and the next start has it.
    windows->Form4()->setCaptureFolder(folder.path() + "caps2");
    // The close is queued so that it runs inside exec, taking the same path as a user closing the
    // main window. exec must then return 0.
    QTimer::singleShot(0, [&] { Main().close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    windows.reset();
    // The final write carries the newer folder, so the end-of-program save does not fall back to
    // the earlier value.
    EXPECT_EQ(IniFile(folder.file("Config.dyi")).ReadString("CapImagePath", "CapImagePath", ""), folder.path() + "caps2");
    Start(folder.path());
    EXPECT_EQ(windows->Form4()->captureFolder(), folder.path() + "caps2");
}

TEST_F(ProgramWindowsTest, CancellingTheFolderPickerKeepsTheRoot)
{
    Start(folder.path());
    Main().SetFilePath(folder.path());
    QString preselected;
    // An empty return stands for the user cancelling the picker. The preselect argument is
    // recorded to check which folder the picker opened on.
    SetFolderChooser([&](const QString&, const QString& preselect) {
        preselected = preselect;
        return QString();
    });
    Main().FloderOpenClick();
    // The picker opens on the current root. After a cancel, that root is unchanged.
    EXPECT_EQ(preselected, folder.path());
    EXPECT_EQ(Main().SetInfo().FilePath, folder.path());
}

TEST_F(ProgramWindowsTest, ExitCommandsEndTheEventLoop)
{
    Start(folder.path());
    // Each exit action is queued, then a fresh event loop runs until that action ends it. The
    // windows survive, so the next loop can start.
    for (const char* exit : {"MainMenu_F_4", "mnuExit"}) {
        QTimer::singleShot(0, &Action(exit), &QAction::trigger);
        EXPECT_EQ(QApplication::exec(), 0);
    }
    // After both exit commands the main window still exists, and closing it ends a third loop.
    QTimer::singleShot(0, [&] { Main().close(); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(ProgramWindowsTest, AnUnwritableSettingsFileIsReportedAndTheProgramGoesOn)
{
    // The settings folder does not exist, so creating the database at start fails, as do the
    // writes made when the program ends.
    Start(folder.path() + "no-such-folder/");
    windows.reset();
    // The dialog's save step and the main window's two save steps each report once.
    const QString expected = QStringLiteral("2:Unable to write to %1no-such-folder/Config.dyi").arg(folder.path());
    // The first box comes from the start; the three identical ones come from the end, as the
    // comment above explains.
    EXPECT_EQ(boxes.shown, QStringList({"1:数据库创建失败", expected, expected, expected}));
}

TEST_F(ProgramWindowsTest, EachRowYieldsItsOwnFilesPath)
{
    Start(folder.path());
    Main().SetFilePath("/media/card");
    AddEntry("/media/card/", "P0001.JPG", "2017/05/03 14:22:10");
    // The leading space in the name is kept verbatim in the path returned below.
    AddEntry("/media/card/100/", " P0002.JPG", "2017/05/03 14:22:11");
    AddEntry("/home/me/Other/", "V0001.MP4", "2017/05/03 14:22:12");

    // Another root chosen later does not move the rows' files.
    Main().SetFilePath("/elsewhere");
    // The path comes from what was stored in each row, so changing the root afterwards does not
    // alter it.
    EXPECT_EQ(Main().getSourpath(0), QStringLiteral("/media/card/P0001.JPG"));
    EXPECT_EQ(Main().getSourpath(1), QStringLiteral("/media/card/100/ P0002.JPG"));
    EXPECT_EQ(Main().getSourpath(2), QStringLiteral("/home/me/Other/V0001.MP4"));
    // A row index past the end, or a negative one, yields an empty string rather than failing.
    EXPECT_EQ(Main().getSourpath(3), QString()) << "no such row";
    EXPECT_EQ(Main().getSourpath(-1), QString());
}

TEST_F(ProgramWindowsTest, CurrentRowIsTheFirstSelectedInListOrder)
{
    Start(folder.path());
    for (int i = 0; i < 4; ++i)
        AddEntry("/m/", QStringLiteral("P%1.JPG").arg(i), "2017/05/03 14:22:10");
    // With nothing selected the current row is -1.
    EXPECT_EQ(Main().ItemIndex(), -1);
    auto* selection = List().selectionModel();
    selection->select(Rows().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(Rows().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 2 was selected before row 1, yet row 1 is reported, because the lowest selected row in
    // list order wins.
    EXPECT_EQ(Main().ItemIndex(), 1);
}

TEST_F(ProgramWindowsTest, ADropOnScanTimeWritesTheCreationTimeWithoutEnablingApply)
{
    Start(folder.path());
    WriteTextFile(folder.file("notes.txt"), "x");
    WriteTextFile(folder.file("P0001.JPG"), "x");
    SettingsButton("btnyy").setEnabled(false);

    // A drop holding only a file that is not kept leaves the scan-time box empty.
    Settings().DropOnScanTime({folder.file("notes.txt")});
    EXPECT_TRUE(SettingsBox("ScanTime").text().isEmpty()) << "nothing kept, nothing changed";

    Settings().DropOnScanTime({folder.file("notes.txt"), folder.file("P0001.JPG")});
    // The box must parse in the "yyyy/MM/dd HH:mm:ss" form. The value is only checked to be within
    // 60 seconds of now, since both files were written moments before.
    const QDateTime written = QDateTime::fromString(SettingsBox("ScanTime").text(), "yyyy/MM/dd HH:mm:ss");
    ASSERT_TRUE(written.isValid()) << SettingsBox("ScanTime").text().toStdString();
    EXPECT_LE(std::abs(written.secsTo(QDateTime::currentDateTime())), 60);
    // Apply was disabled before the drop and must stay disabled, so a drop does not count as an
    // edit.
    EXPECT_FALSE(SettingsButton("btnyy").isEnabled());
}

TEST_F(ProgramWindowsTest, ScanningAMissingRootSaysSoAndListsNothing)
{
    Start(folder.path());
    Action("MainMenu_F_2").trigger(); // "扫描ORVEK文件" before any folder was chosen
    // The scan checks the root first. With only the placeholder set, it reports the placeholder as
    // missing, lists nothing and never starts the location pass.
    EXPECT_EQ(boxes.shown, QStringList({"2:(请先选择路径)不存在"}));
    EXPECT_EQ(Rows().rowCount(), 0);
    EXPECT_FALSE(LocationTimer().isActive());
}

TEST_F(ProgramWindowsTest, TheScanListsTheTreeAndStartsTheLocationPass)
{
    Start(folder.path());
    const QString root = folder.path() + "card";
    ExifFields fields;
    fields.digitized = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10));
    // Three files in two subfolders: a readable photo, the same photo cut to 30 bytes, and a
    // one-byte video.
    ASSERT_TRUE(WriteBytes(root + "/100/P0001.JPG", PhotoBytes(fields)));
    ASSERT_TRUE(WriteBytes(root + "/100/P0002.JPG", PhotoBytes(fields).left(30))); // damaged
    ASSERT_TRUE(WriteBytes(root + "/101/V0001.MOV", "v"));
    Main().SetFilePath(root);

    Action("FileFind").trigger();
    Main().WaitForScan();
    // The damaged photo is still listed, so all three files become rows.
    EXPECT_EQ(Rows().rowCount(), 3);
    EXPECT_TRUE(LocationTimer().isActive());
    EXPECT_EQ(Label("StatusText").text(), QStringLiteral("共找到 3 个文件，新增 3 个，列表共 3 个"));
    ASSERT_EQ(boxes.shown.size(), 1);
    // A single box gathers the unreadable images, naming each path with its read error.
    EXPECT_TRUE(boxes.shown[0].startsWith(QStringLiteral("0:有 1 个图片文件无法读取")));
    EXPECT_TRUE(boxes.shown[0].contains(root + "/100/P0002.JPG: Stream read error"));

    // The dialog's "指定时间" with a text that is no time: the run ends with a warning.
    boxes.shown.clear();
    // Chooses the fixed-time scan mode with text that is not a time, then applies it. The next
    // scan ends with the warning and removes nothing that is already listed.
    SettingsChoice("Scan3").click();
    SettingsBox("ScanTime").setText("yesterday");
    Settings().btnyyClick(); // 应用
    Main().FileFindClick();
    Main().WaitForScan();
    EXPECT_EQ(boxes.shown, QStringList({"0:错误的时间格式"}));
    EXPECT_EQ(Rows().rowCount(), 3);
}

TEST_F(ProgramWindowsTest, PressingScanAgainCancelsTheScanAndKeepsWhatItListed)
{
    Start(folder.path());
    const QString root = folder.path() + "card";
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(WriteBytes(root + QStringLiteral("/%1/V%2.MOV").arg(i / 500).arg(i, 5, 10, QChar(u'0')), "v"));
    Main().SetFilePath(root);

    Main().FileFindClick();
    // Checked right after the click. The scan has to be still running here for the second click to
    // be a cancel.
    ASSERT_TRUE(Main().Scanning()) << "the scan runs off the UI thread";
    EXPECT_EQ(Action("FileFind").text(), QStringLiteral("取消扫描"));
    // A drop arriving during a scan is ignored, so it cannot add rows or start another scan.
    Main().ListDropped({root + "/0"}); // ignored while scanning
    Main().FileFindClick();
    // The status changes at the click, before the scan has actually stopped.
    EXPECT_EQ(Label("StatusText").text(), QStringLiteral("正在取消扫描……"));
    Main().WaitForScan();
    EXPECT_EQ(Action("FileFind").text(), QStringLiteral("扫描ORVEK文件"));
    // However far it came before the stop, the status tells what the list holds.
    const int listed = Rows().rowCount();
    const QString status = Label("StatusText").text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("扫描已取消：")) || status.startsWith(QStringLiteral("共找到"))) << status.toStdString();
    // The list was empty before this scan, so the new count and the list total both equal the rows
    // listed.
    EXPECT_TRUE(status.endsWith(QStringLiteral("新增 %1 个，列表共 %1 个").arg(listed))) << status.toStdString();

    // The next scan lists the rest, each file once.
    Main().FileFindClick();
    Main().WaitForScan();
    // The rescan brings the list to every file exactly once. Its new count is what the cancelled
    // scan had not reached, for example 3000 - 1200 = 1800 if 1200 were listed.
    EXPECT_EQ(Rows().rowCount(), kFiles);
    EXPECT_EQ(Label("StatusText").text(), QStringLiteral("共找到 %1 个文件，新增 %2 个，列表共 %1 个").arg(kFiles).arg(kFiles - listed));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(ProgramWindowsTest, DroppedFilesAndFoldersBecomeEntriesWithoutTheScanModeAndGetTheirPlaces)
{
    Start(folder.path());
    ASSERT_TRUE(WriteBytes(folder.path() + "drop/a/V0001.mp4", "v"));
    ASSERT_TRUE(WriteBytes(folder.path() + "drop/P0001.JPG", PhotoBytes(std::nullopt)));
    ASSERT_TRUE(WriteBytes(folder.path() + "drop/song.mp3", "m"));
    SettingsChoice("Scan3").click();
    // Drops bypass the scan mode, so this bad time raises no warning.
    SettingsBox("ScanTime").setText("not a time"); // ignored by drops

    Main().ListDropped({folder.path() + "drop/a", folder.path() + "drop/P0001.JPG", folder.path() + "drop/song.mp3"});
    Main().WaitForScan();
    // The folder's video and the photo become rows; the mp3 is not kept.
    EXPECT_EQ(Rows().rowCount(), 2);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(LocationTimer().isActive()) << "a drop starts the location pass";
    // Serves events until the location pass has stopped its timer.
    UiHandover::WaitServing([&] { return !LocationTimer().isActive(); });
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(Rows().text(row, kColLocation), QStringLiteral("未知")) << "no positions: named at once";
    // The tooltip adds the reason no position was found, here the one-byte video's missing
    // structure.
    EXPECT_EQ(Rows().data(Rows().index(0, kColLocation), Qt::ToolTipRole).toString(),
              QStringLiteral("没有位置信息\n文件已损坏：视频里找不到 moov 结构")) << "a video of one byte";
}

TEST_F(ProgramWindowsTest, AScanListsByPathAndASortedListStaysSortedAfterADrop)
{
    Start(folder.path());
    const QString root = folder.path() + "card";
    for (const char* file : {"102/A.JPG", "100/C.JPG", "101/B.JPG", "100/D.JPG"})
        ASSERT_TRUE(WriteBytes(root + "/" + file, PhotoBytes(std::nullopt)));
    Main().SetFilePath(root);
    Main().FileFindClick();
    Main().WaitForScan();
    QStringList names;
    for (int row = 0; row < Rows().rowCount(); ++row)
        names << Rows().text(row, kColName);
    // A scan lists in path order, not by name.
    EXPECT_EQ(names, QStringList({"C.JPG", "D.JPG", "B.JPG", "A.JPG"})) << "by path: 100/C, 100/D, 101/B, 102/A";

    // A click on the name column sorts A to Z. The dropped row must then be inserted in sorted
    // place rather than appended.
    Main().goodslistviewColumnClick(kColName); // A to Z
    ASSERT_TRUE(WriteBytes(folder.path() + "drop/AA.JPG", PhotoBytes(std::nullopt)));
    Main().ListDropped({folder.path() + "drop/AA.JPG"});
    Main().WaitForScan();
    names.clear();
    for (int row = 0; row < Rows().rowCount(); ++row)
        names << Rows().text(row, kColName);
    EXPECT_EQ(names, QStringList({"A.JPG", "AA.JPG", "B.JPG", "C.JPG", "D.JPG"})) << "the dropped row takes its place";
    EXPECT_EQ(List().header()->sortIndicatorSection(), kColName);
}

TEST_F(ProgramWindowsTest, AfterAScanThePassFillsInThePlacesWithoutBlockingTheWindow)
{
    // A slow service: each answer takes 500 ms.
    LocalHttpServer service;
    // Each answer sleeps 500 ms and echoes the queried location as the recommended address, so the
    // place text shows which coordinates were actually sent.
    service.Get("/ws/geocoder/v1/", [](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        response.set_content(R"({"status":0,"result":{"address_component":{"city":"遂宁市","district":"船山区"},)"
                             R"("formatted_addresses":{"recommend":")" + request.get_param_value("location") + R"("}}})",
                             "application/json");
    });
    service.Start();
    // Written before Start, so the program reads the service address at launch. The file holds
    // only this one section.
    WriteTextFile(folder.file("Config.dyi"), "[GeoServiceUrl]\nGeoServiceUrl=" + service.BaseUrl() + "\n");
    Start(folder.path());
    const QString root = folder.path() + "card";
    for (int i = 0; i < 3; ++i) {
        ExifFields fields;
        fields.digitized = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10 + i));
        if (i != 1) {
            // Row 0 is at 30.5130 and row 2 at 30.5132 (i * 0.0001 with i = 2). Both fall into one
            // lookup cell, which is why only one request reaches the service and row 2 shows row
            // 0's coordinates.
            fields.latitude = GpsFromDegrees(30.5130 + i * 0.0001, true); // rows 0 and 2 share a cell
            fields.longitude = GpsFromDegrees(105.5912, false);
        }
        ASSERT_TRUE(WriteBytes(root + QStringLiteral("/P000%1.JPG").arg(i), PhotoBytes(fields)));
    }
    Main().SetFilePath(root);
    Main().FileFindClick();
    Main().WaitForScan();

    int ticksWhileAsking = 0;
    QStringList placeStatus; // what the status bar says about places, in turn
    // Runs on every tick of the location timer. It counts the ticks that happen while a lookup is
    // under way and records each change of the place status.
    QObject::connect(&LocationTimer(), &QTimer::timeout, [&] {
        if (Main().locationPass().LookupUnderWay())
            ++ticksWhileAsking;
        const QString text = Label("PlaceStatusText").text();
        if (placeStatus.isEmpty() || placeStatus.last() != text)
            placeStatus << text;
    });
    WaitForThePass();
    // The row without a position is named in the first sweep (which a busy machine may spread
    // over ticks); the other two wait for the service, and the count only goes down.
    const QStringList counting{QStringLiteral("正在查询地名：还有 3 个文件"), QStringLiteral("正在查询地名：还有 2 个文件"),
                               QStringLiteral("正在查询地名：还有 1 个文件"), QString()};
    ASSERT_FALSE(placeStatus.isEmpty());
    qsizetype last = 0;
    for (const QString& text : placeStatus) {
        // indexOf gives each recorded text's position in the countdown, and these positions must
        // not decrease.
        const qsizetype at = counting.indexOf(text);
        EXPECT_GE(at, last) << placeStatus.join(" | ").toStdString();
        last = at;
    }
    // The count of two must appear, which happens once the position-less row has been named.
    EXPECT_TRUE(placeStatus.contains(counting[1])) << placeStatus.join(" | ").toStdString();
    EXPECT_EQ(Label("PlaceStatusText").text(), QString()) << "nothing left to say at the end";
    EXPECT_FALSE(LocationTimer().isActive()) << "the pass ends when nothing is pending";
    EXPECT_EQ(PlacesByName(), QStringList({"P0000.JPG=遂宁市 船山区 30.5130,105.5912", "P0001.JPG=未知",
                                   "P0002.JPG=遂宁市 船山区 30.5130,105.5912"}));
    // Two rows needed places from the service, but they share one cell, so one request serves
    // both.
    EXPECT_EQ(service.Targets().size(), 1);
    // A lookup lasts at least 500 ms. More than ten ticks during the lookups show the UI thread
    // kept running while the service answered.
    EXPECT_GT(ticksWhileAsking, 10) << "the timer kept ticking while the service was thinking";
}

TEST_F(ProgramWindowsTest, WithoutTheWebTheScanStillGetsPlacesAndTheStatusBarSaysWhereFrom)
{
    // Started only to obtain a free local address, then stopped, so requests to that address find
    // nothing listening.
    LocalHttpServer gone; // an address where nothing answers any more
    gone.Start();
    const QString address = gone.BaseUrl();
    gone.Stop();
    WriteTextFile(folder.file("Config.dyi"), "[GeoServiceUrl]\nGeoServiceUrl=" + address + "\n");
    Start(folder.path());
    const QString root = folder.path() + "card";
    const std::pair<double, double> positions[] = {{30.5130, 105.5912}, {22.5431, 114.0596}, {39.9075, 116.3912}};
    for (int i = 0; i < 3; ++i) {
        ExifFields fields;
        fields.digitized = QDateTime(QDate(2017, 5, 3), QTime(14, 22, 10 + i));
        fields.latitude = GpsFromDegrees(positions[i].first, true);
        fields.longitude = GpsFromDegrees(positions[i].second, false);
        ASSERT_TRUE(WriteBytes(root + QStringLiteral("/P000%1.JPG").arg(i), PhotoBytes(fields)));
    }
    Main().SetFilePath(root);
    Main().FileFindClick();
    Main().WaitForScan();
    WaitForThePass();
    // Each place comes from the offline data, giving city, district and a third part instead of a
    // street.
    EXPECT_EQ(PlacesByName(), QStringList({"P0000.JPG=遂宁市 船山区 城区", "P0001.JPG=深圳市 福田区 附近无城镇",
                                   "P0002.JPG=北京市 东城区 景山街道"}));
    // The place label explains the fallback, while the scan's own status label keeps its summary.
    EXPECT_EQ(Label("PlaceStatusText").text(), QStringLiteral("联网查询地名失败，已改用离线数据（没有街道名）"));
    EXPECT_TRUE(Label("StatusText").text().startsWith(QStringLiteral("共找到 3 个文件"))) << "the scan's summary stays";
}

TEST_F(ProgramWindowsTest, UpdateTimerDoublesItsIntervalOnEveryTick)
{
    Start(folder.path());
    QList<int> intervals;
    for (int i = 0; i < 4; ++i) {
        // Each call stands for one tick and doubles the interval: 5000 becomes 10000, then 20000,
        // 40000 and 80000.
        Main().GetUpdateInfoTmTimer();
        intervals << UpdateTimer().interval();
    }
    EXPECT_EQ(intervals, QList<int>({10000, 20000, 40000, 80000}));
    // Forty more doublings of 80000 would go far past the int range. A positive interval
    // afterwards shows the doubling stops short of overflow.
    for (int i = 0; i < 40; ++i)
        Main().GetUpdateInfoTmTimer();
    EXPECT_GT(UpdateTimer().interval(), 0) << "the interval never wraps around";
}

TEST_F(ProgramWindowsTest, ColumnWidthsFollowTheListWidth)
{
    Start(folder.path());
    Main().resize(1000, 700);
    // Lets the resize reach the list's layout before the widths are set.
    QApplication::processEvents();
    Main().SetColumnWidths();
    // The expected widths are computed from the list's actual width, so the test holds at any
    // window size the platform grants.
    const auto expected = CatalogueColumnWidths(List().width());
    for (int c = 0; c < kColumnCount; ++c)
        EXPECT_EQ(List().columnWidth(c), expected[static_cast<size_t>(c)]) << c;
}

} // namespace
