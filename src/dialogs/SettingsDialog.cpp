/*
 * Builds the settings dialog from fixed-position controls and keeps it in step with a
 * SettingsStore. LoadSettings copies the store's current snapshot into the controls, and
 * StoreSettings writes every control back through Update. Any edit enables 应用, which stores the
 * controls and then saves the snapshot to the settings file. 确定 applies a pending edit and
 * accepts, 取消 rejects, and done either stores again or reloads, so the controls never keep unsaved
 * edits between openings. Two help buttons show a balloon of text, and a file dropped on the
 * scan-time box is turned into a time by the scanTimeOfDrop callback.
 */
#include "dialogs/SettingsDialog.h"

#include "dialogs/Dialogs.h"
#include "dialogs/FormState.h"
#include "resources/Icons.h"
#include "services/IniFile.h"
#include "services/SettingsInfo.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

// Each help text's two halves are joined by a line feed followed by a carriage return.
const QString TForm2::kHelpDefaultPlace = QStringLiteral(
    "当无法识别图片或视频拍摄地时默认该视频或图片的拍摄地(格式:市/区县/街道)为这个,例如:\n\r"
    "遂宁市/船山区/灵泉街道");
// Shown by RzToolButton2 beside the folder naming box; kHelpDefaultPlace belongs to RzToolButton1.
const QString TForm2::kHelpNamingRule = QStringLiteral(
    "四种文件夹名称分别为 日期 城市 区县  街道 二种连接符号 +(连接) /(分级)  你可以自由组合这几种名称,例如:\n\r"
    " 日期/城市+区县/区县/街道  日期/城市 城市/日期 日期/街道 日期+街道  .....等多种组合命名(不需要按顺序)");

namespace {

// Names and places a control and returns the same pointer, so each creation can be written as one
// expression.
template <class Control>
Control* Place(Control* control, const char* name, QRect at)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(at);
    return control;
}

// A control with a caption (or initial text) at a fixed place in its container.
template <class Control>
Control* Make(QWidget* parent, const char* name, const char* caption, QRect at)
{
    // Control must take a caption and a parent in its constructor, as the group boxes, buttons,
    // labels, check boxes and line edits here do.
    return Place(new Control(QString::fromUtf8(caption), parent), name, at);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect at)
{
    auto* button = Make<QPushButton>(parent, name, caption, at);
    button->setAutoDefault(false); // Enter presses no button
    return button;
}

QToolButton* MakeHelpButton(QWidget* parent, const char* name, int left, int top)
{
    auto* button = Place(new QToolButton(parent), name, {left, top, 21, 21});
    QIcon icon = ImageListIcon(kImgHelp);
    // The disabled form of the icon is drawn from a second image, at both 16 and 32 pixels.
    for (const QSize size : {QSize(16, 16), QSize(32, 32)})
        icon.addPixmap(ImageListIcon(kImgHelpDisabled).pixmap(size), QIcon::Disabled);
    button->setIcon(icon);
    button->setAutoRaise(true);
    return button;
}

// Paints the box's background with another role's colour; used to set the read-only path boxes
// apart from the boxes that can be typed in.
void SetBase(QLineEdit* edit, QPalette::ColorRole from)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(from));
    edit->setPalette(palette);
}

QStringList LocalPaths(const QMimeData* data)
{
    QStringList paths;
    // Only local files are kept; a drop of web links gives an empty list.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

// The flags give a title bar without a close button, and keyPressEvent swallows Escape, so only
// the three buttons end the dialog.
TForm2::TForm2(IniFile& settingsFile, SettingsStore& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , settingsFile_(settingsFile)
    , settings_(settings)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(515, 380);
    QFont dialogFont = font();
    dialogFont.setPixelSize(12);
    setFont(dialogFont);
    // Group titles sit on the frame line, so the controls placed just below it stay clear of it.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px; }"));

    GroupBox3 = Make<QGroupBox>(this, "GroupBox3", "输出", {0, 8, 513, 369});
    Outck1 = Make<QRadioButton>(GroupBox3, "Outck1", "修改源文件", {39, 12, 77, 17});
    Outck2 = Make<QRadioButton>(GroupBox3, "Outck2", "新建文件  路径:", {122, 12, 113, 17});
    OutPath = Make<QLineEdit>(GroupBox3, "OutPath", "", {236, 12, 190, 21});
    Button3 = MakeButton(GroupBox3, "Button3", "...", {432, 11, 21, 21});

    GroupBox4 = Make<QGroupBox>(GroupBox3, "GroupBox4", "扫描方式", {8, 46, 491, 61});
    Scan1 = Make<QRadioButton>(GroupBox4, "Scan1", "全部", {3, 24, 65, 17});
    Scan2 = Make<QRadioButton>(GroupBox4, "Scan2", "今天", {74, 24, 63, 17});
    Scan3 = Make<QRadioButton>(GroupBox4, "Scan3", "指定时间", {143, 24, 74, 17});
    ScanTime = Make<QLineEdit>(GroupBox4, "ScanTime", "", {223, 22, 160, 21});

    GroupBox1 = Make<QGroupBox>(GroupBox3, "GroupBox1", "导出文件命名规则", {11, 106, 488, 105});
    StaticText1 = Make<QLabel>(GroupBox1, "StaticText1", "文件夹命名:", {9, 28, 68, 17});
    CityText = Make<QLineEdit>(GroupBox1, "CityText", "", {83, 24, 365, 21});
    RzToolButton2 = MakeHelpButton(GroupBox1, "RzToolButton2", 454, 24);
    StaticText2 = Make<QLabel>(GroupBox1, "StaticText2", "未知城市/区县/街道：", {9, 70, 120, 17});
    MorenCity = Make<QLineEdit>(GroupBox1, "MorenCity", "", {122, 68, 327, 21});
    RzToolButton1 = MakeHelpButton(GroupBox1, "RzToolButton1", 455, 64);

    GroupBox2 = Make<QGroupBox>(GroupBox3, "GroupBox2", "视频", {11, 217, 488, 46});
    StaticText3 = Make<QLabel>(GroupBox2, "StaticText3", "截图文件存储路径:", {7, 22, 110, 17});
    CapImagePath = Make<QLineEdit>(GroupBox2, "CapImagePath", "", {120, 20, 303, 21});
    Button1 = MakeButton(GroupBox2, "Button1", "...", {428, 20, 21, 21});

    VerifyCopies = Make<QCheckBox>(GroupBox3, "VerifyCopies", "导出时校验：每个文件复制后从磁盘读回比对（关闭可加快导出）",
                                   {14, 268, 485, 19});
    ExportOtherFiles = Make<QCheckBox>(GroupBox3, "ExportOtherFiles", "复制存储卡上的其他文件（列表之外的文件，放在“其他文件”文件夹）",
                                       {14, 290, 485, 19});

    // The help balloon is a frame inside the export group and stays hidden until a help button is
    // pressed. ShowHelp uses its height of 73 to place it above the pressed button.
    HelpGroup = Place(new QFrame(GroupBox3), "HelpGroup", {18, 51, 455, 73});
    HelpGroup->setStyleSheet(QStringLiteral("#HelpGroup { border: 1px solid white; border-radius: 6px; }"));
    HelpLabel = new QLabel(HelpGroup);
    HelpLabel->setObjectName(QStringLiteral("HelpLabel"));
    HelpLabel->setWordWrap(true);
    QFont helpFont = dialogFont;
    helpFont.setPixelSize(11); // the longer help text needs four lines in the balloon
    HelpLabel->setFont(helpFont);
    HelpLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    HelpLabel->setStyleSheet(QStringLiteral(
        "#HelpLabel { color: black; padding: 1px 4px; border: 2px groove #7f9db9; border-radius: 5px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #99b4d1, stop:1 #d7e4f2); }"));
    auto* helpLayout = new QVBoxLayout(HelpGroup);
    helpLayout->setContentsMargins(1, 1, 1, 1);
    helpLayout->addWidget(HelpLabel);
    HelpGroup->hide();
    // A click on the balloon's text hides it again (see eventFilter).
    HelpLabel->installEventFilter(this);

    // Each set of radio buttons is its own group: the scan-mode buttons lie inside the export
    // group box, and without explicit groups checking one export mode would clear the scan mode.
    auto* exportModes = new QButtonGroup(this);
    exportModes->addButton(Outck1);
    exportModes->addButton(Outck2);
    auto* scanModes = new QButtonGroup(this);
    for (QRadioButton* radio : {Scan1, Scan2, Scan3})
        scanModes->addButton(radio);

    btnsure = MakeButton(this, "btnsure", "确定", {76, 335, 75, 25});
    btnyy = MakeButton(this, "btnyy", "应用", {217, 335, 75, 25});
    btncancle = MakeButton(this, "btncancle", "取消", {353, 335, 75, 25});
    // There is nothing to apply until a control changes.
    btnyy->setEnabled(false);

    // The path boxes are filled only by the folder pickers; their textChanged still enables 应用.
    for (QLineEdit* readOnly : {OutPath, CapImagePath})
        readOnly->setReadOnly(true);
    SetBase(OutPath, QPalette::ToolTipBase);
    SetBase(CapImagePath, QPalette::ToolTipBase);
    // The time is typed, or taken from a dropped file; the empty box shows the form it takes.
    ScanTime->setPlaceholderText(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    ScanTime->setToolTip(QStringLiteral("只扫描此时间以后的文件，例如 2017/05/03 14:00:00；也可以把文件拖到这里取它的时间"));
    // textEdited fires on typing only, not on setText.
    connect(ScanTime, &QLineEdit::textEdited, this, &TForm2::EnableApply);

    // Drops on ScanTime go to the main window's drop handler.
    ScanTime->setAcceptDrops(true);
    // The filter handles drag and drop events for ScanTime before the line edit's own handling
    // sees them.
    ScanTime->installEventFilter(this);

    for (QLineEdit* edit : {CityText, MorenCity, OutPath, CapImagePath})
        connect(edit, &QLineEdit::textChanged, this, &TForm2::EnableApply);
    for (QRadioButton* radio : {Outck1, Outck2, Scan1, Scan2, Scan3})
        connect(radio, &QRadioButton::clicked, this, &TForm2::EnableApply);
    connect(VerifyCopies, &QCheckBox::clicked, this, &TForm2::EnableApply);
    connect(ExportOtherFiles, &QCheckBox::clicked, this, &TForm2::EnableApply);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(RzToolButton1, &QToolButton::clicked, this, &TForm2::RzToolButton1Click);
    connect(RzToolButton2, &QToolButton::clicked, this, &TForm2::RzToolButton2Click);
    connect(btnyy, &QPushButton::clicked, this, &TForm2::btnyyClick);
    connect(btnsure, &QPushButton::clicked, this, &TForm2::btnsureClick);
    connect(btncancle, &QPushButton::clicked, this, &TForm2::btncancleClick);
    // Called after the connections, so its setText calls enable 应用; LoadSettings disables it again
    // at its end.
    LoadSettings();
}

TForm2::~TForm2()
{
    // Saves the store's current snapshot each time the dialog is destroyed, whether or not
    // anything changed; a refused write is reported.
    if (!settings_.Snapshot()->saveOptions(settingsFile_))
        ReportWriteRefused(settingsFile_);
}

void TForm2::LoadSettings()
{
    const std::shared_ptr<const TSetInfo> value = settings_.Snapshot();
    const std::pair<QLineEdit*, QString> texts[] = {{OutPath, value->OutPath},     {CityText, value->CityText},
                                                    {MorenCity, value->MorenCity}, {CapImagePath, value->CapImagePath},
                                                    {ScanTime, value->ScanTime}};
    for (const auto& [edit, text] : texts)
        if (edit->text() != text)
            edit->setText(text);
    const std::pair<QRadioButton*, bool> choices[] = {{Outck1, value->Outck1}, {Outck2, value->Outck2},
                                                      {Scan1, value->Scan1},   {Scan2, value->Scan2},
                                                      {Scan3, value->Scan3}};
    for (const auto& [radio, checked] : choices)
        SetRadioChecked(radio, checked);
    VerifyCopies->setChecked(value->VerifyCopies);
    ExportOtherFiles->setChecked(value->ExportOtherFiles);
    // Comes last, because the setText calls above enabled 应用 through textChanged.
    btnyy->setEnabled(false);
}

void TForm2::StoreSettings()
{
    // Every field is written, so the snapshot then holds what the controls show; each radio
    // button's state is stored on its own.
    settings_.Update([this](TSetInfo& value) {
        value.Outck1 = Outck1->isChecked();
        value.Outck2 = Outck2->isChecked();
        value.OutPath = OutPath->text();
        value.CityText = CityText->text();
        value.MorenCity = MorenCity->text();
        value.CapImagePath = CapImagePath->text();
        value.Scan1 = Scan1->isChecked();
        value.Scan2 = Scan2->isChecked();
        value.Scan3 = Scan3->isChecked();
        value.ScanTime = ScanTime->text();
        value.VerifyCopies = VerifyCopies->isChecked();
        value.ExportOtherFiles = ExportOtherFiles->isChecked();
    });
}

void TForm2::EnableApply()
{
    btnyy->setEnabled(true);
}

void TForm2::Button3Click()
{
    // Opens at the current export folder when that folder exists; a cancelled picker leaves the
    // path unchanged.
    const QString folder = ChooseFolder(this, QStringLiteral("选择导出目录"), OutPath->text());
    if (!folder.isEmpty())
        OutPath->setText(folder);
}

void TForm2::Button1Click()
{
    // The capture-folder picker always starts without a preselected folder.
    const QString folder = ChooseFolder(this, QStringLiteral("选择截图文件存储目录"), QString());
    if (!folder.isEmpty())
        CapImagePath->setText(folder);
}

// Coordinates are in the export group, the parent of both GroupBox1 and the balloon. For
// RzToolButton2 at y 24, the balloon's top lands at 106 + 24 - 73 = 57; for RzToolButton1 at y 64,
// it lands at 97.
void TForm2::ShowHelp(QToolButton* button, const QString& text)
{
    // The balloon's bottom edge lies on the top edge of the pressed button.
    HelpGroup->move(HelpGroup->x(), GroupBox1->y() + button->y() - HelpGroup->height());
    HelpGroup->raise();
    HelpGroup->show();
    HelpLabel->setText(text);
}

void TForm2::RzToolButton1Click() { ShowHelp(RzToolButton1, kHelpDefaultPlace); }
void TForm2::RzToolButton2Click() { ShowHelp(RzToolButton2, kHelpNamingRule); }
void TForm2::HelpLabelClick() { HelpGroup->hide(); }

void TForm2::btnyyClick()
{
    // Disabled first; StoreSettings then copies the controls into the store before the snapshot is
    // saved.
    btnyy->setEnabled(false);
    StoreSettings();
    if (!settings_.Snapshot()->saveOptions(settingsFile_))
        ReportWriteRefused(settingsFile_);
}

void TForm2::btnsureClick()
{
    // A pending edit is stored and saved to the file; without one, only the store is updated, by
    // done.
    if (btnyy->isEnabled())
        btnyyClick();
    accept();
}

void TForm2::btncancleClick()
{
    reject();
}

void TForm2::done(int result)
{
    // An edit left behind by 取消 would look saved when the dialog opens again, and the next 确定
    // would save it with whatever else changed.
    if (result == QDialog::Accepted)
        StoreSettings();
    else
        LoadSettings();
    QDialog::done(result);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    // A release on the balloon's text hides the balloon, and the event is consumed.
    if (watched == HelpLabel && event->type() == QEvent::MouseButtonRelease) {
        HelpLabelClick();
        return true;
    }
    if (watched == ScanTime && event->type() == QEvent::DragEnter) {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // Only drags that carry URLs are accepted; every drag enter is consumed, so the line
        // edit's own text dropping never runs.
        if (enter->mimeData()->hasUrls())
            enter->acceptProposedAction();
        return true;
    }
    if (watched == ScanTime && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        // The drop is accepted even when it held no local file or gave no time.
        DropOnScanTime(LocalPaths(drop->mimeData()));
        drop->acceptProposedAction();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::DropOnScanTime(const QStringList& paths)
{
    // scanTimeOfDrop is set from outside; when it is unset or returns empty, ScanTime keeps its
    // text.
    const QString time = scanTimeOfDrop ? scanTimeOfDrop(paths) : QString();
    if (!time.isEmpty())
        ScanTime->setText(time);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape have no special meaning in this dialog.
    switch (event->key()) {
    // Escape and Enter are accepted and go no further, so they neither reject the dialog nor press
    // a button.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
