/*
 * Routes every box and folder prompt through a test hook when one is set, and otherwise shows a
 * modal Qt box. The three hooks are file-level functions that start empty. MsgBox, AskQuestion,
 * ShowInformation and ChooseFolder each check their own hook first. ShowStandardError and
 * OfferToDeleteForGood go through MsgBox, so a MsgBox hook answers them too.
 */
#include "dialogs/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
MsgBoxHandler msgBoxHandler;
QuestionHandler questionHandler;
FolderChooser folderChooser;

struct BoxLook {
    const char* title;
    QMessageBox::Icon icon;
};
// Titles and icons of the OK-only kinds, indexed by kind.
const BoxLook kBoxLooks[] = {
    {"警告", QMessageBox::Warning},
    {"信息", QMessageBox::Information},
    {"错误", QMessageBox::Critical},
};
} // namespace

void SetMsgBoxHandler(MsgBoxHandler handler) { msgBoxHandler = std::move(handler); }
void SetQuestionHandler(QuestionHandler handler) { questionHandler = std::move(handler); }
void SetFolderChooser(FolderChooser chooser) { folderChooser = std::move(chooser); }

bool MsgBox(const QString& text, unsigned kind)
{
    if (kind > kMsgQuestion)
        return false;
    // A hook's answer counts only for a question; for warning, information and error the result is
    // false whatever the hook returns.
    if (msgBoxHandler)
        return msgBoxHandler(text, kind) && kind == kMsgQuestion;
    if (kind == kMsgQuestion) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), text, QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    // kind is 0 to 2 here, within the table.
    const BoxLook& look = kBoxLooks[kind];
    QMessageBox box(look.icon, QString::fromUtf8(look.title), text, QMessageBox::Ok);
    box.exec();
    return false;
}

int AskQuestion(const QString& text, const QStringList& buttons)
{
    if (buttons.isEmpty())
        return -1;
    if (questionHandler) {
        const int chosen = questionHandler(text, buttons);
        // An answer outside the buttons becomes 0, the default button.
        return chosen >= 0 && chosen < buttons.size() ? chosen : 0;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), text);
    QList<QAbstractButton*> added;
    for (const QString& button : buttons)
        added << box.addButton(button, QMessageBox::ActionRole); // one role: the buttons keep their order
    box.setDefaultButton(static_cast<QPushButton*>(added.front()));
    box.setEscapeButton(added.front());
    box.exec();
    const qsizetype chosen = added.indexOf(box.clickedButton());
    // When no clicked button is found (indexOf gives -1), the answer is the first button.
    return chosen < 0 ? 0 : int(chosen);
}

void ShowStandardError(const QString& text)
{
    MsgBox(text, kMsgError);
}

void OfferToDeleteForGood(const QStringList& files)
{
    if (files.isEmpty())
        return;
    QStringList names;
    // Lists at most ten file names: 25 files give ten names plus the line with the total 25, and
    // all 25 are removed on Yes.
    for (const QString& file : files.mid(0, 10))
        names << QFileInfo(file).fileName();
    if (files.size() > names.size())
        names << QStringLiteral("……（共 %1 个）").arg(files.size());
    if (MsgBox(QStringLiteral("以下文件无法移到回收站：\n%1\n要永久删除吗？删除后无法恢复。").arg(names.join(u'\n')), kMsgQuestion))
        for (const QString& file : files)
            QFile::remove(file);
}

void ShowInformation(const QString& title, const QString& text)
{
    if (msgBoxHandler) {
        // The hook's return value is ignored, and the hook never sees the title.
        msgBoxHandler(text, kMsgInformation);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.exec();
}

QString ChooseFolder(QWidget* parent, const QString& prompt, const QString& preselect)
{
    // A preselect that is empty or names no existing folder starts the picker without a folder.
    const QString start = (!preselect.isEmpty() && QDir(preselect).exists()) ? preselect : QString();
    if (folderChooser)
        return folderChooser(prompt, start);
    // Not read-only: a new export or capture folder can be made right here (新建文件夹).
    return QFileDialog::getExistingDirectory(parent, prompt, start, QFileDialog::ShowDirsOnly);
}
