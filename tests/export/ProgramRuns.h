#pragma once
// The program as a user runs it from the command line, on a card made in a temporary folder: the
// card, the program in a folder of its own with its settings, a run's output, and the tree of
// files a run leaves.
#include "JpegFixtures.h"
#include "FlightLogFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <memory>

const QDateTime kShot(QDate(2017, 5, 3), QTime(14, 22, 10));

inline ExifFields ShotAt(const QDateTime& when)
{
    ExifFields fields;
    fields.digitized = when;
    return fields;
}

// Bytes that differ from any other call's (a different seed), so that a copy put under the
// wrong name cannot pass for the right one.
inline QByteArray NoiseBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Where the export puts a photo ("I-") or a video ("V-") shot at when, with the settings below:
// the folder rule "日期/城市", the city of the default place.
inline QString TargetOf(const char* prefix, const QDateTime& when, const QString& extension)
{
    return when.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("/遂宁市/") + QLatin1String(prefix)
        + when.toString(QStringLiteral("yyyyMMddhhmmss")) + extension;
}

// A card as the drone leaves it, on the ordinary disk: a video larger than a couple of copy
// blocks with its flight log beside it, a photo with its RAW twin, and two more photos. No file
// has a position, so every folder takes the default place of the settings.
struct Card {
    TempFolder folder;
    QString root; // the card's folder: the temporary folder, or a folder in it
    // Card file (relative) -> where the export puts it (relative to OUT) with the settings
    // below: the folder rule "日期/城市", the city of the default place.
    QMap<QString, QString> targets;

    // The drone's card, in the temporary folder itself or in its folder named under.
    explicit Card(const QString& under = {})
        : Card(Empty{}, under)
    {
        // The video's file time says otherwise than its log: the log's date names it.
        AddVideo("DCIM/100MEDIA/DJI_0001.MP4", NoiseBytes(4500000, 1), QDateTime(QDate(2017, 5, 3), QTime(14, 30, 0)));
        QFile video(file("DCIM/100MEDIA/DJI_0001.MP4"));
        EXPECT_TRUE(video.open(QIODevice::ReadWrite)
                    && video.setFileTime(QDateTime(QDate(2017, 5, 3), QTime(22, 30, 0)), QFileDevice::FileModificationTime));
        Add("DCIM/100MEDIA/DJI_0002.JPG", PhotoBytes(ShotAt(kShot)), "2017-05-03/遂宁市/I-20170503142210.JPG");
        Add("DCIM/100MEDIA/DJI_0002.DNG", NoiseBytes(300000, 2), "2017-05-03/遂宁市/I-20170503142210.DNG");
        Add("DCIM/100MEDIA/DJI_0003.JPG", PhotoBytes(ShotAt(kShot.addSecs(5))), "2017-05-03/遂宁市/I-20170503142215.JPG");
        Add("DCIM/101MEDIA/DJI_0004.JPG", PhotoBytes(ShotAt(kShot.addDays(1))), "2017-05-04/遂宁市/I-20170504142210.JPG");
    }
    // A card with no file yet.
    struct Empty {};
    explicit Card(Empty, const QString& under = {})
        : root(folder.dir.path() + (under.isEmpty() ? QString() : u'/' + under))
    {
        EXPECT_TRUE(QDir().mkpath(root));
    }

    void Add(const QString& relative, const QByteArray& bytes, const QString& target)
    {
        EXPECT_TRUE(WriteBytes(file(relative), bytes)) << relative.toStdString();
        targets.insert(relative, target);
    }
    void AddPhoto(const QString& relative, const QDateTime& shot)
    {
        Add(relative, PhotoBytes(ShotAt(shot)), TargetOf("I-", shot, QStringLiteral(".JPG")));
    }
    // A video with its flight log beside it: its name comes from the log's date, the drone's
    // clock; the log has no fix, so no position.
    void AddVideo(const QString& relative, const QByteArray& bytes, const QDateTime& start)
    {
        SixLineShape unfixed;
        unfixed.unfixedFrom = 0;
        unfixed.unfixedTo = unfixed.seconds;
        unfixed.start = start;
        Add(relative, bytes, TargetOf("V-", start, QStringLiteral(".MP4")));
        Add(relative.left(relative.size() - 4) + QStringLiteral(".SRT"), SixLineLog(unfixed).toUtf8(),
            TargetOf("V-", start, QStringLiteral(".SRT")));
    }

    QString path() const { return root; }
    QString file(const QString& relative) const { return root + u'/' + relative; }
};

struct ProgramRun {
    int exitCode = -1;
    QStringList lines; // standard output: one line per listed file
    QString errors;    // standard error: the summary and any complaints
    std::string Printed() const { return (lines.join('\n') + '\n' + errors).toStdString(); }
};

// The program, copied into a folder of its own with the settings beside it, so that neither the
// build's nor the user's settings take part. Run as this process's user, or through runAs (a
// command that runs the rest as another user); that user may then write in the program's
// folder, since the program keeps its settings beside itself only where it may write.
class Program {
public:
    explicit Program(const QString& settings, const QStringList& runAs = {})
        : runAs_(runAs)
    {
        EXPECT_TRUE(QFile::copy(QStringLiteral(ORVEK_PROGRAM), folder_.file("orvek-file")));
        WriteTextFile(folder_.file("Config.dyi"), settings);
        if (!runAs.isEmpty()) {
            EXPECT_TRUE(QFile::setPermissions(folder_.dir.path(), QFile::permissions(folder_.dir.path()) | QFileDevice::ReadOther
                                                                       | QFileDevice::WriteOther | QFileDevice::ExeOther));
        }
    }

    ProgramRun Export(const QString& card, const QString& out) const { return Run({"--export", card, out, "--offline"}); }
    ProgramRun Verify(const QString& out) const { return Run({"--verify", out}); }

    ProgramRun Run(const QStringList& arguments) const { return Finish(*Start(arguments)); }

    // Starts the program and returns at once, for runs side by side.
    std::unique_ptr<QProcess> Start(const QStringList& arguments) const
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
        program->setProcessEnvironment(environment);
        const QString binary = folder_.file("orvek-file");
        if (runAs_.isEmpty())
            program->start(binary, arguments);
        else
            program->start(runAs_.front(), runAs_.mid(1) + QStringList{binary} + arguments);
        return program;
    }

    static ProgramRun Finish(QProcess& program)
    {
        ProgramRun run;
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished();
            run.errors = QStringLiteral("the program did not finish");
            return run;
        }
        run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        run.lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        run.errors = QString::fromUtf8(program.readAllStandardError());
        return run;
    }

private:
    TempFolder folder_;
    QStringList runAs_;
};

const QString kSettings = QStringLiteral("[CityText]\nCityText=日期/城市\n[MorenCity]\nMorenCity=遂宁市/船山区/灵泉街道\n");

// Everything below a folder, relative to it: files with their bytes and modification times,
// folders (hidden ones too) with nothing. What the export keeps of its own (ascmhl/) is left out
// unless asked for.
struct TreeEntry {
    QByteArray bytes;
    QDateTime modified;
    bool operator==(const TreeEntry&) const = default;
};
inline QMap<QString, TreeEntry> Tree(const QString& root, bool withRecord = false)
{
    QMap<QString, TreeEntry> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (!withRecord && (relative == QStringLiteral("ascmhl") || relative.startsWith(QStringLiteral("ascmhl/"))))
            continue;
        const QFileInfo info = it.fileInfo();
        tree.insert(relative, info.isDir() ? TreeEntry{} : TreeEntry{ReadAll(path), info.lastModified()});
    }
    return tree;
}

// The folders a set of files needs, each level on its own: "a/b/c.JPG" needs "a" and "a/b".
inline QStringList FoldersOf(const QStringList& files)
{
    QStringList folders;
    for (const QString& file : files)
        for (qsizetype slash = file.indexOf(u'/'); slash >= 0; slash = file.indexOf(u'/', slash + 1))
            folders << file.left(slash);
    folders.removeDuplicates();
    return folders;
}

// Checks that OUT holds exactly the copies named in expected (copy -> card file), each byte for
// byte its card file, and the files others that were there before, and nothing else: no partial
// copy, hidden or not.
inline void ExpectExactly(const QString& out, const Card& card, const QMap<QString, QString>& expected,
                   const QStringList& others = {})
{
    const QMap<QString, TreeEntry> tree = Tree(out);
    QStringList wanted = expected.keys() + others;
    wanted += FoldersOf(wanted);
    wanted.sort();
    EXPECT_EQ(tree.keys(), wanted) << "the copies and their folders, and nothing else";
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!tree.contains(it.key()))
            continue;
        const QByteArray source = ReadAll(card.file(it.value()));
        EXPECT_TRUE(tree[it.key()].bytes == source)
            << it.key().toStdString() << " is not byte for byte " << it.value().toStdString() << " ("
            << tree[it.key()].bytes.size() << " bytes, " << source.size() << " on the card)";
    }
}

inline QMap<QString, QString> CopiesOf(const Card& card)
{
    QMap<QString, QString> copies;
    for (auto it = card.targets.begin(); it != card.targets.end(); ++it)
        copies.insert(it.value(), it.key());
    return copies;
}
