// Checking an export against its hash list: what is found for changed, missing and new files,
// the generation the check adds, and the command's lines and exit codes.
#include "TestFiles.h"
#include "catalogue/CommandLineRuns.h"
#include "export/ExportVerify.h"
#include "export/FileHash.h"
#include "export/HashList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTextStream>
#include <functional>
#include <ostream>

// Readable results and actions in failure messages.
void PrintTo(VerifyLine::Result result, std::ostream* os)
{
    *os << VerifyResultText(result);
}
// gtest calls these PrintTo overloads when a Result or an Action appears in a failed expectation,
// so the message shows a word instead of a bare number.
void PrintTo(HashedFile::Action action, std::ostream* os)
{
    // Indexed by the enum's underlying value, so this order has to follow the order in which
    // Action declares its values.
    const char* const names[] = {"original", "verified", "failed", "known"};
    *os << names[int(action)];
}

namespace {

using Result = VerifyLine::Result;
using Action = HashedFile::Action;

// Makes the parent folders first, so nested and hidden paths can be written directly; Truncate
// makes a shorter rewrite leave no old tail behind. The ASSERT inside ends only this helper, not
// the calling test.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// An export of three files in two folders, recorded by one generation as an export records them.
struct RecordedExport {
    TempFolder temp;
    // Declared after temp, so it is initialised once the temporary folder exists.
    QString root = temp.file(QStringLiteral("out"));
    // A QMap, so iteration runs in key order; the video is 9 << 20 = 9437184 bytes.
    const QMap<QString, QByteArray> contents = {
        {QStringLiteral("2024/深圳/DJI_0001.JPG"), QByteArray(5000, 'j')},
        {QStringLiteral("2024/深圳/DJI_0002.MP4"), QByteArray(9 << 20, 'v')}, // more than one read block
        {QStringLiteral("2025/DJI_0003.JPG"), QByteArray("small")},
    };

    RecordedExport()
    {
        QList<HashedFile> files;
        // Each file is written first and its modification time read back afterwards, so the record
        // matches what the disk now holds.
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            WriteBytes(root + u'/' + it.key(), it.value());
            HashedFile file;
            file.path = it.key();
            file.size = it.value().size();
            file.modified = QFileInfo(root + u'/' + it.key()).lastModified();
            file.xxh64 = Xxh64Hex(Xxh64Of(it.value().constData(), size_t(it.value().size())));
            file.hashDate = QDateTime::currentDateTimeUtc();
            file.source = QStringLiteral("DCIM/100MEDIA/") + QFileInfo(it.key()).fileName();
            files.append(file);
        }
        QString error;
        // The empty second argument gives the record a single first generation; the tests below
        // expect a second one only after a check.
        EXPECT_TRUE(WriteGeneration(root, {}, files, &error)) << error.toStdString();
    }
    QString path(const QString& relative) const { return root + u'/' + relative; }
};

// Keyed by path, so a path reported twice would collapse into one entry; that is why the line
// count is also compared on its own.
QMap<QString, Result> ResultsOf(const VerifyReport& report)
{
    QMap<QString, Result> results;
    for (const VerifyLine& line : report.lines)
        results.insert(line.path, line.result);
    return results;
}

TEST(ExportVerify, AnIntactExportIsAllRightAndTheCheckIsRecorded)
{
    RecordedExport out;
    // -1 before any callback, so the first report of 0 still passes the never-backwards check.
    qint64 lastDone = -1, lastTotal = -1;
    QList<VerifyLine> streamed;
    const VerifyReport report = VerifyExport(
        out.root, {},
        [&](qint64 done, qint64 total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        },
        [&](const VerifyLine& line) { streamed.append(line); });
    EXPECT_TRUE(report.AllRight()) << report.error.toStdString();
    EXPECT_EQ(ResultsOf(report), (QMap<QString, Result>{{"2024/深圳/DJI_0001.JPG", Result::Correct},
                                                         {"2024/深圳/DJI_0002.MP4", Result::Correct},
                                                         {"2025/DJI_0003.JPG", Result::Correct}}));
    EXPECT_EQ(streamed.size(), report.lines.size());
    // The sum of all three files: 5000 + 9437184 + 5 = 9442189 bytes.
    EXPECT_EQ(lastDone, 5000 + (9 << 20) + 5);
    EXPECT_EQ(lastTotal, lastDone);

    // The check's own generation is the second one, and its file name carries the export folder's
    // name, "out".
    EXPECT_TRUE(QFileInfo(report.generation).fileName().startsWith(u"0002_out_")) << report.generation.toStdString();
    EXPECT_TRUE(ReadTextFile(report.generation).contains(u"<process>in-place</process>"));
    const HashHistory history = HashHistory::Load(out.root);
    EXPECT_EQ(history.generations(), 2);
    for (const HashedFile& file : history.files()) {
        EXPECT_EQ(file.action, Action::Verified) << file.path.toStdString();
        // The check keeps where each copy came from.
        EXPECT_EQ(file.source, QStringLiteral("DCIM/100MEDIA/") + QFileInfo(file.path).fileName());
    }
    EXPECT_EQ(ReadTextFile(out.root + QStringLiteral("/ascmhl/ascmhl_chain.xml")).count(u"<hashlist sequencenr="), 2);
}

// Each kind of damage is found for its file alone, and recorded for the next check.
TEST(ExportVerify, FindsChangedMissingAndUnrecordedFiles)
{
    // Each case damages a fresh export, then states the results that differ from Correct and the
    // latest recorded action for chosen paths.
    const struct Case {
        const char* name;
        std::function<void(const RecordedExport&)> damage;
        QMap<QString, Result> changed; // the rest are Correct
        QMap<QString, Action> recorded; // the latest entry after the check
    } cases[] = {
        {"one byte changed",
         [](const RecordedExport& out) {
             QFile file(out.path(QStringLiteral("2024/深圳/DJI_0002.MP4")));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // 7 << 20 = 7340032 puts the one changed byte deep inside the 9 MiB video, far from
             // its start, with the file's size unchanged.
             file.seek(7 << 20);
             file.write("w");
         },
         {{"2024/深圳/DJI_0002.MP4", Result::Mismatch}},
         {{"2024/深圳/DJI_0002.MP4", Action::Failed}, {"2025/DJI_0003.JPG", Action::Verified}}},
        {"a file deleted",
         [](const RecordedExport& out) { ASSERT_TRUE(QFile::remove(out.path(QStringLiteral("2025/DJI_0003.JPG")))); },
         {{"2025/DJI_0003.JPG", Result::Missing}},
         // not read, so not in the new generation: the first one's entry stays the latest
         {{"2025/DJI_0003.JPG", Action::Original}, {"2024/深圳/DJI_0001.JPG", Action::Verified}}},
        {"new files",
         [](const RecordedExport& out) {
             WriteBytes(out.path(QStringLiteral("2025/DJI_0004.JPG")), "new");
             WriteBytes(out.path(QStringLiteral("notes.txt")), "new");
             // Hidden leftovers and the record's own folder are no business of the check.
             WriteBytes(out.path(QStringLiteral("2025/.DJI_0005.JPG.orvek-part")), "part");
             WriteBytes(out.path(QStringLiteral(".trash/x.jpg")), "x");
             WriteBytes(out.path(QStringLiteral("ascmhl/notes.txt")), "x");
         },
         {{"2025/DJI_0004.JPG", Result::Unrecorded}, {"notes.txt", Result::Unrecorded}},
         {{"2025/DJI_0003.JPG", Action::Verified}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedExport out;
        c.damage(out);
        const VerifyReport report = VerifyExport(out.root);
        EXPECT_FALSE(report.AllRight());
        EXPECT_TRUE(report.error.isEmpty()) << report.error.toStdString();
        QMap<QString, Result> expected;
        for (auto it = out.contents.cbegin(); it != out.contents.cend(); ++it)
            expected.insert(it.key(), Result::Correct);
        // Overwrites the Correct entries for damaged paths and adds entries for unrecorded ones.
        expected.insert(c.changed);
        EXPECT_EQ(ResultsOf(report), expected);
        EXPECT_EQ(report.lines.size(), expected.size()); // each file once

        const HashHistory history = HashHistory::Load(out.root);
        EXPECT_EQ(history.generations(), 2);
        for (auto it = c.recorded.cbegin(); it != c.recorded.cend(); ++it)
            EXPECT_EQ(history.Find(it.key())->action, it.value()) << it.key().toStdString();
        // A file found as Unrecorded is only reported; the check adds no entry for it.
        EXPECT_FALSE(history.Find(QStringLiteral("2025/DJI_0004.JPG"))); // reported, never recorded

        // The next check still judges by the hash first recorded, not by the failed one.
        const VerifyReport again = VerifyExport(out.root);
        // A second check gives the same results even though the first one recorded a Failed entry
        // for the damaged file.
        EXPECT_EQ(ResultsOf(again), expected);
    }
}

TEST(ExportVerify, AChangedFilePutBackIsCorrectAgain)
{
    RecordedExport out;
    const QString path = out.path(QStringLiteral("2025/DJI_0003.JPG"));
    // Same length as "small", so only the hash tells them apart.
    WriteBytes(path, "SMALL");
    EXPECT_EQ(ResultsOf(VerifyExport(out.root)).value(QStringLiteral("2025/DJI_0003.JPG")), Result::Mismatch);
    WriteBytes(path, "small");
    const VerifyReport report = VerifyExport(out.root);
    EXPECT_TRUE(report.AllRight());
    // Putting the bytes back makes the check record a fresh Verified entry as the latest.
    EXPECT_EQ(HashHistory::Load(out.root).Find(QStringLiteral("2025/DJI_0003.JPG"))->action, Action::Verified);
}

TEST(ExportVerify, NoRecordAndAStopWriteNothing)
{
    TempFolder temp;
    WriteBytes(temp.file(QStringLiteral("a.jpg")), "a");
    const VerifyReport none = VerifyExport(temp.path());
    EXPECT_FALSE(none.AllRight());
    EXPECT_TRUE(none.error.contains(u"没有校验记录")) << none.error.toStdString();
    EXPECT_TRUE(none.lines.isEmpty());
    // Without a record the check must not create the record folder either.
    EXPECT_FALSE(QFileInfo::exists(temp.file(QStringLiteral("ascmhl"))));

    RecordedExport out;
    std::stop_source stop;
    // The stop is requested as soon as any bytes are reported done, so the check ends partway
    // through.
    const VerifyReport stopped = VerifyExport(out.root, stop.get_token(), [&](qint64 done, qint64) {
        if (done > 0)
            stop.request_stop();
    });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.AllRight());
    // A stopped check writes no generation, so the history keeps only the export's first one.
    EXPECT_TRUE(stopped.generation.isEmpty());
    EXPECT_EQ(HashHistory::Load(out.root).generations(), 1);
}

TEST(ExportVerify, TheCommandPrintsOneLinePerFileAndExitsWithTheOutcome)
{
    const struct Case {
        const char* name;
        // Returns the path handed to the command, which may differ from the export root.
        std::function<QString(RecordedExport&)> prepare; // gives the folder to check
        int status;
        QStringList lines; // standard output
        const char* said;  // on standard error
    } cases[] = {
        {"all right", [](RecordedExport& out) { return out.root; }, 0,
         {"正确\t2024/深圳/DJI_0001.JPG", "正确\t2024/深圳/DJI_0002.MP4", "正确\t2025/DJI_0003.JPG"},
         "共 3 个文件：正确 3 个，不一致 0 个，缺失 0 个，未记录 0 个"},
        {"damaged",
         [](RecordedExport& out) {
             // "smalL" differs only in its last byte; the expected line shows the recorded hash
             // and the current one.
             WriteBytes(out.path(QStringLiteral("2025/DJI_0003.JPG")), "smalL");
             QFile::remove(out.path(QStringLiteral("2024/深圳/DJI_0001.JPG")));
             // Not in the record, so it is reported as Unrecorded and counted in the total of
             // four.
             WriteBytes(out.path(QStringLiteral("extra.jpg")), "x");
             return out.root;
         },
         1,
         {"缺失\t2024/深圳/DJI_0001.JPG", "正确\t2024/深圳/DJI_0002.MP4",
          QStringLiteral("不一致\t2025/DJI_0003.JPG\t记录为 %1，现为 %2")
              .arg(Xxh64Hex(Xxh64Of("small", 5)), Xxh64Hex(Xxh64Of("smalL", 5))),
          "未记录\textra.jpg"},
         "共 4 个文件：正确 1 个，不一致 1 个，缺失 1 个，未记录 1 个"},
        {"no record",
         [](RecordedExport& out) {
             // Deleting the record folder leaves nothing to check against, which gives exit status
             // 2.
             QDir(out.path(QStringLiteral("ascmhl"))).removeRecursively();
             return out.root;
         },
         2, {}, "没有校验记录"},
        {"not a folder", [](RecordedExport& out) { return out.path(QStringLiteral("2025/DJI_0003.JPG")); }, 2, {},
         "不是文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedExport out;
        const QString folder = c.prepare(out);
        QString printed, said;
        // Both streams write into strings, so standard output and standard error can be compared
        // separately.
        QTextStream output(&printed), errors(&said);
        EXPECT_EQ(RunVerifyCommand(folder, output, errors), c.status) << said.toStdString();
        // SkipEmptyParts drops the empty piece after the last newline; the list is compared in
        // order, so the cases also fix the order of the printed lines.
        EXPECT_EQ(printed.split(u'\n', Qt::SkipEmptyParts), c.lines);
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
    }
}

} // namespace
