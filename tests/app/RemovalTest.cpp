// Removing entries through the list's pop-up menu commands of the real main window.

#include "app/ProgramWindows.h"

#include "mainwindow/CatalogueListView.h"
#include "mainwindow/MainWindow.h"
#include "catalogue/RemoveJob.h"
#include "dialogs/Dialogs.h"
#include "preview/ImagePreviewWindow.h"

#include "JpegFixtures.h"
#include "MessageBoxes.h"
#include "TestFiles.h"
#include "WindowParts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

// The three question texts are keys into answers. A test sets a key to true to answer Yes when the
// main window shows exactly that text; any other wording goes unanswered and counts as No.
const QString kAskOne = QStringLiteral("确定将选中的 1 个文件移到回收站吗？");
const QString kAskTwo = QStringLiteral("确定将选中的 2 个文件移到回收站吗？");
const QString kAskToEmpty = QStringLiteral("确定清空列表吗？（只从列表中移除，不删除文件）");

class RemovalTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every question box is answered from answers by its exact text. A text never put there
        // gets false, so unset questions are answered No; the emptying test relies on this for its
        // first trigger.
        boxes.yes = [this](const QString& text) { return answers.value(text, false); };
        // The hook on boxes is in place before the windows exist, so questions asked while they
        // start up are answered the same way.
        windows = std::make_unique<ProgramWindows>(folder.path());
        windows->show();
        // The card holds four listable files in three folders. Folder 100 has two photos whose
        // bytes differ by one appended "x". Folder 101 has a video with a same-named .SRT
        // companion, and folder 102 a video beside a hidden file. Neither the companion nor the
        // hidden file appears as a row, so Names() starts with four entries.
        ASSERT_TRUE(WriteBytes(card() + "/100/P0001.JPG", PhotoBytes(std::nullopt)));
        ASSERT_TRUE(WriteBytes(card() + "/100/P0002.JPG", PhotoBytes(std::nullopt) + "x"));
        ASSERT_TRUE(WriteBytes(card() + "/101/V0001.MOV", "video"));
        ASSERT_TRUE(WriteBytes(card() + "/101/V0001.SRT", "log"));
        ASSERT_TRUE(WriteBytes(card() + "/102/V0002.MOV", "video 2"));
        ASSERT_TRUE(WriteBytes(card() + "/102/.hidden", "kept"));
        Scan();
    }
    void TearDown() override
    {
        // Destroys the windows while folder, boxes and answers still exist, so whatever the
        // windows do on closing finds those members alive.
        windows.reset();
    }
    TForm1& Main() { return *windows->Form1(); }
    QAction& Action(const char* name) { return Child<QAction>(Main(), name); }
    CatalogueListView& List() { return Child<CatalogueListView>(Main(), "goodslistview"); }
    CatalogueListModel& Rows() { return Main().catalogue().rows(); }
    QString card() const { return folder.path() + "card"; }
    // Scans the card folder and blocks until the scan ends, then stops GetLocationTimer so it does
    // not fire during the test's own steps.
    void Scan()
    {
        Main().SetFilePath(card());
        Main().FileFindClick();
        Main().WaitForScan();
        Child<QTimer>(Main(), "GetLocationTimer").stop();
    }
    void Select(const QStringList& names)
    {
        // Clearing first makes each call set the whole selection. An empty list leaves nothing
        // selected, names with no row are ignored, and matching rows are selected as full rows by
        // their name column.
        auto* selection = List().selectionModel();
        selection->clearSelection();
        for (int row = 0; row < Rows().rowCount(); ++row)
            if (names.contains(Rows().text(row, kColName)))
                selection->select(Rows().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList Names()
    {
        QStringList names;
        for (int row = 0; row < Rows().rowCount(); ++row)
            names << Rows().text(row, kColName);
        // Sorted so comparisons do not depend on the order in which the scan filled the rows.
        names.sort();
        return names;
    }

    TempFolder folder;
    MessageBoxRecorder boxes;
    QHash<QString, bool> answers;
    std::unique_ptr<ProgramWindows> windows;
};

TEST_F(RemovalTest, RemovingFromTheListKeepsTheFilesAndTheNextScanBringsThemBack)
{
    // Removal from the list alone: no question is shown, the files stay on disk, and the next scan
    // lists them again.
    Select({"P0001.JPG", "V0001.MOV"});
    Action("MenuItem1").trigger();
    EXPECT_EQ(Names(), QStringList({"P0002.JPG", "V0002.MOV"}));
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_TRUE(QFile::exists(card() + "/100/P0001.JPG"));
    Scan();
    EXPECT_EQ(Names(), QStringList({"P0001.JPG", "P0002.JPG", "V0001.MOV", "V0002.MOV"}));

    // With an empty selection the action changes nothing, so the count stays at four.
    Select({});
    Action("MenuItem1").trigger(); // nothing selected: nothing happens
    EXPECT_EQ(Names().size(), 4);
}

TEST_F(RemovalTest, DeletingFilesTakesTheFlightLogAndAsksAboutAnEmptiedFolder)
{
    // With the confirmation answered No, only that question is shown, and both the file and its
    // row stay.
    answers[kAskOne] = false;
    Select({"V0001.MOV"});
    Action("N5").trigger();
    EXPECT_EQ(boxes.texts, QStringList({kAskOne}));
    EXPECT_TRUE(QFile::exists(card() + "/101/V0001.MOV")) << "No changes nothing";
    EXPECT_EQ(Names().size(), 4);

    // Cleared so each step compares only the questions it caused.
    boxes.Clear();
    answers[kAskOne] = true;
    answers["该组目录下没有任何文件了是否删除该目录?"] = true;
    // The selection from the first attempt still holds V0001.MOV.
    Action("N5").trigger();
    // The folder question follows the delete question, because with the .SRT gone too, folder 101
    // holds nothing more.
    EXPECT_EQ(boxes.texts, QStringList({kAskOne, "该组目录下没有任何文件了是否删除该目录?"}));
    EXPECT_FALSE(QFile::exists(card() + "/101/V0001.MOV"));
    EXPECT_FALSE(QFile::exists(card() + "/101/V0001.SRT"));
    EXPECT_FALSE(QDir(card() + "/101").exists()) << "the emptied folder was removed on Yes";
    EXPECT_TRUE(QFile::exists(card() + "/100/P0001.JPG")) << "other files stay";

    // Two photos of one folder: the question comes once, after the second; No keeps the folder.
    boxes.Clear();
    answers["该组目录下没有任何文件了是否删除该目录?"] = false;
    answers[kAskTwo] = true;
    // Both photos of folder 100 in one removal give a single two-file question and the folder
    // question only once, after the last file. Answering it No keeps the folder.
    Select({"P0001.JPG", "P0002.JPG"});
    Action("N5").trigger();
    EXPECT_EQ(boxes.texts, QStringList({kAskTwo, "该组目录下没有任何文件了是否删除该目录?"}));
    EXPECT_TRUE(QDir(card() + "/100").exists());

    // A folder that still holds a hidden file is not offered.
    boxes.Clear();
    // Folder 102 still holds .hidden after V0002.MOV goes, so it does not count as empty and no
    // folder question follows.
    Select({"V0002.MOV"});
    Action("N5").trigger();
    EXPECT_EQ(boxes.texts, QStringList({kAskOne}));
    EXPECT_TRUE(QFile::exists(card() + "/102/.hidden"));
    EXPECT_TRUE(Names().isEmpty());
    Scan();
    EXPECT_TRUE(Names().isEmpty()) << "deleted files do not come back";
}

TEST_F(RemovalTest, APhotosRawTwinGoesWithItAndAJpegIsListedAsAPhoto)
{
    // A .dng with the photo's base name sits beside it, and a lowercase .jpeg in a new folder 103
    // must still be listed with the photo type.
    ASSERT_TRUE(WriteBytes(card() + "/100/P0001.dng", "raw"));
    ASSERT_TRUE(WriteBytes(card() + "/103/PHONE.jpeg", PhotoBytes(std::nullopt)));
    Scan();
    ASSERT_TRUE(Names().contains("PHONE.jpeg"));
    for (int row = 0; row < Rows().rowCount(); ++row) {
        if (Rows().text(row, kColName) == "PHONE.jpeg") {
            EXPECT_EQ(Rows().text(row, kColType), "图片");
        }
    }
    EXPECT_FALSE(Names().contains("P0001.dng")) << "a RAW file is no row of its own";

    // Folder 100 keeps P0002.JPG, so deleting P0001.JPG together with its .dng raises no folder
    // question.
    answers[kAskOne] = true;
    Select({"P0001.JPG"});
    Action("N5").trigger();
    EXPECT_FALSE(QFile::exists(card() + "/100/P0001.JPG"));
    EXPECT_FALSE(QFile::exists(card() + "/100/P0001.dng"));
    EXPECT_TRUE(QFile::exists(card() + "/100/P0002.JPG"));
}

TEST_F(RemovalTest, EmptyingTheListAsksFirstThenReleasesEverythingAndAScanListsItAgain)
{
    Action("MenuItem2").trigger(); // No: the list stays
    EXPECT_EQ(boxes.texts, QStringList({kAskToEmpty}));
    EXPECT_EQ(Names().size(), 4);
    // Answering Yes empties every row while the files stay on disk.
    answers[kAskToEmpty] = true;
    Action("MenuItem2").trigger();
    EXPECT_TRUE(Names().isEmpty());
    EXPECT_TRUE(QFile::exists(card() + "/100/P0001.JPG")) << "only the list is emptied";
    boxes.Clear();
    Action("MenuItem2").trigger();
    EXPECT_TRUE(boxes.texts.isEmpty()) << "an empty list has nothing to ask about";
    Scan();
    EXPECT_EQ(Names().size(), 4);
}

// Deleted files go to the desktop's Trash with their companions, where a file manager can put
// them back: each with a note of where it came from.
TEST_F(RemovalTest, DeletedFilesGoToTheTrashWithTheirCompanionsAndCanBePutBack)
{
    // The card and the Trash on one file system, as a card copied to the home folder is.
    const QByteArray home = qgetenv("HOME"), dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(folder.path()));
    ASSERT_TRUE(QDir().mkpath(folder.file("share")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.file("share")));
    // The guard restores both variables whenever the test returns, including through a failed
    // ASSERT.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", dataHome);
    });
    answers[kAskOne] = true;
    Select({"V0001.MOV"});
    Action("N5").trigger();
    const QString trash = folder.file("share/Trash");
    for (const QString& name : QStringList{"V0001.MOV", "V0001.SRT"}) {
        EXPECT_FALSE(QFile::exists(card() + "/101/" + name));
        EXPECT_TRUE(QFile::exists(trash + "/files/" + name)) << name.toStdString();
        const QString info = ReadTextFile(trash + "/info/" + name + ".trashinfo");
        // "/" is passed as a character not to encode, so the expected Path= value keeps its
        // separators literal while other characters are percent-encoded.
        EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(card() + "/101/" + name, "/")))
            << info.toStdString();
    }
    EXPECT_EQ(ReadTextFile(trash + "/files/V0001.SRT"), "log");

    // Where no Trash can be made, the file stays where it is and is offered for deletion (Qt
    // would have put it in the working folder and called that a success).
    boxes.Clear();
    // Replacing the Trash folder with a plain file of the same name leaves no way to create the
    // Trash's own folders.
    ASSERT_TRUE(QDir(trash).removeRecursively());
    ASSERT_TRUE(WriteBytes(trash, "not a folder"));
    const QString before = QDir::currentPath();
    // The working folder is switched to an empty folder, so a file moved there instead of to a
    // Trash would show up in the final check.
    ASSERT_TRUE(QDir().mkpath(folder.file("work")) && QDir::setCurrent(folder.file("work")));
    Select({"V0002.MOV"});
    Action("N5").trigger();
    // Restored before the assertions, so a failing ASSERT does not leave the process in the work
    // folder.
    QDir::setCurrent(before);
    // Two questions are expected: the confirmation, then the one naming the files that could not
    // be trashed. answers has no entry for the second, so it is answered No.
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join("|").toStdString();
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("以下文件无法移到回收站：\nV0002.MOV\n"))) << boxes.texts[1].toStdString();
    EXPECT_TRUE(QFile::exists(card() + "/102/V0002.MOV")) << "kept on No, where it was";
    EXPECT_TRUE(QDir(folder.file("work")).isEmpty()) << "nothing left in the working folder";
}

TEST_F(RemovalTest, TheStatusBarCountFollowsEveryRemoval)
{
    const auto status = [&] {
        QApplication::processEvents(); // the count follows once a run of removals is done
        return Child<QLabel>(Main(), "StatusText").text();
    };
    // The totals from the scan stay at four; only the listed count follows the rows.
    const auto summary = [](int listed) { return QStringLiteral("共找到 4 个文件，新增 4 个，列表共 %1 个").arg(listed); };
    ASSERT_EQ(status(), summary(4));

    Select({"P0001.JPG"});
    Action("MenuItem1").trigger(); // 从列表删除
    EXPECT_EQ(status(), summary(3));

    answers[kAskOne] = true;
    Select({"V0001.MOV"});
    Action("N5").trigger(); // 从文件删除
    EXPECT_EQ(status(), summary(2));

    // Deleted in the photo window; the status bar showed something else meanwhile.
    Main().ShowBalloon(QStringLiteral("有新版本"));
    answers[QStringLiteral("确定将 P0002.JPG 移到回收站吗？")] = true;
    // Opens P0002.JPG, the only photo left, in the photo window by its row in the list.
    for (int row = 0; row < Rows().rowCount(); ++row)
        if (Rows().text(row, kColName) == "P0002.JPG")
            windows->Form3()->InitFile(row);
    // Button3 asks the question answered Yes above, then deletes the file and its row.
    Child<QPushButton>(*windows->Form3(), "Button3").click();
    EXPECT_EQ(Names(), QStringList({"V0002.MOV"}));
    EXPECT_EQ(status(), QStringLiteral("列表共 1 个"));

    answers[kAskToEmpty] = true;
    Action("MenuItem2").trigger(); // 清空所有列表
    EXPECT_EQ(status(), QStringLiteral("列表共 0 个"));
}

// A hidden file alone makes a folder non-empty, which is why folder 102 is not offered in the
// deletion test.
TEST(IsFolderEmpty, CountsHiddenEntries)
{
    TempFolder folder;
    EXPECT_TRUE(IsFolderEmpty(folder.dir.path()));
    ASSERT_TRUE(WriteBytes(folder.file(".hidden"), "x"));
    EXPECT_FALSE(IsFolderEmpty(folder.dir.path()));
}

} // namespace
