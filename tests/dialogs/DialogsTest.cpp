// The program's own question box with buttons of its own, as the user sees and answers it.

#include "dialogs/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QToolButton>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The folder picker can make a new folder (the export folder of a new backup disk).
TEST(ChooseFolder, OffersANewFolder)
{
    QTemporaryDir start;
    bool offered = false;
    // ChooseFolder blocks in its dialog, so this zero timer runs inside that dialog's event loop.
    // It finds the QFileDialog among the top-level widgets and checks its new-folder button.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (!dialog)
                continue;
            const auto* button = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
            offered = button && button->isVisibleTo(dialog) && button->isEnabled();
            // Rejecting the dialog makes ChooseFolder return an empty path.
            dialog->reject();
        }
    });
    EXPECT_TRUE(ChooseFolder(nullptr, QStringLiteral("请选择导出文件夹"), start.path()).isEmpty()) << "cancelled";
    EXPECT_TRUE(offered);
}

// Files that could not go to the Trash are named in the question and deleted only on Yes.
TEST(OfferToDeleteForGood, NamesTheFilesAndDeletesThemOnlyOnYes)
{
    // Twelve empty files, enough for the question to shorten its list.
    QTemporaryDir folder;
    QStringList files;
    for (int i = 0; i < 12; ++i) {
        files << folder.filePath(QStringLiteral("F%1.MOV").arg(i));
        QFile file(files.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList asked;
    bool yes = false;
    // The handler records each question and answers with yes. It ignores the second argument.
    SetMsgBoxHandler([&](const QString& text, unsigned) {
        asked << text;
        return yes;
    });
    OfferToDeleteForGood(files);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("以下文件无法移到回收站：\nF0.MOV\nF1.MOV\n"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("……（共 12 个）"))) << "a long list is cut short";
    EXPECT_TRUE(QFile::exists(files[0])) << "No keeps them";
    yes = true;
    OfferToDeleteForGood(files);
    EXPECT_FALSE(QFile::exists(files[0]));
    EXPECT_FALSE(QFile::exists(files[11]));
    asked.clear();
    // An empty list must not raise a question.
    OfferToDeleteForGood({});
    EXPECT_TRUE(asked.isEmpty()) << "nothing left: nothing to ask";
    // Resetting the handler keeps later tests from being answered by this one.
    SetMsgBoxHandler({});
}

// Clicks pick their own button. Enter and Escape both give index 0.
TEST(AskQuestion, TheButtonsStandInTheirOrderAndAnyAnswerButAClickIsTheFirst)
{
    const QStringList buttons = {QStringLiteral("继续导出"), QStringLiteral("停止并退出")};
    struct Case {
        const char* name;
        std::function<void(QMessageBox& box, const QList<QPushButton*>& shown)> answer;
        int chosen;
    } cases[] = {
        {"the second clicked", [](QMessageBox&, const QList<QPushButton*>& shown) { shown[1]->click(); }, 1},
        {"the first clicked", [](QMessageBox&, const QList<QPushButton*>& shown) { shown[0]->click(); }, 0},
        {"Enter", [](QMessageBox& box, const QList<QPushButton*>&) { QTest::keyClick(&box, Qt::Key_Return); }, 0},
        {"Escape", [](QMessageBox& box, const QList<QPushButton*>&) { QTest::keyClick(&box, Qt::Key_Escape); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList leftToRight;
        QString title;
        // AskQuestion blocks in its modal box, so this timer reads the box from inside that loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            QList<QPushButton*> shown = box->findChildren<QPushButton*>();
            // Buttons are sorted by their x position in the box, so the comparison with buttons
            // checks left-to-right order.
            std::sort(shown.begin(), shown.end(),
                      [box](QPushButton* a, QPushButton* b) { return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x(); });
            for (QPushButton* button : shown)
                leftToRight << button->text();
            // The answer is given only when exactly two buttons are shown.
            if (shown.size() == 2)
                c.answer(*box, shown);
            else
                box->reject(); // ends the box whatever it holds; the expectations below say what was wrong
        });
        EXPECT_EQ(AskQuestion(QStringLiteral("正在导出。"), buttons), c.chosen);
        EXPECT_EQ(leftToRight, buttons);
        EXPECT_EQ(title, QStringLiteral("确认"));
    }
}

} // namespace
