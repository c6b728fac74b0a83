// The checks the card's jobs make before they start: each refusal and caution with its words,
// and the command line refusing what the window refuses, in the same words.
#include "catalogue/CommandLineRuns.h"
#include "catalogue/JobChecks.h"
#include "catalogue/JobTexts.h"
#include "services/SettingsInfo.h"

#include "JpegFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTextStream>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// Tests the checks a job makes before it starts and the command line's matching refusals. The
// first test runs each check against real folders in a temporary folder and compares the kind,
// weight and text of what it finds with a table. The CommandLineChecks fixture runs the headless
// scan, export and verify commands with both output streams captured into strings. It requires
// that each refusal exits with status 2, prints nothing, and says exactly ProblemText of the check
// the window would run on the same inputs.
constexpr qint64 kMiB = 1048576;
using Kind = JobProblem::Kind;

// CheckExportFolder returns a list, so the tables compare only its first problem; an empty list
// maps to nullopt, which the tables read as "passes".
std::optional<JobProblem> First(const QList<JobProblem>& problems)
{
    return problems.isEmpty() ? std::nullopt : std::optional(problems.front());
}

TEST(JobChecks, EachCheckFindsItsProblemAndSaysItInWords)
{
    // folder.path() ends in a separator, so names are appended directly and "%1" in the expected
    // words becomes that same prefix.
    TempFolder folder;
    const QString card = folder.path() + "card";
    const QString out = folder.path() + "out";
    // The card gets a backup subfolder to export into, and out gets an ascmhl folder so that
    // verifying it passes.
    ASSERT_TRUE(QDir().mkpath(card + "/backup") && QDir().mkpath(out + "/ascmhl"));
    // A plain file, used by every NotAFolder case.
    ASSERT_TRUE(WriteBytes(folder.path() + "file", "x"));
    // Scan3 with a ScanTime that is not a time makes ScanModeOf produce a mode that CheckScan
    // refuses as BadScanTime.
    TSetInfo since;
    since.Scan3 = true;
    since.ScanTime = "yesterday";
    // The Today mode carries no time, so the same card passes.
    ScanMode today;
    today.kind = ScanMode::Today;
    // With only Outck1 set, CheckExportMode finds ModifySourceMode.
    TSetInfo modifySource;
    modifySource.Outck1 = true;

    // An empty kind means the check must find nothing. The caution flag is the expected Caution
    // weight, and words is the text the problem's message must contain.
    const struct Case {
        const char* name;
        std::optional<JobProblem> problem;
        std::optional<Kind> kind;
        bool caution;
        const char* words;
    } cases[] = {
        {"scan of a missing root", CheckScan(folder.path() + "gone", {}), Kind::FolderMissing, false, "(%1gone)不存在"},
        {"scan of a file", CheckScan(folder.path() + "file", {}), Kind::NotAFolder, false, "(%1file)是一个文件，不是文件夹"},
        {"scan since no time", CheckScan(card, ScanModeOf(since)), Kind::BadScanTime, false, "错误的时间格式"},
        {"scan of today", CheckScan(card, today), std::nullopt, false, ""},
        {"no export mode", CheckExportMode(TSetInfo()), Kind::NoExportMode, false, "还没有选择导出方式"},
        {"the mode that copies nothing", CheckExportMode(modifySource), Kind::ModifySourceMode, false, "「修改源文件」方式不复制任何文件"},
        {"into the card", First(CheckExportFolder(card + "/backup", {card})), Kind::ExportIntoCard, false,
         "导出文件夹 %1card/backup 在存储卡的文件夹 %1card 里面"},
        {"the card inside", First(CheckExportFolder(folder.path(), {card})), Kind::CardInsideExport, true,
         "注意：存储卡的文件夹 %1card 在导出文件夹 %1 里面"},
        {"export into a file", First(CheckExportFolder(folder.path() + "file", {card})), Kind::NotAFolder, false, "不是文件夹"},
        {"fits", CheckExportRoom(100 * kMiB, 100 * kMiB, false), std::nullopt, false, ""},
        {"no room", CheckExportRoom(100 * kMiB + 1, 100 * kMiB, false), Kind::NoRoomForExport, false,
         "导出文件夹所在的磁盘空间不足：这些文件共 101 MB，只剩 100 MB。请换一个磁盘或腾出空间后再导出。"},
        {"little room after an export", CheckExportRoom(2000 * kMiB, 5 * kMiB / 2, true), Kind::LittleRoomForExport, true,
         "导出文件夹所在的磁盘只剩 2 MB，这些文件共 2,000 MB。已经导出过的文件不会再复制。"},
        {"verify without a record", CheckVerify(card), Kind::NoRecordToVerify, false, "(%1card)里没有校验记录（ascmhl 文件夹），请先导出。"},
        {"verify a file", CheckVerify(folder.path() + "file"), Kind::NotAFolder, false, "不是文件夹"},
        {"verify", CheckVerify(out), std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A problem without an expected kind, or the reverse, means the table row itself is wrong,
        // so the loop stops there.
        ASSERT_EQ(c.problem.has_value(), c.kind.has_value());
        if (!c.problem)
            continue;
        EXPECT_EQ(c.problem->kind, *c.kind);
        EXPECT_EQ(c.problem->weight() == JobProblem::Weight::Caution, c.caution);
        const QString words = QString::fromUtf8(c.words).replace("%1", folder.path());
        // Containment is enough, so the NotAFolder rows name only the tail of their message and
        // not the path.
        EXPECT_TRUE(ProblemText(*c.problem).startsWith(words) || ProblemText(*c.problem).contains(words))
            << ProblemText(*c.problem).toStdString();
    }
    // The prompt text shown before any folder is picked does not count as chosen, but a path does,
    // even with a leading space.
    EXPECT_FALSE(FolderChosen(QStringLiteral("请先选择路径")));
    EXPECT_TRUE(FolderChosen(QStringLiteral(" /media/card")));
}

// The command line runs the same checks: what the window refuses it refuses before it reads the
// card, with the words the window shows, and exit status 2.
class CommandLineChecks : public testing::Test {
protected:
    // Every test starts with an empty settings folder, an empty export folder, and a card holding
    // one photo.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(settings()) && QDir().mkpath(card()) && QDir().mkpath(out()));
        ASSERT_TRUE(WriteBytes(card() + "/P0001.JPG", PhotoBytes(std::nullopt)));
    }
    QString settings() const { return folder.path() + "settings/"; }
    QString card() const { return folder.path() + "card"; }
    QString out() const { return folder.path() + "out"; }

    struct Run {
        int status;
        QString printed;
        QString said;
    };
    // Points the command at the fixture's settings folder, runs it offline, and captures its two
    // text streams into printed and said.
    Run Command(const std::function<int(const HeadlessScanOptions&, QTextStream&, QTextStream&)>& command) const
    {
        HeadlessScanOptions options;
        options.settingsFolder = settings();
        options.offline = true;
        Run run{};
        QTextStream printed(&run.printed), said(&run.said);
        run.status = command(options, printed, said);
        return run;
    }
    Run Scan(const QString& root) const
    {
        // The lambda captures root by reference; Command calls it before Scan returns.
        return Command([&](const HeadlessScanOptions& o, QTextStream& p, QTextStream& s) { return RunHeadlessScan(root, o, p, s); });
    }
    Run Export(const QString& root, const QString& into) const
    {
        return Command(
            [&](const HeadlessScanOptions& o, QTextStream& p, QTextStream& s) { return RunHeadlessExport(root, into, o, p, s); });
    }
    Run Verify(const QString& root) const
    {
        // RunVerifyCommand takes no options, so the fixture's settings are not passed to it.
        return Command([&](const HeadlessScanOptions&, QTextStream& p, QTextStream& s) { return RunVerifyCommand(root, p, s); });
    }

    TempFolder folder;
};

TEST_F(CommandLineChecks, WhatTheWindowRefusesIsRefusedInItsWords)
{
    const struct Case {
        const char* name;
        std::function<Run()> run;
        // Computing the expected words from the check itself makes the test follow any change to
        // the message.
        std::optional<JobProblem> check; // what the window's check finds for the same inputs
    } cases[] = {
        {"scan of a missing root", [&] { return Scan(folder.path() + "gone"); }, CheckScan(folder.path() + "gone", {})},
        {"export from a file", [&] { return Export(card() + "/P0001.JPG", out()); }, CheckScan(card() + "/P0001.JPG", {})},
        {"export into the card", [&] { return Export(card(), card()); }, First(CheckExportFolder(card(), {card()}))},
        {"export into a missing folder", [&] { return Export(card(), folder.path() + "gone"); },
         First(CheckExportFolder(folder.path() + "gone", {card()}))},
        {"verify without a record", [&] { return Verify(out()); }, CheckVerify(out())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.check.has_value());
        const Run run = c.run();
        EXPECT_EQ(run.status, 2);
        // Only the first line said is compared, so a command may add lines after the refusal.
        EXPECT_EQ(run.said.split(u'\n').value(0), ProblemText(*c.check)) << run.said.toStdString();
        EXPECT_TRUE(run.printed.isEmpty()) << run.printed.toStdString();
    }
    // Not one of the refused runs, including the two exports, wrote anything into out.
    EXPECT_TRUE(QDir(out()).isEmpty()) << "nothing was written";
}

TEST_F(CommandLineChecks, TheSettingsScanModeAppliesAndATimeThatIsNoTimeIsRefused)
{
    // The scan mode is read from Config.dyi, and both the scan and the export refuse the bad time
    // with the words CheckScan uses.
    WriteTextFile(settings() + "Config.dyi", "[Scan3]\nScan3=1\n[ScanTime]\nScanTime=yesterday\n");
    for (const Run& run : {Scan(card()), Export(card(), out())}) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.said.trimmed(), QStringLiteral("错误的时间格式"));
    }
    // A time after the file was written: the scan takes nothing.
    WriteTextFile(settings() + "Config.dyi", "[Scan3]\nScan3=1\n[ScanTime]\nScanTime=2999/01/01\n");
    const Run later = Scan(card());
    // A valid time that no file is newer than is not a refusal: the scan succeeds and lists
    // nothing.
    EXPECT_EQ(later.status, 0);
    EXPECT_TRUE(later.printed.isEmpty()) << later.printed.toStdString();
    // Switching to Scan1 lists the photo, which shows the empty list above came from the time and
    // not from the card.
    WriteTextFile(settings() + "Config.dyi", "[Scan1]\nScan1=1\n");
    EXPECT_TRUE(Scan(card()).printed.contains("P0001.JPG"));
}

TEST_F(CommandLineChecks, AnExportThatCannotFitIsRefusedAndAfterAnExportOnlyToldOf)
{
    QFile big(card() + "/V0001.MOV");
    // A 3 MiB video made by resizing, so the card holds more than the 1 MiB disk mounted next.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(3 * kMiB));
    big.close();
    const QByteArray disk = QFile::encodeName(out());
    // Mounting a 1 MiB tmpfs over out gives the export a disk too small for the card; without root
    // the test is skipped.
    if (mount("tmpfs", disk.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a small disk needs mount (root)";
    // A lazy detach undoes the mount however the test ends.
    const auto unmount = qScopeGuard([&] { umount2(disk.constData(), MNT_DETACH); });

    // With no ascmhl record, too little room is a refusal: status 2 and nothing copied.
    const Run refused = Export(card(), out());
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.said.startsWith(QStringLiteral("导出文件夹所在的磁盘空间不足"))) << refused.said.toStdString();
    EXPECT_TRUE(QDir(out()).isEmpty()) << "nothing copied";

    // With a record there, the files found there would not be copied again: told, and tried.
    ASSERT_TRUE(QDir().mkpath(out() + "/ascmhl"));
    // With a record present, the same shortage is only a caution, so the export runs, fails on the
    // video, and exits with status 1.
    const Run told = Export(card(), out());
    EXPECT_TRUE(told.said.startsWith(QStringLiteral("导出文件夹所在的磁盘只剩"))) << told.said.toStdString();
    EXPECT_EQ(told.status, 1) << "the video did not fit";
    EXPECT_TRUE(told.said.contains(QStringLiteral("请不要格式化存储卡"))) << told.said.toStdString();
}

} // namespace
