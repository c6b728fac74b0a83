// Exports onto the disks pilots plug in: exFAT and NTFS images mounted through FUSE, written by
// the program itself as a user runs it ("orvek-file --export CARD OUT --offline"). These file
// systems have no unnamed files, no renaming that refuses to replace, and (exFAT) no hard links
// and fewer allowed characters; the export must still land every file whole, leave nothing
// half-written behind and never replace a file that is not its own. Then what the export
// promises before the card may be formatted, on these disks and on the ordinary one.
#include "DiskImage.h"
#include "DiskTools.h"
#include "DngFixtures.h"
#include "FlightLogFixtures.h"
#include "JpegFixtures.h"
#include "ProgramRuns.h"
#include "TestFiles.h"

#include "export/DiskIo.h"
#include "export/ExportLock.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

class ExportOnDisk : public testing::TestWithParam<DiskImage::Kind> {
protected:
    void SetUp() override
    {
        disk_.emplace(GetParam(), 64LL * 1024 * 1024);
        if (!disk_->ok())
            GTEST_SKIP() << disk_->why().toStdString();
        out_ = disk_->root() + QStringLiteral("out");
        ASSERT_TRUE(QDir().mkpath(out_));
    }
    void TearDown() override { disk_.reset(); }

    std::optional<DiskImage> disk_;
    QString out_; // the export's folder on the disk
    Card card_;
};

TEST_P(ExportOnDisk, EveryFileArrivesWholeAndNothingElseIsLeft)
{
    const Program program(kSettings);
    const ProgramRun run = program.Export(card_.path(), out_);
    EXPECT_EQ(run.exitCode, 0) << run.Printed();
    // A line per video and photo, naming where it went; its companions follow it unnamed.
    QStringList reported;
    for (const QString& line : run.lines) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("已存在")) || line.startsWith(QStringLiteral("失败"))) << line.toStdString();
        reported << QDir(out_).relativeFilePath(line.section(u'\t', 2, 2));
    }
    reported.sort();
    const QStringList rows = CopiesOf(card_).keys().filter(QRegularExpression(QStringLiteral("\\.(MP4|JPG)$")));
    EXPECT_EQ(reported, rows) << run.Printed();
    ExpectExactly(out_, card_, CopiesOf(card_));
}

TEST_P(ExportOnDisk, ASecondRunCopiesNothingAndChangesNothing)
{
    const Program program(kSettings);
    const ProgramRun first = program.Export(card_.path(), out_);
    ASSERT_EQ(first.exitCode, 0) << first.Printed();
    const QMap<QString, TreeEntry> before = Tree(out_);

    const ProgramRun second = program.Export(card_.path(), out_);
    EXPECT_EQ(second.exitCode, 0) << second.Printed();
    EXPECT_EQ(second.lines.size(), 4) << second.Printed();
    for (const QString& line : second.lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("已存在\t"))) << line.toStdString();
    const QMap<QString, TreeEntry> after = Tree(out_);
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_TRUE(after == before) << "a file's bytes or time changed";
    ExpectExactly(out_, card_, CopiesOf(card_));
}

TEST_P(ExportOnDisk, AFileAlreadyAtTheTargetNameStaysAndTheCopyTakesTheNextName)
{
    // Another file under the photo's name, shorter than the photo: the photo and its RAW twin
    // go to the "-1" names together.
    const QString taken = QStringLiteral("2017-05-03/遂宁市/I-20170503142210.JPG");
    const QByteArray stranger("not the card's photo");
    ASSERT_TRUE(WriteBytes(out_ + u'/' + taken, stranger));
    QMap<QString, QString> expected = CopiesOf(card_);
    expected.remove(taken);
    expected.remove(QStringLiteral("2017-05-03/遂宁市/I-20170503142210.DNG"));
    expected.insert(QStringLiteral("2017-05-03/遂宁市/I-20170503142210-1.JPG"), QStringLiteral("DCIM/100MEDIA/DJI_0002.JPG"));
    expected.insert(QStringLiteral("2017-05-03/遂宁市/I-20170503142210-1.DNG"), QStringLiteral("DCIM/100MEDIA/DJI_0002.DNG"));

    const Program program(kSettings);
    const ProgramRun run = program.Export(card_.path(), out_);
    EXPECT_EQ(run.exitCode, 0) << run.Printed();
    EXPECT_EQ(ReadAll(out_ + u'/' + taken), stranger) << "the file that was there keeps its bytes";
    EXPECT_EQ(run.lines.filter(QStringLiteral("DJI_0002.JPG\t")).filter(QStringLiteral("I-20170503142210-1.JPG")).size(), 1)
        << run.Printed();
    ExpectExactly(out_, card_, expected, {taken});
}

TEST_P(ExportOnDisk, PlaceNamesWithCharactersWindowsRefusesBecomeFoldersTheDiskTakes)
{
    // Folder names come from places; the default place here has every character that exFAT
    // (and Windows on NTFS) refuses in a name, spread over its three pieces. The quotes come in
    // a pair: the settings keep a quoted stretch whole, "/" included.
    const QString refused = QStringLiteral("\"*:<>?\\|");
    const Program program(QStringLiteral("[CityText]\nCityText=城市/区县/街道\n[MorenCity]\nMorenCity=遂\"宁\"*市/船:山<区>/灵?泉|街道\\\n"));
    const ProgramRun run = program.Export(card_.path(), out_);
    EXPECT_EQ(run.exitCode, 0) << run.Printed();

    const QMap<QString, TreeEntry> tree = Tree(out_);
    for (const QString& path : tree.keys())
        for (const QChar c : refused)
            EXPECT_FALSE(path.contains(c)) << path.toStdString();
    // Every card file arrived, three folder levels down, byte for byte.
    for (auto it = card_.targets.begin(); it != card_.targets.end(); ++it) {
        const QByteArray source = ReadAll(card_.file(it.key()));
        const QString name = it.value().section(u'/', -1);
        QStringList found;
        for (auto entry = tree.begin(); entry != tree.end(); ++entry)
            if (entry.key().section(u'/', -1) == name && entry.key().count(u'/') == 3 && entry->bytes == source)
                found << entry.key();
        EXPECT_EQ(found.size(), 1) << it.key().toStdString() << " as " << name.toStdString() << " in "
                                   << QStringList(tree.keys()).join(u'\n').toStdString();
    }
}

// The hash list the export leaves on the disk is valid ASC MHL, and checking the copies against
// it finds them right, then finds the one byte changed on the disk.
TEST_P(ExportOnDisk, TheHashListIsValidAndTheCheckFindsAChangedByte)
{
    const Program program(kSettings);
    ASSERT_EQ(program.Export(card_.path(), out_).exitCode, 0);
    const QString schemas = QStringLiteral(ORVEK_SHARED_DIR "/ascmhl/xsd/");
    if (!QFileInfo::exists(schemas + "ASCMHL.xsd"))
        GTEST_SKIP() << "the ASC MHL schemas are not beside this checkout; give their folder with -DORVEK_SHARED_DIR=";
    const QStringList generations = QDir(out_ + "/ascmhl").entryList({"*.mhl"}, QDir::Files);
    ASSERT_EQ(generations.size(), 1);
    for (const auto& [schema, file] : {std::pair{QStringLiteral("ASCMHL.xsd"), generations[0]},
                                       std::pair{QStringLiteral("ASCMHLDirectory.xsd"), QStringLiteral("ascmhl_chain.xml")}}) {
        QProcess xmllint;
        xmllint.start("xmllint", {"--noout", "--schema", schemas + schema, out_ + "/ascmhl/" + file});
        if (!xmllint.waitForStarted())
            GTEST_SKIP() << "xmllint is not installed";
        xmllint.waitForFinished();
        EXPECT_EQ(xmllint.exitCode(), 0) << file.toStdString() << ": " << xmllint.readAllStandardError().toStdString();
    }

    const ProgramRun right = program.Verify(out_);
    EXPECT_EQ(right.exitCode, 0) << right.Printed();
    EXPECT_EQ(right.lines.size(), card_.targets.size()) << right.Printed();
    for (const QString& line : right.lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("正确\t"))) << line.toStdString();

    const QString changed = out_ + QStringLiteral("/2017-05-03/遂宁市/V-20170503143000.MP4");
    QFile video(changed);
    ASSERT_TRUE(video.open(QIODevice::ReadWrite));
    video.seek(1234567);
    char byte = 0;
    video.getChar(&byte);
    video.seek(1234567);
    video.putChar(char(byte ^ 1));
    video.close();
    const ProgramRun wrong = program.Verify(out_);
    EXPECT_EQ(wrong.exitCode, 1) << wrong.Printed();
    EXPECT_EQ(wrong.lines.filter(QRegularExpression(QStringLiteral("^不一致\t2017-05-03/遂宁市/V-20170503143000\\.MP4"))).size(), 1)
        << wrong.Printed();
}

// A disk that fills up ends the run (every later copy would fail too) and says so; what was
// copied before is whole and named, and nothing half-written stays.
TEST_P(ExportOnDisk, AFullDiskEndsTheRunAndLeavesNoPartialFile)
{
    DiskImage small(GetParam(), 8LL * 1024 * 1024);
    ASSERT_TRUE(small.ok()) << small.why().toStdString();
    TempFolder card;
    for (int i = 0; i < 5; ++i) {
        const QString video = card.file(QStringLiteral("DCIM/DJI_000%1.MP4").arg(i));
        ASSERT_TRUE(WriteBytes(video, NoiseBytes(2500000, quint32(10 + i))));
        QFile file(video);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)
                    && file.setFileTime(QDateTime(QDate(2017, 5, 3), QTime(15, i, 0)), QFileDevice::FileModificationTime));
    }
    // An export was made into it before: the files found there would not be copied again, so
    // too little room is only told, and the run meets the full disk.
    ASSERT_TRUE(QDir().mkpath(small.root() + "/ascmhl"));
    const Program program(kSettings);
    const ProgramRun run = program.Export(card.dir.path(), small.root());
    EXPECT_EQ(run.exitCode, 1) << run.Printed();
    EXPECT_TRUE(run.errors.startsWith(QStringLiteral("导出文件夹所在的磁盘只剩"))) << run.Printed();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("导出中止"))) << run.Printed();
    EXPECT_LT(run.lines.size(), 5) << "no file is tried after the disk is full\n" << run.Printed();
    EXPECT_EQ(run.lines.filter(QRegularExpression(QStringLiteral("^失败\t"))).size(), 1) << run.Printed();
    int whole = 0;
    const QMap<QString, TreeEntry> tree = Tree(small.root());
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        EXPECT_FALSE(it.key().section(u'/', -1).startsWith(u'.')) << it.key().toStdString() << " was left behind";
        if (it.key().endsWith(QStringLiteral(".MP4"))) {
            EXPECT_EQ(it->bytes.size(), 2500000) << it.key().toStdString() << " is partial";
            ++whole;
        }
    }
    EXPECT_GE(whole, 1) << "what fitted arrived";
}

INSTANTIATE_TEST_SUITE_P(Disks, ExportOnDisk, testing::Values(DiskImage::Kind::Exfat, DiskImage::Kind::Ntfs),
                         [](const testing::TestParamInfo<DiskImage::Kind>& info) {
                             return std::string(DiskImage::Name(info.param));
                         });

// What the export promises before the card may be formatted, as a user meets it on the command
// line: never into the card, one run at a time per export folder, nothing of a killed run left
// behind, every file of the card copied, and "可以格式化存储卡" only when the copies were read back
// from the disk itself.

const QString kFormatOk = QStringLiteral("每个文件都已复制到目标磁盘并读回校验一致，可以格式化存储卡。");

// The copies of the card's files but those left out: copy -> card file.
QMap<QString, QString> CopiesOf(const Card& card, const QStringList& leftOut)
{
    QMap<QString, QString> copies = CopiesOf(card);
    for (const QString& file : leftOut)
        copies.remove(card.targets.value(file));
    return copies;
}

// The generations the record's chain lists: file name -> sequence number.
QMap<QString, int> ChainOf(const QString& out)
{
    QMap<QString, int> chain;
    static const QRegularExpression entry(QStringLiteral("<hashlist sequencenr=\"(\\d+)\">\\s*<path>([^<]+)</path>"));
    for (auto it = entry.globalMatch(ReadTextFile(out + QStringLiteral("/ascmhl/ascmhl_chain.xml"))); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        chain.insert(match.captured(2), match.captured(1).toInt());
    }
    return chain;
}

// Every generation in the record's folder is in the chain under the number its name starts
// with, and no number is given twice.
void ExpectChainOfEveryGeneration(const QString& out)
{
    const QMap<QString, int> chain = ChainOf(out);
    const QStringList generations = QDir(out + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
    EXPECT_EQ(chain.keys(), generations) << ReadTextFile(out + QStringLiteral("/ascmhl/ascmhl_chain.xml")).toStdString();
    QSet<int> numbers;
    for (auto it = chain.begin(); it != chain.end(); ++it) {
        EXPECT_EQ(it.key().section(u'_', 0, 0).toInt(), it.value()) << it.key().toStdString();
        EXPECT_FALSE(numbers.contains(it.value())) << "number " << it.value() << " given twice";
        numbers.insert(it.value());
    }
}

// The check of the export folder finds every copy of the card right.
void ExpectTheCheckFindsEveryCopyRight(const Program& program, const QString& out, qsizetype copies)
{
    const ProgramRun check = program.Verify(out);
    EXPECT_EQ(check.exitCode, 0) << check.Printed();
    EXPECT_EQ(check.lines.size(), copies) << check.Printed();
    for (const QString& line : check.lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("正确\t"))) << line.toStdString();
}

// The export into out is refused before anything is read or written: told in words that name
// the folder and the card, nothing written in the card, no word that the card may be formatted.
void ExpectRefused(const Program& program, const Card& card, const QString& out)
{
    const QMap<QString, TreeEntry> before = Tree(card.path(), true);
    const ProgramRun run = program.Export(card.path(), out);
    EXPECT_EQ(run.exitCode, 2) << run.Printed();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("导出文件夹 %1 在存储卡的文件夹 %2 里面").arg(out, card.path())))
        << run.Printed();
    EXPECT_FALSE(run.errors.contains(kFormatOk)) << run.Printed();
    EXPECT_TRUE(run.lines.isEmpty()) << run.Printed();
    const QMap<QString, TreeEntry> after = Tree(card.path(), true);
    EXPECT_EQ(after.keys(), before.keys()) << "nothing is written in the card";
    EXPECT_TRUE(after == before) << "a file of the card changed";
}

// An export folder in the card would go with the card when it is formatted: refused, whichever
// road leads into the card.
TEST(ExportIntoTheCard, IsRefusedWhicheverRoadLeadsThere)
{
    const Card card;
    ASSERT_TRUE(QDir().mkpath(card.file("backup")));
    TempFolder elsewhere;
    ASSERT_TRUE(QFile::link(card.file("backup"), elsewhere.file("link")));
    const struct {
        const char* name;
        QString out;
    } cases[] = {
        {"the card itself", card.path()},
        {"a folder in the card", card.file("backup")},
        {"a link to a folder in the card", elsewhere.file("link")},
    };
    const Program program(kSettings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(program, card, c.out);
    }
}

// Unmounts a bind mount when the test ends, however it ends.
struct BindMount {
    QString at;
    bool ok = false;
    BindMount(const QString& folder, const QString& mountPoint)
        : at(mountPoint)
        , ok(mount(QFile::encodeName(folder).constData(), QFile::encodeName(mountPoint).constData(), nullptr, MS_BIND, nullptr) == 0)
    {
    }
    ~BindMount()
    {
        if (ok)
            umount2(QFile::encodeName(at).constData(), MNT_DETACH);
    }
};

// A bind mount shows a folder of the card at another place: still the card.
TEST(ExportIntoTheCard, ABindMountOfAFolderInTheCardIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may make a bind mount";
    const Card card;
    ASSERT_TRUE(QDir().mkpath(card.file("backup")));
    TempFolder elsewhere;
    const BindMount bound(card.file("backup"), elsewhere.dir.path());
    ASSERT_TRUE(bound.ok) << "mount --bind: " << strerror(errno);
    ExpectRefused(Program(kSettings), card, bound.at);
}

// A card inside the export folder loses nothing when it is formatted: the export goes on and
// tells that the check of the folder will list the card's files as unrecorded.
TEST(ExportIntoTheCard, ACardInsideTheExportFolderIsToldAndExported)
{
    const Card card(QStringLiteral("card"));
    const QString out = card.folder.dir.path();
    const Program program(kSettings);
    const ProgramRun run = program.Export(card.path(), out);
    EXPECT_EQ(run.exitCode, 0) << run.Printed();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("注意：存储卡的文件夹 %1 在导出文件夹 %2 里面").arg(card.path(), out)))
        << run.Printed();
    EXPECT_TRUE(run.errors.contains(kFormatOk)) << run.Printed();
    QStringList cardFiles;
    for (const QString& file : card.targets.keys())
        cardFiles << QStringLiteral("card/") + file;
    ExpectExactly(out, card, CopiesOf(card), cardFiles);
}

// Two exports into one folder take turns: while the folder is taken, each waits and says so;
// then one copies while the other waits, and the other finds every copy the first made. Each card
// file is in the folder once, under its name, and the record's generations keep numbers of their
// own. The test holds the folder first, so that both runs are waiting however slow the machine.
TEST(ExportsSideBySide, TakeTurnsAndLeaveOneCopyOfEachFile)
{
    Card card;
    for (int i = 0; i < 36; ++i)
        card.AddPhoto(QStringLiteral("DCIM/102MEDIA/DJI_%1.JPG").arg(100 + i, 4, 10, QChar(u'0')), kShot.addSecs(100 + i));
    card.AddVideo("DCIM/102MEDIA/DJI_0200.MP4", NoiseBytes(24 * 1024 * 1024, 3), QDateTime(QDate(2017, 5, 3), QTime(15, 0, 0)));
    TempFolder outFolder;
    const QString out = outFolder.dir.path();
    const Program program(kSettings);

    std::optional<ExportLock> held(std::in_place, out);
    ASSERT_TRUE(held->ok()) << held->error().toStdString();
    const std::unique_ptr<QProcess> runs[] = {program.Start({"--export", card.path(), out, "--offline"}),
                                              program.Start({"--export", card.path(), out, "--offline"})};
    const QString waitWords = QStringLiteral("正在被另一个导出或校验使用，等它结束");
    QString said[2];
    QElapsedTimer waited;
    waited.start();
    for (const std::unique_ptr<QProcess>& run : runs)
        run->setReadChannel(QProcess::StandardError);
    while (!(said[0].contains(waitWords) && said[1].contains(waitWords)) && waited.elapsed() < 120000)
        for (int i = 0; i < 2; ++i)
            if (runs[i]->waitForReadyRead(50))
                said[i] += QString::fromUtf8(runs[i]->readAllStandardError());
    for (const QString& words : said)
        ASSERT_TRUE(words.contains(waitWords)) << "each run waits while the folder is taken:\n" << words.toStdString();
    held.reset();

    QStringList copied;
    for (int i = 0; i < 2; ++i) {
        ProgramRun run = Program::Finish(*runs[i]);
        run.errors.prepend(said[i]);
        EXPECT_EQ(run.exitCode, 0) << run.Printed();
        EXPECT_TRUE(run.errors.contains(kFormatOk)) << run.Printed();
        ASSERT_FALSE(run.lines.isEmpty()) << run.Printed();
        QSet<QString> words;
        for (const QString& line : run.lines)
            words.insert(line.section(u'\t', 0, 0));
        copied << QStringList(words.values()).join(u',');
    }
    copied.sort();
    EXPECT_EQ(copied, QStringList({QStringLiteral("已存在"), QStringLiteral("已校验")}))
        << "one run copies every file, the other finds every copy: " << copied.join(" | ").toStdString();
    ExpectExactly(out, card, CopiesOf(card));
    ExpectChainOfEveryGeneration(out);
    ExpectTheCheckFindsEveryCopyRight(program, out, card.targets.size());
    ExpectChainOfEveryGeneration(out); // with the check's generation after the exports'
}

// exFAT through FUSE can neither rename without replacing nor link: a copy takes its name by
// creating it empty, writing a mark into it, then renaming the hidden copy onto it. A run killed
// after any of these steps leaves a state the next run into that folder puts right: every card
// file whole under its own name, no empty or marked file and no hidden copy left, and the record
// holds them all.
TEST(ExportAfterAKilledRun, OnExfatEveryStepOfTakingANameIsPutRight)
{
    DiskImage disk(DiskImage::Kind::Exfat, 64LL * 1024 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const Card card;
    const QString photo = QStringLiteral("DCIM/100MEDIA/DJI_0003.JPG");
    const QString target = card.targets.value(photo);
    const QString hidden = target.section(u'/', 0, -2) + QStringLiteral("/.") + target.section(u'/', -1) + QStringLiteral(".orvek-part");
    const QByteArray bytes = ReadAll(card.file(photo));
    const struct {
        const char* name;
        QByteArray underTheName; // what the killed run left under the copy's name
        bool hiddenCopy;         // and whether its hidden copy is still beside it
    } cases[] = {
        {"killed after making the name, before writing the mark", QByteArray(), true},
        {"killed after writing the mark, before the copy took the name", kClaimMark, true},
        {"killed after the copy took the name, before the record was written", bytes, false},
    };
    const Program program(kSettings);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = disk.root() + QStringLiteral("out%1").arg(++n);
        ASSERT_TRUE(WriteBytes(out + u'/' + target, c.underTheName));
        if (c.hiddenCopy) {
            ASSERT_TRUE(WriteBytes(out + u'/' + hidden, bytes));
        } else { // a copy keeps its card file's time
            QFile copy(out + u'/' + target);
            ASSERT_TRUE(copy.open(QIODevice::ReadWrite)
                        && copy.setFileTime(QFileInfo(card.file(photo)).lastModified(), QFileDevice::FileModificationTime));
        }

        const ProgramRun run = program.Export(card.path(), out);
        EXPECT_EQ(run.exitCode, 0) << run.Printed();
        EXPECT_TRUE(run.errors.contains(kFormatOk)) << run.Printed();
        ExpectExactly(out, card, CopiesOf(card));
        ExpectTheCheckFindsEveryCopyRight(program, out, card.targets.size());
    }
}

// Files the list does not show (a video's low-resolution preview, a sound recording) are copied
// too, into "其他文件" under their card paths; a RAW photo shot alone is a photo of the list. With
// the copy of the other files turned off, the run names what it left on the card and does not
// say the card may be formatted.
TEST(ExportOfTheWholeCard, FilesTheListDoesNotShowAreCopiedOrNamed)
{
    Card card(Card::Empty{});
    card.AddVideo("DCIM/100MEDIA/DJI_0001.MP4", NoiseBytes(600000, 1), QDateTime(QDate(2017, 5, 3), QTime(14, 30, 0)));
    card.Add("DCIM/100MEDIA/DJI_0001.LRF", NoiseBytes(200000, 2), QStringLiteral("其他文件/DCIM/100MEDIA/DJI_0001.LRF"));
    DngShot raw;
    raw.digitized = kShot;
    card.Add("DCIM/100MEDIA/DJI_0002.DNG", DngBytes(raw), TargetOf("I-", kShot, QStringLiteral(".DNG")));
    card.AddPhoto("DCIM/100MEDIA/DJI_0003.JPG", kShot.addSecs(5));
    card.Add("MISC/AUDIO/REC0001.WAV", NoiseBytes(100000, 3), QStringLiteral("其他文件/MISC/AUDIO/REC0001.WAV"));
    TempFolder outFolder;

    const QString whole = outFolder.file("whole");
    ASSERT_TRUE(QDir().mkpath(whole));
    const ProgramRun run = Program(kSettings).Export(card.path(), whole);
    EXPECT_EQ(run.exitCode, 0) << run.Printed();
    EXPECT_TRUE(run.errors.contains(kFormatOk)) << run.Printed();
    ExpectExactly(whole, card, CopiesOf(card));

    const QString listed = outFolder.file("listed");
    ASSERT_TRUE(QDir().mkpath(listed));
    const ProgramRun without = Program(kSettings + QStringLiteral("[ExportOtherFiles]\nExportOtherFiles=0\n")).Export(card.path(), listed);
    EXPECT_EQ(without.exitCode, 1) << without.Printed();
    EXPECT_TRUE(without.errors.contains(QStringLiteral("存储卡上还有 2 个文件在导出文件夹里没有校验过的副本"))) << without.Printed();
    for (const char* name : {"DCIM/100MEDIA/DJI_0001.LRF", "MISC/AUDIO/REC0001.WAV"})
        EXPECT_TRUE(without.errors.contains(QLatin1String(name))) << name << "\n" << without.Printed();
    EXPECT_FALSE(without.errors.contains(kFormatOk)) << without.Printed();
    ExpectExactly(listed, card, CopiesOf(card, {"DCIM/100MEDIA/DJI_0001.LRF", "MISC/AUDIO/REC0001.WAV"}));
}

// A user who may not read the drive's device cannot drop its cache: what the read-back read may
// have come from memory. The copies are made and compared as ever, but the card may not be
// formatted until the disk was plugged in again and checked; the check then finds them right.
TEST(ExportByAUserWithoutTheDevice, SaysTheReadBackIsUnprovenAndHowToCheck)
{
    QStringList runAs;
    if (const QString setpriv = FindTool(QStringLiteral("setpriv")); !setpriv.isEmpty())
        runAs = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    else if (const QString runuser = FindTool(QStringLiteral("runuser")); !runuser.isEmpty())
        runAs = {runuser, "-u", "nobody", "--"};
    else
        GTEST_SKIP() << "neither setpriv nor runuser is installed: the program cannot be run as another user";
    DiskImage disk(DiskImage::Kind::Exfat, 64LL * 1024 * 1024, DiskImage::Users::Everyone);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const Card card;
    ASSERT_TRUE(QFile::setPermissions(card.path(), QFile::permissions(card.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString out = disk.root() + QStringLiteral("out");
    ASSERT_TRUE(QDir().mkpath(out));

    const ProgramRun run = Program(kSettings, runAs).Export(card.path(), out);
    EXPECT_EQ(run.exitCode, 1) << run.Printed();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("无法证明读回的数据来自磁盘本身"))) << run.Printed();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("请安全移除这块磁盘，再插上，然后运行“校验导出文件夹”"))) << run.Printed();
    EXPECT_FALSE(run.errors.contains(kFormatOk)) << run.Printed();
    ExpectExactly(out, card, CopiesOf(card));
    // The check by a user who may drop the device's cache reads the disk itself.
    ExpectTheCheckFindsEveryCopyRight(Program(kSettings), out, card.targets.size());
}

} // namespace
