// An export folder on a drive anyone may have touched: its record may name any path, its files
// may be links, FIFOs or devices, and its generations may be of any size. Whatever it holds, the
// check and the export read and write nothing outside it, stay in bounded memory, never count a
// file that is not a copy, and say what they refused.
#include "ProgramRuns.h"

#include "export/FileHash.h"
#include "export/HashList.h"
#include "export/RecordFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString kSettings = QStringLiteral("[CityText]\nCityText=日期/城市\n[MorenCity]\nMorenCity=遂宁市/船山区/灵泉街道\n");

// A card in place/card, its export folder place/out, and beside them a sandbox folder with a
// file no run may read or change.
class HostileRecord : public testing::Test {
public: // the cases' lambdas make their folders through these
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(out_));
        ASSERT_TRUE(WriteBytes(sandbox_ + "/secret.JPG", NoiseBytes(5000, 7)));
        ASSERT_TRUE(QDir().mkpath(sandbox_ + "/folder"));
    }

    QString Out() const { return out_; }
    QString Sandbox() const { return sandbox_; }
    QString Record() const { return out_ + "/ascmhl"; }

    // Exports the card into OUT as a user does.
    void ExportOnce()
    {
        const ProgramRun run = program_.Export(card_.path(), out_);
        ASSERT_EQ(run.exitCode, 0) << run.Printed();
    }

    // Adds a generation holding entries (XML of <hash> elements) to the record, listed in the
    // chain with its true c4 id: a record crafted with care, not one damaged by chance.
    void AddGeneration(const QByteArray& body, const QByteArray& beforeRoot = {})
    {
        ASSERT_TRUE(QDir().mkpath(Record()));
        const QByteArray generation = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + beforeRoot
            + "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes>" + body + "</hashes></hashlist>\n";
        AddGenerationBytes(generation);
    }
    void AddGenerationBytes(const QByteArray& generation, const QString& name = "0099_out_2020-01-01_000000Z.mhl")
    {
        ASSERT_TRUE(WriteBytes(Record() + "/" + name, generation));
        ChainIn(name, C4Id(generation));
    }
    void ChainIn(const QString& name, const QString& c4)
    {
        const QString chainPath = Record() + "/ascmhl_chain.xml";
        QByteArray chain = QFileInfo::exists(chainPath) ? ReadAll(chainPath)
                                                        : "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\"></ascmhldirectory>\n";
        chain.replace("</ascmhldirectory>", "<hashlist sequencenr=\"99\"><path>" + name.toUtf8() + "</path><c4>" + c4.toUtf8()
                                                + "</c4></hashlist></ascmhldirectory>");
        QFile::remove(chainPath);
        ASSERT_TRUE(WriteBytes(chainPath, chain));
    }
    // One entry as an export writes it: the file's size, time and hash, where on the card it
    // came from, read back from the disk.
    static QByteArray Entry(const QString& path, const QString& ofFile, const QString& source = {})
    {
        const QByteArray bytes = ReadAll(ofFile);
        const QString modified = QFileInfo(ofFile).lastModified().toUTC().toString(Qt::ISODate);
        QByteArray entry = "<hash><path size=\"" + QByteArray::number(bytes.size()) + "\" lastmodificationdate=\""
            + modified.toUtf8() + "\">" + path.toHtmlEscaped().toUtf8() + "</path><xxh64 action=\"original\">"
            + Xxh64Hex(Xxh64Of(bytes.constData(), size_t(bytes.size()))).toUtf8() + "</xxh64>";
        if (!source.isEmpty())
            entry += "<metadata><source xmlns=\"urn:orvek-file:export:v1\" readback=\"disk\">" + source.toUtf8()
                + "</source></metadata>";
        return entry + "</hash>";
    }

    // The sandbox as it is: every file's bytes and time.
    QMap<QString, TreeEntry> SandboxNow() const { return Tree(sandbox_, true); }

    Card card_{"card"};
    QString out_ = card_.folder.dir.path() + "/out";
    QString sandbox_ = card_.folder.dir.path() + "/sandbox";
    Program program_{kSettings};
};

// What a check says of entries it must not follow: a line "已拒绝" with the reason for each, the
// file never read (its hash never printed), and the sandbox as it was.
TEST_F(HostileRecord, TheCheckRefusesEntriesThatLeaveTheFolderOrNameNoRegularFile)
{
    ExportOnce();
    const QString secret = Sandbox() + "/secret.JPG";
    const QString secretHash = Xxh64Hex(Xxh64Of(ReadAll(secret).constData(), size_t(ReadAll(secret).size())));
    ASSERT_TRUE(QFile::link(Sandbox(), Out() + "/link"));
    ASSERT_EQ(mkfifo(QFile::encodeName(Out() + "/pipe.JPG").constData(), 0644), 0);
    const bool device = mknod(QFile::encodeName(Out() + "/null.JPG").constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;

    struct Case {
        QString path;   // as the record names it
        QString reason; // part of the refusal's reason
    };
    std::vector<Case> cases = {
        {"../sandbox/secret.JPG", "“..”"},
        {Sandbox() + "/secret.JPG", "绝对路径"},
        {"link/secret.JPG", "符号链接"},
        {"pipe.JPG", "不是普通文件"},
        {"./2017-05-03/遂宁市/I-20170503142210.JPG", "不规范"},
    };
    if (device)
        cases.push_back({"null.JPG", "不是普通文件"});
    QByteArray entries;
    for (const Case& c : cases)
        entries += Entry(c.path, secret);
    AddGeneration(entries);
    const QMap<QString, TreeEntry> before = SandboxNow();

    const ProgramRun run = program_.Verify(Out());
    EXPECT_EQ(run.exitCode, 1) << run.Printed();
    for (const Case& c : cases) {
        const QString line = run.lines.filter("\t" + c.path + "\t").value(0);
        EXPECT_TRUE(line.startsWith("已拒绝\t") && line.contains(c.reason)) << c.path.toStdString() << "\n" << run.Printed();
    }
    EXPECT_FALSE(run.Printed().find(secretHash.toStdString()) != std::string::npos) << "a file outside was read";
    EXPECT_TRUE(run.errors.contains("已拒绝 " + QString::number(cases.size()) + " 个")) << run.Printed();
    EXPECT_EQ(SandboxNow(), before);
    // The copies themselves are still checked.
    EXPECT_EQ(run.lines.filter(QRegularExpression("^正确\t")).size(), card_.targets.size()) << run.Printed();
}

// A generation naming one path twice with two hashes proves neither.
TEST_F(HostileRecord, TwoHashesOfOnePathProveNeither)
{
    ExportOnce();
    const QString copy = "2017-05-03/遂宁市/I-20170503142210.JPG";
    AddGeneration(Entry(copy, Out() + "/" + copy) + Entry(copy, Sandbox() + "/secret.JPG"));
    const ProgramRun run = program_.Verify(Out());
    EXPECT_EQ(run.exitCode, 1) << run.Printed();
    EXPECT_TRUE(run.lines.contains("已拒绝\t" + copy + "\t校验记录中同一个文件有两个不同的校验值")) << run.Printed();
}

// The record's own files as links, or its folder as one: nothing outside is read or written, the
// check says why it cannot use them, and the next export moves them aside and starts the record
// anew inside OUT.
TEST_F(HostileRecord, ARecordFolderOrChainThatIsALinkIsNeverFollowed)
{
    const struct {
        const char* name;
        std::function<void(HostileRecord&)> make;
        const char* told; // part of what the check says
    } cases[] = {
        {"chain", [](HostileRecord& t) {
             QFile::remove(t.Record() + "/ascmhl_chain.xml");
             ASSERT_TRUE(QFile::link(t.Sandbox() + "/secret.JPG", t.Record() + "/ascmhl_chain.xml"));
         }, "符号链接"},
        {"folder", [](HostileRecord& t) {
             ASSERT_TRUE(QDir().rename(t.Record(), t.Sandbox() + "/folder/ascmhl"));
             ASSERT_TRUE(QFile::link(t.Sandbox() + "/folder/ascmhl", t.Record()));
         }, "校验记录文件夹"},
        {"generation", [](HostileRecord& t) {
             const QString generation = t.Record() + "/" + QDir(t.Record()).entryList({"*.mhl"}).value(0);
             ASSERT_TRUE(QFile::rename(generation, t.Sandbox() + "/folder/generation.mhl"));
             ASSERT_TRUE(QFile::link(t.Sandbox() + "/folder/generation.mhl", generation));
         }, "符号链接"},
        {"generation that is a FIFO", [](HostileRecord& t) { // read, it would wait for a writer for ever
             const QString generation = t.Record() + "/" + QDir(t.Record()).entryList({"*.mhl"}).value(0);
             ASSERT_TRUE(QFile::remove(generation));
             ASSERT_EQ(mkfifo(QFile::encodeName(generation).constData(), 0644), 0);
         }, "不是普通文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Out()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Out()));
        QDir(Sandbox() + "/folder").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Sandbox() + "/folder"));
        ExportOnce();
        c.make(*this);
        const QMap<QString, TreeEntry> before = SandboxNow();

        const ProgramRun check = program_.Verify(Out());
        EXPECT_EQ(check.exitCode, 1) << check.Printed();
        EXPECT_TRUE(check.errors.contains(c.told)) << check.Printed();
        EXPECT_EQ(SandboxNow(), before) << check.Printed();

        const ProgramRun again = program_.Export(card_.path(), Out());
        EXPECT_EQ(SandboxNow(), before) << again.Printed();
        EXPECT_EQ(again.exitCode, 0) << again.Printed();
        struct stat info {};
        EXPECT_TRUE(lstat(QFile::encodeName(Record()).constData(), &info) == 0 && S_ISDIR(info.st_mode));
        EXPECT_TRUE(lstat(QFile::encodeName(Record() + "/ascmhl_chain.xml").constData(), &info) == 0 && S_ISREG(info.st_mode));
        const ProgramRun after = program_.Verify(Out());
        EXPECT_EQ(after.exitCode, 0) << after.Printed();
    }
}

// A record crafted to name the card's own file as its copy (through ".." or a link in OUT) makes
// nothing "already there": the file is copied into OUT like any other.
TEST_F(HostileRecord, ACraftedEntryNeverPassesTheCardFileOffAsItsCopy)
{
    const QString onCard = "DCIM/100MEDIA/DJI_0003.JPG";
    const QString target = card_.targets.value(onCard);
    for (const QString& path : {QStringLiteral("../card/") + onCard, QStringLiteral("link/") + onCard}) {
        SCOPED_TRACE(path.toStdString());
        QDir(Out()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Out()));
        ASSERT_TRUE(QFile::link(card_.path(), Out() + "/link"));
        AddGeneration(Entry(path, card_.file(onCard), onCard));

        const ProgramRun run = program_.Export(card_.path(), Out());
        EXPECT_EQ(run.exitCode, 0) << run.Printed();
        EXPECT_EQ(run.Printed().find("/../"), std::string::npos) << run.Printed();
        EXPECT_EQ(run.lines.filter("link/").size(), 0) << run.Printed();
        EXPECT_EQ(ReadAll(Out() + "/" + target), ReadAll(card_.file(onCard))) << run.Printed();
    }
}

// A folder of the tree that is a link somewhere else: nothing is written through it, the files
// that would go there fail with the reason, and the card may not be formatted.
TEST_F(HostileRecord, CopiesAreNeverWrittenThroughALinkInTheExportFolder)
{
    ASSERT_TRUE(QFile::link(Sandbox() + "/folder", Out() + "/2017-05-03"));
    const QMap<QString, TreeEntry> before = SandboxNow();
    const ProgramRun run = program_.Export(card_.path(), Out());
    EXPECT_EQ(SandboxNow(), before) << run.Printed();
    EXPECT_EQ(run.exitCode, 1) << run.Printed();
    EXPECT_TRUE(run.Printed().find("符号链接") != std::string::npos) << run.Printed();
    EXPECT_FALSE(run.errors.contains("可以格式化")) << run.Printed();
}

// Generations no real export writes: too large, one element without end, a declaration whose
// entities expand into gigabytes. Each is told as unreadable, at once and in bounded memory
// (the largest child's peak, as the kernel counts it).
TEST_F(HostileRecord, OversizedOrExpandingGenerationsAreToldUnreadableInBoundedMemory)
{
    ExportOnce();
    const struct {
        const char* name;
        std::function<void(HostileRecord&)> make;
        const char* told;
    } cases[] = {
        {"larger than a generation may be", [](HostileRecord& t) {
             const QString name = "0099_out_2020-01-01_000000Z.mhl";
             QFile file(t.Record() + "/" + name);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(300) << 20)); // sparse
             file.close();
             t.ChainIn(name, "c4" + QString(88, u'1'));
         }, "超过一代校验记录的上限"},
        {"one element of 200 MB", [](HostileRecord& t) {
             // Written and hashed a piece at a time: a child started by this process begins with its
             // memory, and would seem to use what this one did.
             const QString name = "0099_out_2020-01-01_000000Z.mhl";
             QFile file(t.Record() + "/" + name);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes><hash><path size=\"1\">");
             const QByteArray piece(1 << 20, 'a');
             for (int i = 0; i < 200; ++i)
                 ASSERT_EQ(file.write(piece), piece.size());
             file.write("</path></hash></hashes></hashlist>\n");
             file.close();
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             QString c4;
             ASSERT_TRUE(C4IdOf(FileSource(file.handle()), &c4));
             t.ChainIn(name, c4);
         }, "无法读取校验记录"},
        {"entity expansion", [](HostileRecord& t) {
             QByteArray dtd = "<!DOCTYPE hashlist [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
             for (char level = 'b'; level <= 'k'; ++level)
                 dtd += "<!ENTITY " + QByteArray(1, level) + " \"" + QByteArray("&") + char(level - 1) + ";" + "&" + char(level - 1)
                     + ";&" + char(level - 1) + ";&" + char(level - 1) + ";\">";
             dtd += "]>\n";
             t.AddGeneration("<hash><path size=\"1\">&k;</path><xxh64>0000000000000000</xxh64></hash>", dtd);
         }, "文档类型声明"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(*this);
        const ProgramRun run = program_.Verify(Out());
        EXPECT_EQ(run.exitCode, 1) << run.Printed();
        EXPECT_TRUE(run.errors.contains(c.told)) << run.Printed();
        EXPECT_EQ(run.lines.filter(QRegularExpression("^正确\t")).size(), card_.targets.size()) << run.Printed();
        // The next export puts the record in order: the generation is kept beside.
        const ProgramRun again = program_.Export(card_.path(), Out());
        EXPECT_EQ(again.exitCode, 0) << again.Printed();
    }
    struct rusage usage {};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "the largest child's peak, in KiB";
}

} // namespace

namespace {

// Names with tabs and newlines, as a stranger's card may hold them: every command still prints
// one line per file, the name escaped; folders that cannot be used are told with the reason.
TEST_F(HostileRecord, EveryFileIsOneLineAndEveryFailureHasItsReason)
{
    const QString odd = "DCIM/100MEDIA/a\tb\nc\\d.JPG";
    const QString oddEscaped = "DCIM/100MEDIA/a\\tb\\nc\\\\d.JPG";
    card_.AddPhoto(odd, QDateTime(QDate(2017, 5, 5), QTime(9, 0, 0)));
    const auto fields = [](const QStringList& lines) {
        QList<qsizetype> counts;
        for (const QString& line : lines)
            counts << line.count(u'\t');
        return counts;
    };

    const ProgramRun scan = program_.Run({"--scan", card_.path()});
    EXPECT_EQ(scan.exitCode, 0) << scan.Printed();
    EXPECT_EQ(scan.lines.size(), 5) << scan.Printed(); // four photos and the video
    EXPECT_EQ(fields(scan.lines), QList<qsizetype>(scan.lines.size(), 4)) << scan.Printed();
    EXPECT_EQ(scan.lines.filter(oddEscaped).size(), 1) << scan.Printed();

    const ProgramRun exported = program_.Export(card_.path(), Out());
    EXPECT_EQ(exported.exitCode, 0) << exported.Printed();
    EXPECT_EQ(exported.lines.size(), scan.lines.size()) << exported.Printed();
    EXPECT_EQ(fields(exported.lines), QList<qsizetype>(exported.lines.size(), 2)) << exported.Printed();
    EXPECT_EQ(exported.lines.filter(oddEscaped).size(), 1) << exported.Printed();

    ASSERT_TRUE(WriteBytes(Out() + "/x\ty.JPG", "extra"));
    const ProgramRun checked = program_.Verify(Out());
    EXPECT_TRUE(checked.lines.contains("未记录\tx\\ty.JPG")) << checked.Printed();

    const ProgramRun intoFile = program_.Export(card_.path(), Sandbox() + "/secret.JPG");
    EXPECT_EQ(intoFile.exitCode, 2);
    EXPECT_TRUE(intoFile.errors.contains("是一个文件，不是文件夹")) << intoFile.Printed();
    EXPECT_TRUE(program_.Verify(Sandbox() + "/secret.JPG").errors.contains("是一个文件，不是文件夹"));
    EXPECT_TRUE(program_.Run({"--scan", Sandbox() + "/secret.JPG"}).errors.contains("是一个文件，不是文件夹"));

    // A folder of the tree on a drive that takes no writes: the failure says why.
    const QString fresh = Sandbox() + "/fresh";
    const QString readOnly = fresh + "/2017-05-03";
    ASSERT_TRUE(QDir().mkpath(readOnly));
    if (mount("tmpfs", QFile::encodeName(readOnly).constData(), "tmpfs", MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "cannot mount a read-only folder here";
    const ProgramRun refused = program_.Export(card_.path(), fresh);
    umount(QFile::encodeName(readOnly).constData());
    EXPECT_EQ(refused.exitCode, 1) << refused.Printed();
    EXPECT_TRUE(refused.errors.contains("无法创建文件夹 " + readOnly + "/遂宁市/：磁盘是只读的")) << refused.Printed();
}

} // namespace
