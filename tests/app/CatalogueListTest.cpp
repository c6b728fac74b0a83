// The catalogue list through the real main window: sorting, the place editor, the arrow keys
// and the row navigation the preview windows use.

#include "app/ProgramWindows.h"

#include "mainwindow/CatalogueListView.h"
#include "mainwindow/MainWindow.h"
#include "dialogs/Dialogs.h"
#include "dialogs/WindowPlace.h"
#include "preview/ImagePreviewWindow.h"
#include "preview/VideoPreviewWindow.h"

#include "JpegFixtures.h"
#include "EventWait.h"
#include "MessageBoxes.h"
#include "TestFiles.h"
#include "WindowParts.h"
#include "preview/ImageView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CatalogueListTest : public testing::Test {
protected:
    void SetUp() override { Start(); }
    // The program starts (again) with its settings and cache in folder.
    void Start()
    {
        windows.reset();
        windows = std::make_unique<ProgramWindows>(folder.path());
        windows->show();
        Main().resize(1000, 600);
        QApplication::processEvents();
        Main().SetColumnWidths();
    }
    void TearDown() override
    {
        windows.reset();
    }

    TForm1& Main() { return *windows->Form1(); }
    CatalogueListView& List() { return Child<CatalogueListView>(Main(), "goodslistview"); }
    CatalogueListModel& Rows() { return Main().catalogue().rows(); }
    QLineEdit& Editor() { return Child<QLineEdit>(Main(), "edtListview"); } // the place editor
    QTimer& LocationTimer() { return Child<QTimer>(Main(), "GetLocationTimer"); }
    ImageView& PhotoView() { return Child<ImageView>(*windows->Form3(), "Yulanimg"); }
    MessageBoxRecorder boxes;
    QString card() const { return folder.path() + "card/"; }

    // Rows with the given names (a ".JPG" name is a photo) and sizes in MiB as the list shows
    // them ("1,177.38"), in this order.
    void AddRows(const QStringList& names, const QStringList& sizes = {})
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            NewEntry entry;
            entry.path = card() + names[i];
            // Every row has a file; a real photo, so the preview can show it.
            WriteBytes(entry.path, PhotoBytes(std::nullopt));
            entry.kind = names[i].endsWith(".JPG") ? MediaKind::Photo : MediaKind::Video;
            if (i < sizes.size())
                entry.bytes = std::llround(QString(sizes[i]).remove(u',').toDouble() * 1048576);
            entry.shotTime = WallClock(QDate(2017, 5, 3), QTime(14, 22, int(i)));
            Main().catalogue().AddEntry(entry, card());
        }
        Main().catalogue().Flush();
    }

    QStringList Column(int column)
    {
        QStringList texts;
        for (int row = 0; row < Rows().rowCount(); ++row)
            texts << Rows().text(row, column);
        return texts;
    }

    QList<int> SelectedRows()
    {
        QList<int> rows;
        for (const QModelIndex& index : List().selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void SelectOnly(int row)
    {
        List().selectionModel()->clearSelection();
        Main().SetItemIndex(row);
    }

    // The middle of a cell, in the list's viewport coordinates.
    QPoint CellCentre(int row, int column)
    {
        return List().visualRect(Rows().index(row, column)).center();
    }

    void DoubleClick(int row, int column)
    {
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }

    void Key(QWidget* target, Qt::Key key) { QTest::keyClick(target, key); }

    TempFolder folder;
    std::unique_ptr<ProgramWindows> windows;
};

TEST_F(CatalogueListTest, HeaderClicksSortAndEveryClickFlipsTheDirection)
{
    AddRows({"B.JPG", "A.MOV", "C.JPG"}, {"2.00", ".50", "1,177.38"});
    QHeaderView* header = List().header();
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "no indicator before the first click";
    clickHeader(kColSize);
    EXPECT_EQ(Column(kColSize), QStringList({".50", "2.00", "1,177.38"})) << "sizes by what they are";
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), kColSize);
    // Qt draws "descending" as the upward arrow that users read as "A to Z".
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder) << "an upward arrow for an ascending sort";
    clickHeader(kColName); // another header: the direction still flips
    EXPECT_EQ(Column(kColName), QStringList({"C.JPG", "B.JPG", "A.MOV"}));
    EXPECT_EQ(header->sortIndicatorSection(), kColName);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder) << "a downward arrow for Z to A";
    clickHeader(kColType);
    EXPECT_EQ(Column(kColType), QStringList({"图片", "图片", "视频"}));
    EXPECT_EQ(Main().SortCol, kColType);
    EXPECT_EQ(Main().SortWay, 1);
    EXPECT_EQ(Main().getSourpath(2), card() + "A.MOV") << "rows keep their records when sorted";
}

// The windows' places, the widths the user gave the columns and the sort are there again after
// a restart; the columns keep their shares of a list made wider.
TEST_F(CatalogueListTest, WindowsColumnsAndSortAreKeptAcrossARestart)
{
    // The offscreen screen is 800 x 600.
    Main().setGeometry(40, 30, 700, 500);
    windows->Form3()->setGeometry(120, 90, 500, 400);
    List().header()->resizeSection(kColName, 300); // dragged by the user
    const int nameShare = 300 * 10000 / List().width();
    Main().goodslistviewColumnClick(kColSize);
    Main().goodslistviewColumnClick(kColSize); // Z to A
    windows.reset(); // the program ends and starts again
    windows = std::make_unique<ProgramWindows>(folder.path());
    windows->show();
    QApplication::processEvents();
    EXPECT_EQ(Main().geometry(), QRect(40, 30, 700, 500));
    EXPECT_EQ(windows->Form3()->geometry(), QRect(120, 90, 500, 400));
    EXPECT_NEAR(List().columnWidth(kColName), nameShare * List().width() / 10000, 2);
    EXPECT_EQ(Main().SortCol, kColSize);
    EXPECT_EQ(Main().SortWay, -1);
    EXPECT_EQ(List().header()->sortIndicatorSection(), kColSize);
}

// A place saved on a monitor that is gone comes back on the screen that is there.
TEST(WindowPlace, APlaceOffTheScreensComesBackOnOne)
{
    const QList<QRect> screens = {QRect(0, 0, 1366, 768), QRect(1366, 0, 1920, 1080)};
    const struct {
        QRect saved, placed;
    } cases[] = {
        {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},     // where it was
        {QRect(1500, 50, 800, 600), QRect(1500, 50, 800, 600)},     // on the second screen
        {QRect(4000, 2000, 800, 600), QRect(2486, 480, 800, 600)},  // off both: onto the nearest
        {QRect(-300, -50, 800, 600), QRect(0, 0, 800, 600)},       // partly off the left
        {QRect(10, 10, 3000, 2000), QRect(1366, 0, 1920, 1080)},   // larger than any: on the one it covers most
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnScreens(c.saved, screens), c.placed) << c.saved.x() << "," << c.saved.y();
    EXPECT_EQ(WindowPlace::Parse("40,30,900,560,1")->normal, QRect(40, 30, 900, 560));
    EXPECT_TRUE(WindowPlace::Parse("40,30,900,560,1")->maximized);
    for (const char* bad : {"", "40,30,900", "a,b,c,d,e", "0,0,10,10,0"})
        EXPECT_FALSE(WindowPlace::Parse(QString::fromLatin1(bad))) << bad;
}

TEST_F(CatalogueListTest, DoubleClickOpensTheEditorOnThePlaceAndPreviewsElsewhere)
{
    AddRows({"P.JPG", "V.MOV"});
    DoubleClick(0, kColName); // nothing selected: nothing happens
    EXPECT_FALSE(windows->Form3()->isVisible());
    SelectOnly(0);
    DoubleClick(0, kColName);
    EXPECT_TRUE(windows->Form3()->isVisible());
    EXPECT_EQ(windows->Form3()->itemindex, 0);
    EXPECT_FALSE(windows->Form4()->isVisible());

    SelectOnly(1);
    DoubleClick(1, kColShotTime);
    EXPECT_TRUE(windows->Form4()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return windows->Form4()->OpenSettled(); })); // shown once the player has tried it
    EXPECT_EQ(windows->Form4()->itemindex, 1);

    SelectOnly(1);
    DoubleClick(1, kColLocation);
    QLineEdit* editor = &Editor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(Main().EditColumn, kColLocation);
    EXPECT_EQ(editor->text(), QStringLiteral("..."));
    const QRect cell = List().visualRect(Rows().index(1, kColLocation));
    EXPECT_EQ(editor->geometry().left(), cell.left());
    EXPECT_EQ(editor->geometry().top(), cell.top());
    EXPECT_EQ(editor->width(), cell.width());
}

TEST_F(CatalogueListTest, TheEditorTrimsGivesAnEmptiedCellBackToTheLookupAndFollowsTheTyping)
{
    AddRows({"P.JPG"});
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"  北京市 朝阳区  ", "北京市 朝阳区"},
                 {"", "..."}, // pending: looked up again
                 {"   ", "..."},
                 {"成都市/武侯区/玉林街道", "成都市 武侯区 玉林街道"}, // slashes are the separator
                 {" 成都市 / 武侯区／玉林街道/ ", "成都市 武侯区 玉林街道"}};
    for (const auto& c : cases) {
        SelectOnly(0);
        DoubleClick(0, kColLocation);
        ASSERT_TRUE(Editor().isVisible());
        Editor().setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(Rows().text(0, kColLocation), QString::fromUtf8(c.typed)) << "the cell follows the typing";
        List().setFocus(); // the editor loses the focus
        EXPECT_FALSE(Editor().isVisible());
        EXPECT_EQ(Rows().text(0, kColLocation), QString::fromUtf8(c.kept));
    }
}

TEST_F(CatalogueListTest, APlaceTypedInTheEditorIsTheFilesAfterARestartUntilItIsEmptied)
{
    const auto type = [&](int row, const QString& text) {
        QLineEdit* editor = &Editor(); // the window of this start
        SelectOnly(row);
        DoubleClick(row, kColLocation);
        ASSERT_TRUE(editor->isVisible());
        if (editor->text() != text)
            editor->setText(text);
        Key(editor, Qt::Key_Return);
    };
    AddRows({"A.JPG", "B.JPG", "C.JPG"});
    Main().catalogue().SetPlace(1, "遂宁市 船山区 灵泉街道", PlaceState::Web); // as the lookup wrote it
    type(0, "成都市/武侯区");
    type(1, "遂宁市 船山区 灵泉街道"); // opened and closed unchanged: still the lookup's
    type(2, "重庆市 渝中区");
    EXPECT_EQ(Column(kColLocation), QStringList({"成都市 武侯区", "遂宁市 船山区 灵泉街道", "重庆市 渝中区"}));

    Start();
    AddRows({"A.JPG", "B.JPG", "C.JPG"}); // the same card again
    EXPECT_EQ(Column(kColLocation), QStringList({"成都市 武侯区", "...", "重庆市 渝中区"}));
    LocationTimer().stop(); // the pass of the listing is over
    type(2, "");
    EXPECT_EQ(Column(kColLocation), QStringList({"成都市 武侯区", "...", "..."}));
    EXPECT_TRUE(WaitFor([&] { return LocationTimer().isActive(); })) << "the pass is started again for C";

    Start();
    AddRows({"A.JPG", "B.JPG", "C.JPG"});
    EXPECT_EQ(Column(kColLocation), QStringList({"成都市 武侯区", "...", "..."})) << "C's place is looked up again";
}

TEST_F(CatalogueListTest, EnterCommitsAndEscapeGivesTheCellBackItsText)
{
    AddRows({"A.JPG"});
    Main().catalogue().SetPlace(0, "成都市 武侯区 玉林街道", PlaceState::Web);
    QLineEdit* editor = &Editor();
    const struct {
        Qt::Key key;
        const char* kept;
    } cases[] = {{Qt::Key_Escape, "成都市 武侯区 玉林街道"}, {Qt::Key_Return, "重庆市 渝中区 解放碑"}};
    for (const auto& c : cases) {
        SelectOnly(0);
        DoubleClick(0, kColLocation);
        editor->setText("重庆市/渝中区/解放碑");
        Key(editor, c.key);
        EXPECT_FALSE(editor->isVisible()) << c.key;
        EXPECT_EQ(Rows().text(0, kColLocation), QString::fromUtf8(c.kept)) << c.key;
    }
}

TEST_F(CatalogueListTest, ArrowsInTheEditorCommitAndMoveToTheNeighbouringRow)
{
    AddRows({"A.JPG", "B.JPG", "C.JPG"});
    Main().catalogue().SetPlace(1, "place of B", PlaceState::Web);
    SelectOnly(0);
    DoubleClick(0, kColLocation);
    QLineEdit* editor = &Editor();
    editor->setText(" typed for A ");
    Key(editor, Qt::Key_Down);
    EXPECT_EQ(Rows().text(0, kColLocation), QStringLiteral("typed for A"));
    ASSERT_TRUE(editor->isVisible()) << "the editor reopens on the next row";
    EXPECT_EQ(editor->text(), QStringLiteral("place of B"));
    EXPECT_EQ(Main().ItemIndex(), 1);
    EXPECT_EQ(SelectedRows(), QList<int>({1}));

    Key(editor, Qt::Key_Down);
    Key(editor, Qt::Key_Down); // on the last row: commit and close
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Column(kColLocation), QStringList({"typed for A", "place of B", "..."}));

    SelectOnly(1);
    DoubleClick(1, kColLocation);
    editor->setText("B again");
    Key(editor, Qt::Key_Up);
    EXPECT_EQ(Rows().text(1, kColLocation), QStringLiteral("B again"));
    EXPECT_EQ(editor->text(), QStringLiteral("typed for A")) << "row 0 opens with its own text";
    Key(editor, Qt::Key_Up); // on the first row: close
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(Column(kColLocation), QStringList({"typed for A", "B again", "..."}));
}

TEST_F(CatalogueListTest, ArrowKeysWrapAroundAndShowPhotosInTheOpenPreview)
{
    AddRows({"A.JPG", "B.MOV", "C.JPG"});
    QWidget* list = &List();
    list->setFocus();
    Key(list, Qt::Key_Down); // no current row: the first
    EXPECT_EQ(SelectedRows(), QList<int>({0}));
    EXPECT_TRUE(windows->Form3()->isVisible()) << "a photo row shows in the image preview";
    const QImage shown = PhotoView().image();
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(windows->Form3()->itemindex, 0) << "the window acts on the photo it shows";
    EXPECT_EQ(windows->Form3()->filename, Main().getSourpath(0));
    EXPECT_EQ(QApplication::focusWidget(), list) << "the keys stay with the list";
    Key(list, Qt::Key_Down);
    EXPECT_EQ(SelectedRows(), QList<int>({1}));
    EXPECT_EQ(PhotoView().image(), shown) << "a video row leaves it unchanged";
    Key(list, Qt::Key_Down);
    EXPECT_EQ(windows->Form3()->itemindex, 2) << "the photo window follows to C";
    EXPECT_EQ(windows->Form3()->filename, Main().getSourpath(2));
    Key(list, Qt::Key_Down); // from the last row to the first
    EXPECT_EQ(SelectedRows(), QList<int>({0}));
    Key(list, Qt::Key_Up); // from the first row to the last
    EXPECT_EQ(SelectedRows(), QList<int>({2}));
}

// The list's other keys, each pressed with one row selected: what is selected after, and which
// window was asked to open which row.
TEST_F(CatalogueListTest, KeysMoveExtendSelectFindAndOpen)
{
    AddRows({"A.JPG", "B.MOV", "C.JPG", "BIRD.MOV", "D.JPG", "E.MOV"});
    QString opened;
    Main().previews.openPhoto = [&](int row) { opened = QStringLiteral("photo %1").arg(row); };
    Main().previews.openVideo = [&](int row) { opened = QStringLiteral("video %1").arg(row); };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const struct {
        const char* what;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* typed; // instead of the key
        QList<int> selected;
        QString opened;
    } cases[] = {
        {"Home", 3, Qt::Key_Home, none, nullptr, {0}, {}},
        {"End", 1, Qt::Key_End, none, nullptr, {5}, {}},
        {"Shift+End extends to the last row", 3, Qt::Key_End, shift, nullptr, {3, 4, 5}, {}},
        {"Shift+Home extends to the first row", 2, Qt::Key_Home, shift, nullptr, {0, 1, 2}, {}},
        {"Shift+Down extends", 3, Qt::Key_Down, shift, nullptr, {3, 4}, {}},
        {"Shift+Up extends", 3, Qt::Key_Up, shift, nullptr, {2, 3}, {}},
        {"Shift+Down stops at the end", 5, Qt::Key_Down, shift, nullptr, {5}, {}},
        {"PgDn", 0, Qt::Key_PageDown, none, nullptr, {5}, {}},
        {"PgUp", 5, Qt::Key_PageUp, none, nullptr, {0}, {}},
        {"Ctrl+A", 2, Qt::Key_A, ctrl, nullptr, {0, 1, 2, 3, 4, 5}, {}},
        {"a letter finds the next name", 0, Qt::Key_unknown, none, "b", {1}, {}},
        {"letters typed in a row", 0, Qt::Key_unknown, none, "bi", {3}, {}},
        {"Enter on a photo", 2, Qt::Key_Return, none, nullptr, {2}, "photo 2"},
        {"Enter on a video", 3, Qt::Key_Enter, none, nullptr, {3}, "video 3"},
    };
    List().setFocus();
    for (const auto& c : cases) {
        List().keyboardSearch({}); // forget letters typed before (it moves the cursor: first)
        SelectOnly(c.from);
        opened.clear();
        if (c.typed)
            QTest::keyClicks(&List(), QString::fromLatin1(c.typed));
        else
            QTest::keyClick(&List(), c.key, c.modifiers);
        EXPECT_EQ(SelectedRows(), c.selected) << c.what;
        EXPECT_EQ(opened, c.opened) << c.what;
    }

    // Delete asks about the selected files, by their number.
    SelectOnly(1);
    QTest::keyClick(&List(), Qt::Key_Down, shift);
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(boxes.texts, QStringList({QStringLiteral("确定将选中的 2 个文件移到回收站吗？")}));
    EXPECT_EQ(Rows().rowCount(), 6) << "No keeps them";
}

TEST_F(CatalogueListTest, ArrowKeysOnAnEmptyListDoNothing)
{
    List().setFocus();
    Key(&List(), Qt::Key_Down);
    Key(&List(), Qt::Key_Up);
    EXPECT_TRUE(SelectedRows().isEmpty());
}

TEST_F(CatalogueListTest, NavigationForThePreviewWindows)
{
    AddRows({"V0.MOV", "V1.MOV", "P2.JPG", "V3.MOV", "V4.MOV", "P5.JPG"});
    EXPECT_EQ(Main().getnexitem(".jpg", 5, 1), 2);
    EXPECT_EQ(Main().getnexitem(".jpg", 5, 0), 2);
    EXPECT_EQ(Main().getnexitem(".mov|.mp4", 4, 1), 0);

    SelectOnly(0);
    Main().ShowSelectItem(3, true);
    EXPECT_EQ(SelectedRows(), QList<int>({3}));
    Main().ShowSelectItem(4, false); // deselects the current row, selects nothing
    EXPECT_TRUE(SelectedRows().isEmpty());
}

} // namespace
