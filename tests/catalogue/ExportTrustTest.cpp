// What the export trusts of an export folder it finds: a copy counts only when proven (the record
// proves it at its size and time, or it is read and equal to the card's file); a record that was
// removed, cut short, edited or left unfinished by a killed run is put in order and rebuilt by
// reading the copies, so that the check of the folder works again; a run of same names has no
// end; and the card is never the export folder.
#include "ExportRows.h"

#include "catalogue/CommandLineRuns.h"
#include "catalogue/JobChecks.h"
#include "catalogue/JobTexts.h"
#include "export/ExportVerify.h"
#include "export/HashList.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray Pattern(qint64 bytes, char seed) { return PatternBytes(bytes, seed); }
QByteArray Read(const QString& path) { return ReadFileBytes(path); }

// Changes one byte of a file and gives it back its modification time: a copy gone bad that
// still looks like its card file by size and time.
void SpoilKeepingTime(const QString& path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    char byte = 0;
    file.seek(100);
    file.getChar(&byte);
    file.seek(100);
    file.putChar(char(byte ^ 0x5a));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

class ExportTrustTest : public RunExportTest {
protected:
    QString Out() const { return folder.path() + "out"; }
    QString Day() const { return Out() + "/2017-05-03/成都市/"; }
    // Two photos and a video with its log, exported once and checked.
    void ExportACard()
    {
        AddRow("A.JPG", Pattern(3000, 1), "2017/05/03 14:22:10");
        AddRow("B.JPG", Pattern(3000, 2), "2017/05/03 14:22:11");
        AddRow("V.MOV", Pattern(9000, 3), "2017/05/03 14:22:12");
        ASSERT_TRUE(WriteBytes(QFileInfo(host.rows[2].source).path() + "/V.SRT", "1\n00:00\nHOME\nGPS(1,2,3)\n"));
        const ExportReport first = RunExport(host, {});
        ASSERT_TRUE(first.AllVerified() || !host.settings.verify) << ExportSummary(first).toStdString();
    }
    const ExportLine& LineOf(const ExportReport& report, const QString& name)
    {
        for (const ExportLine& line : report.lines)
            if (line.source.endsWith("/" + name))
                return line;
        static const ExportLine none{};
        ADD_FAILURE() << "no line for " << name.toStdString();
        return none;
    }
    // The entries of the latest generation, "path action".
    QStringList LatestGeneration()
    {
        const QStringList generations = QDir(Out() + "/ascmhl").entryList({"*.mhl"}, QDir::Files, QDir::Name);
        if (generations.isEmpty())
            return {};
        const QString text = ReadTextFile(Out() + "/ascmhl/" + generations.last());
        QStringList entries;
        const QRegularExpression hash(QStringLiteral("<path[^>]*>([^<]*)</path>\\s*<xxh64( action=\"(\\w+)\")?"));
        for (auto it = hash.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            entries << match.captured(1) + " " + (match.captured(3).isEmpty() ? QStringLiteral("known") : match.captured(3));
        }
        return entries;
    }
};

// A copy the check found changed is recorded "failed": the next export does not call it there,
// but copies the card's file beside it; the copies the record proves are noted without a read.
TEST_F(ExportTrustTest, ACopyRecordedFailedIsNoCopyAndTheCardFileIsCopiedBesideIt)
{
    ExportACard();
    SpoilKeepingTime(Day() + "I-20170503142210.JPG");
    const VerifyReport check = VerifyExport(Out());
    ASSERT_FALSE(check.AllRight());

    const ExportReport again = RunExport(host, {});
    const ExportLine& a = LineOf(again, "A.JPG");
    EXPECT_EQ(a.outcome, ExportOutcome::Renamed) << ExportSummary(again).toStdString();
    EXPECT_EQ(a.target, Day() + "I-20170503142210-1.JPG");
    EXPECT_EQ(Read(a.target), Pattern(3000, 1));
    EXPECT_EQ(LineOf(again, "B.JPG").outcome, ExportOutcome::AlreadyThere);
    EXPECT_TRUE(again.AllVerified()) << ExportSummary(again).toStdString();
    EXPECT_TRUE(LatestGeneration().contains("2017-05-03/成都市/I-20170503142211.JPG known"))
        << "proven by the record, not read: " << LatestGeneration().join(", ").toStdString();
    EXPECT_EQ(Read(Day() + "I-20170503142210.JPG").size(), 3000) << "the changed copy stays where it is";
}

// Copies an export without the check made were never read back: the next checked export reads
// them, with the card's files, before they count.
TEST_F(ExportTrustTest, CopiesOfAnUncheckedRunAreReadBeforeTheyCount)
{
    host.settings.verify = false;
    ExportACard();
    SpoilKeepingTime(Day() + "I-20170503142211.JPG");
    host.settings.verify = true;
    const ExportReport checked = RunExport(host, {});
    EXPECT_EQ(LineOf(checked, "A.JPG").outcome, ExportOutcome::AlreadyThere);
    EXPECT_TRUE(LineOf(checked, "A.JPG").verified);
    const ExportLine& b = LineOf(checked, "B.JPG");
    EXPECT_EQ(b.outcome, ExportOutcome::Renamed) << "the bad copy is no copy";
    EXPECT_EQ(Read(b.target), Pattern(3000, 2));
    EXPECT_TRUE(checked.AllVerified()) << ExportSummary(checked).toStdString();
    EXPECT_TRUE(LatestGeneration().contains("2017-05-03/成都市/I-20170503142210.JPG original"))
        << LatestGeneration().join(", ").toStdString();
}

// A record that lost entries is put in order and rebuilt from the copies, which are read again:
// the check of the folder works afterwards. A copy gone bad meanwhile is caught by that read.
TEST_F(ExportTrustTest, ADamagedRecordIsRebuiltByReadingTheCopies)
{
    struct Case {
        const char* name;
        std::function<void(const QString& ascmhl)> damage;
        bool spoil; // a copy the damaged record no longer proves went bad meanwhile
    } cases[] = {
        {"the record's files removed, the folder kept",
         [](const QString& ascmhl) {
             for (const QString& name : QDir(ascmhl).entryList(QDir::Files | QDir::Hidden))
                 QFile::remove(ascmhl + "/" + name);
         },
         true},
        {"the generation cut short",
         [](const QString& ascmhl) {
             const QString generation = ascmhl + "/" + QDir(ascmhl).entryList({"*.mhl"}).first();
             QFile file(generation);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(file.size() / 2));
         },
         true},
        {"the generation edited after it was written",
         [](const QString& ascmhl) {
             const QString generation = ascmhl + "/" + QDir(ascmhl).entryList({"*.mhl"}).first();
             QString text = ReadTextFile(generation);
             const qsizetype at = text.indexOf("</xxh64>") - 1;
             text[at] = text[at] == u'0' ? u'1' : u'0';
             WriteTextFile(generation, text);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Out()).removeRecursively();
        QDir().mkpath(Out());
        host.rows.clear();
        ExportACard();
        c.damage(Out() + "/ascmhl");
        if (c.spoil)
            SpoilKeepingTime(Day() + "I-20170503142211.JPG");

        const ExportReport again = RunExport(host, {});
        EXPECT_TRUE(again.AllVerified()) << ExportSummary(again).toStdString();
        if (c.spoil) {
            EXPECT_FALSE(again.recordNotes.isEmpty()) << "the damage is told";
            EXPECT_EQ(LineOf(again, "B.JPG").outcome, ExportOutcome::Renamed) << ExportSummary(again).toStdString();
        }
        const VerifyReport check = VerifyExport(Out());
        EXPECT_TRUE(check.AllRight()) << check.error.toStdString() << check.recordProblems.toStdString();
        for (const VerifyLine& line : check.lines)
            EXPECT_EQ(line.result, VerifyLine::Result::Correct) << line.path.toStdString();
        // Nothing of the old record is deleted: what could not be trusted is kept beside it.
        for (const QString& name : QDir(Out() + "/ascmhl").entryList(QDir::Files))
            EXPECT_TRUE(name.endsWith(".mhl") || name.endsWith(".xml") || name.contains(".damaged")) << name.toStdString();
    }
}

// A run killed after it wrote its generation and before the chain named it: the check tells the
// generation the chain does not hold, and the next export adds it to the chain.
TEST_F(ExportTrustTest, AGenerationTheChainMissesJoinsIt)
{
    ExportACard();
    const QString chain = Out() + "/ascmhl/ascmhl_chain.xml";
    const QByteArray firstChain = Read(chain);
    AddRow("C.JPG", Pattern(3000, 4), "2017/05/03 14:22:13");
    ASSERT_TRUE(RunExport(host, {}).AllVerified());
    ASSERT_TRUE(WriteBytes(chain, firstChain)); // as the killed run left it

    const VerifyReport told = VerifyExport(Out());
    EXPECT_FALSE(told.AllRight());
    EXPECT_TRUE(told.recordProblems.contains(QStringLiteral("不在记录链中"))) << told.recordProblems.toStdString();

    const ExportReport again = RunExport(host, {});
    EXPECT_TRUE(again.AllVerified()) << ExportSummary(again).toStdString();
    EXPECT_EQ(again.Count(ExportOutcome::AlreadyThere), 4) << "its entries are trusted once it is in the chain";
    // The first export's, the check's and the one the chain missed: every generation is in it.
    EXPECT_EQ(ReadTextFile(chain).count(u"<hashlist sequencenr="), 3) << LatestGeneration().join(", ").toStdString();
    EXPECT_TRUE(VerifyExport(Out()).AllRight());
}

// The chain holds each generation's c4 id: a generation changed after it was written is told by
// the check, which then fails, and the numbers of generations are never given twice.
TEST_F(ExportTrustTest, TheCheckFindsAnEditedGenerationAndNumbersAreNeverGivenTwice)
{
    ExportACard();
    const QString ascmhl = Out() + "/ascmhl";
    const QString generation = ascmhl + "/" + QDir(ascmhl).entryList({"*.mhl"}).first();
    QString text = ReadTextFile(generation);
    text.replace(QStringLiteral("<hostname>"), QStringLiteral("<hostname>x"));
    WriteTextFile(generation, text);

    QString printed;
    QString errors;
    QTextStream out(&printed);
    QTextStream err(&errors);
    EXPECT_EQ(RunVerifyCommand(Out(), out, err), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("被改动过"))) << errors.toStdString();

    // The export keeps the edited one beside the record and adds a generation numbered after it.
    AddRow("C.JPG", Pattern(3000, 4), "2017/05/03 14:22:13");
    const ExportReport again = RunExport(host, {});
    EXPECT_TRUE(again.AllVerified()) << ExportSummary(again).toStdString();
    const QStringList names = QDir(ascmhl).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(names.filter(QRegularExpression("^0001_.*\\.mhl\\.damaged$")).size() == 1) << names.join(", ").toStdString();
    EXPECT_TRUE(names.filter(QRegularExpression("^0002_.*\\.mhl$")).size() == 1) << names.join(", ").toStdString();
    EXPECT_TRUE(VerifyExport(Out()).AllRight());
}

// Ten thousand and one files with one target name (photos of one second without Exif): each
// gets its own name, and the words add up to the number of files. (Unchecked, to keep the test
// light: the names are chosen alike either way.)
TEST_F(ExportTrustTest, TenThousandAndOneSameNamesAllArrive)
{
    constexpr int kFiles = 10001;
    host.settings.verify = false;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("P%1.JPG").arg(i, 5, 10, QChar(u'0'));
        const QString path = folder.path() + "card/" + name;
        ASSERT_TRUE(WriteBytes(path, QByteArray::number(i)));
        host.rows << ExportRowFacts{name, path, name, MediaKind::Photo, "成都市 武侯区 玉林街道", PlaceState::Web,
                                    ShotTimeFromText("2017/05/03 14:22:10"), name, folder.path() + "card/"};
    }
    const ExportReport report = RunExport(host, {});
    ASSERT_EQ(report.lines.size(), kFiles);
    QSet<QString> targets;
    for (const ExportLine& line : report.lines) {
        EXPECT_TRUE(line.outcome == ExportOutcome::Copied || line.outcome == ExportOutcome::Renamed) << line.error.toStdString();
        targets.insert(line.target);
    }
    EXPECT_EQ(targets.size(), kFiles) << "every file under a name of its own";
    EXPECT_EQ(Read(Day() + "I-20170503142210-10000.JPG"), QByteArray::number(10000));
    EXPECT_TRUE(ExportSummary(report).startsWith(QStringLiteral("共 10001 个文件：复制 10001 个，已存在 0 个，失败 0 个")))
        << ExportSummary(report).toStdString();
    EXPECT_TRUE(report.failedKeys.isEmpty());
}

// The card is never the export folder, nor holds it, whichever way leads there; a card inside
// the export folder is only told.
TEST(ExportIntoCard, AFolderInTheCardIsRefusedWhicheverWayLeadsThere)
{
    TempFolder folder;
    const QString card = folder.path() + "card";
    ASSERT_TRUE(QDir().mkpath(card + "/DCIM") && QDir().mkpath(card + "/backup") && QDir().mkpath(folder.path() + "elsewhere"));
    ASSERT_TRUE(QFile::link(card + "/backup", folder.path() + "link"));
    const struct {
        const char* name;
        QString out;
        bool refused;
    } cases[] = {
        {"the card itself", card, true},
        {"a folder in the card", card + "/backup", true},
        {"the card's own trailing slash", card + "/backup/", true},
        {"a link into the card", folder.path() + "link", true},
        {"beside the card", folder.path() + "elsewhere", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportIntoCard(c.out, {card}).has_value(), c.refused) << c.name;
    EXPECT_TRUE(CardInsideExport(folder.path(), {card}).has_value()) << "the card inside the export folder is told";
    EXPECT_FALSE(CardInsideExport(folder.path() + "elsewhere", {card}).has_value());

    // A bind mount shows the card's folder at another place: still the card.
    if (geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    const QString bound = folder.path() + "bound";
    ASSERT_TRUE(QDir().mkpath(bound));
    ASSERT_EQ(mount(QFile::encodeName(card + "/backup").constData(), QFile::encodeName(bound).constData(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_TRUE(ExportIntoCard(bound, {card}).has_value()) << "a bind mount of a folder in the card";
    umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
}

} // namespace
