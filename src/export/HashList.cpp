#include "export/HashList.h"

#include "core/Helpers.h"
#include "export/DiskIo.h"
#include "export/ExportCopy.h"
#include "export/FileHash.h"
#include "export/InsideFolder.h"
#include "export/RecordFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xxhash.h>

namespace {

const QString kHashListNamespace = QStringLiteral("urn:ASC:MHL:v2.0");
const QString kChainNamespace = QStringLiteral("urn:ASC:MHL:DIRECTORY:v2.0");

QString Folder(const QString& root)
{
    return QDir(root).filePath(QString::fromLatin1(kHashListFolder));
}

// ISO 8601 in UTC to the second, with the offset written out ("+00:00") as other tools write it;
// made by hand, as it is for every file of a generation, thousands at a time.
QString DateText(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d+00:00", date.year(), date.month(), date.day(), clock.hour(),
                             clock.minute(), clock.second());
}

const char* ActionText(HashedFile::Action action)
{
    switch (action) {
    case HashedFile::Action::Original:
        return "original";
    case HashedFile::Action::Verified:
        return "verified";
    case HashedFile::Action::Failed:
        return "failed";
    case HashedFile::Action::Known:
        break;
    }
    return nullptr;
}

// The number of a generation file's name ("0007_…_…Z.mhl"), or 0 for any other name.
int GenerationNumber(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4,})_.*\\.mhl$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The suffix of a damaged record kept beside.
const QString kDamagedSuffix = QStringLiteral(".damaged");

// The highest number any generation in folder ever had, those kept beside as damaged included:
// a number is never given twice.
int LastGenerationNumber(const QDir& folder)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4,})_.*\\.mhl(\\.damaged(-\\d+)?)?$"));
    int last = 0;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        if (const QRegularExpressionMatch match = pattern.match(name); match.hasMatch())
            last = std::max(last, match.captured(1).toInt());
    return last;
}

// The generation files in folder, by number.
QStringList GenerationFiles(const QDir& folder)
{
    QStringList names;
    for (const QString& name : folder.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name))
        if (GenerationNumber(name) > 0)
            names << name;
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return GenerationNumber(a) < GenerationNumber(b); });
    return names;
}

// The files of a generation as a tree of folders, to combine folder hashes from the bottom up
// and to write each folder's hash after its contents.
struct Node {
    const HashedFile* file = nullptr; // set for a file
    std::map<QString, std::unique_ptr<Node>> children; // by name
    FolderHashes hashes; // for a folder, once computed
};

FolderHashes ComputeHashes(Node& folder)
{
    QList<FolderChild> children;
    for (auto& [name, child] : folder.children) {
        if (child->file) {
            const uint64_t hash = *Xxh64FromHex(child->file->xxh64);
            children.append({name, hash, hash});
        } else {
            child->hashes = ComputeHashes(*child);
            children.append({name, child->hashes.content, child->hashes.structure});
        }
    }
    return HashFolder(children);
}

void WriteHashElement(QXmlStreamWriter& xml, uint64_t value, const QString& hashDate)
{
    xml.writeStartElement(QStringLiteral("xxh64"));
    xml.writeAttribute(QStringLiteral("hashdate"), hashDate);
    xml.writeCharacters(Xxh64Hex(value));
    xml.writeEndElement();
}

void WriteContentAndStructure(QXmlStreamWriter& xml, const FolderHashes& hashes, const QString& hashDate)
{
    xml.writeStartElement(QStringLiteral("content"));
    WriteHashElement(xml, hashes.content, hashDate);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("structure"));
    WriteHashElement(xml, hashes.structure, hashDate);
    xml.writeEndElement();
}

void WriteFile(QXmlStreamWriter& xml, const HashedFile& file)
{
    xml.writeStartElement(QStringLiteral("hash"));
    xml.writeStartElement(QStringLiteral("path"));
    xml.writeAttribute(QStringLiteral("size"), QString::number(file.size));
    if (file.modified.isValid())
        xml.writeAttribute(QStringLiteral("lastmodificationdate"), DateText(file.modified));
    xml.writeCharacters(file.path);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("xxh64"));
    if (const char* action = ActionText(file.action))
        xml.writeAttribute(QStringLiteral("action"), QString::fromLatin1(action));
    if (file.hashDate.isValid())
        xml.writeAttribute(QStringLiteral("hashdate"), DateText(file.hashDate));
    xml.writeCharacters(file.xxh64.toLower());
    xml.writeEndElement();
    if (!file.source.isEmpty()) {
        // Any element of another namespace may stand in <metadata>.
        xml.writeStartElement(QStringLiteral("metadata"));
        xml.writeStartElement(QStringLiteral("source"));
        xml.writeDefaultNamespace(QString::fromLatin1(kSourceNamespace));
        if (file.readBack)
            xml.writeAttribute(QStringLiteral("readback"), QStringLiteral("disk"));
        xml.writeCharacters(file.source);
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// The folder's contents, each subfolder's hash after its own contents.
void WriteFolder(QXmlStreamWriter& xml, const Node& folder, const QString& prefix, const QString& root,
                 const QString& hashDate)
{
    for (const auto& [name, child] : folder.children) {
        if (child->file) {
            WriteFile(xml, *child->file);
            continue;
        }
        const QString path = prefix + name;
        WriteFolder(xml, *child, path + QLatin1Char('/'), root, hashDate);
        xml.writeStartElement(QStringLiteral("directoryhash"));
        xml.writeStartElement(QStringLiteral("path"));
        const QFileInfo info(QDir(root).filePath(path));
        if (info.isDir())
            xml.writeAttribute(QStringLiteral("lastmodificationdate"), DateText(info.lastModified()));
        xml.writeCharacters(path);
        xml.writeEndElement();
        WriteContentAndStructure(xml, child->hashes, hashDate);
        xml.writeEndElement();
    }
}

QByteArray GenerationXml(const QString& root, const GenerationInfo& info, const QList<HashedFile>& files)
{
    Node top;
    for (const HashedFile& file : files) {
        Node* node = &top;
        const QStringList parts = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            std::unique_ptr<Node>& child = node->children[part];
            if (!child)
                child = std::make_unique<Node>();
            node = child.get();
        }
        node->children.clear(); // a path named twice: the later entry is the one written
        node->file = &file;
    }
    // The folder hashes cover the files this generation lists, not whatever else the folders
    // hold: an export records only the files it handled, and a check only those it re-read.
    const FolderHashes rootHashes = ComputeHashes(top);
    const QString now = DateText(QDateTime::currentDateTimeUtc());

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("hashlist"));
    xml.writeDefaultNamespace(kHashListNamespace);
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));

    xml.writeStartElement(QStringLiteral("creatorinfo"));
    xml.writeTextElement(QStringLiteral("creationdate"), now);
    xml.writeTextElement(QStringLiteral("hostname"),
                         info.hostName.isEmpty() ? QSysInfo::machineHostName() : info.hostName);
    xml.writeStartElement(QStringLiteral("tool"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral(ORVEK_VERSION_TEXT));
    xml.writeCharacters(QStringLiteral("ORVEK-FILE"));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("processinfo"));
    xml.writeTextElement(QStringLiteral("process"), info.process);
    xml.writeStartElement(QStringLiteral("roothash"));
    WriteContentAndStructure(xml, rootHashes, now);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("ignore"));
    xml.writeTextElement(QStringLiteral("pattern"), QStringLiteral("ascmhl"));
    xml.writeTextElement(QStringLiteral("pattern"), QStringLiteral("ascmhl/"));
    xml.writeEndElement();
    xml.writeEndElement();

    if (!top.children.empty()) { // <hashes> may not be empty
        xml.writeStartElement(QStringLiteral("hashes"));
        WriteFolder(xml, top, QString(), root, now);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    bytes.append('\n');
    return bytes;
}

QByteArray ChainXml(const QList<ChainEntry>& entries)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ascmhldirectory"));
    xml.writeDefaultNamespace(kChainNamespace);
    for (const ChainEntry& entry : entries) {
        xml.writeStartElement(QStringLiteral("hashlist"));
        xml.writeAttribute(QStringLiteral("sequencenr"), QString::number(entry.number));
        xml.writeTextElement(QStringLiteral("path"), entry.path);
        xml.writeTextElement(QStringLiteral("c4"), entry.c4);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    bytes.append('\n');
    return bytes;
}

// Writes bytes under path durably: into a hidden file beside it, synced, then named (never over a
// file unless replace is set, as the chain is) and the folder synced, every error checked. On
// failure nothing is left under path that was not there before, and error says why.
bool SaveDurably(const QString& path, const QByteArray& bytes, bool replace, QString* error)
{
    const QByteArray hidden = NativePath(HiddenCopyPath(path));
    const QByteArray target = NativePath(path);
    const auto fail = [&](int code) {
        RemoveHidden(hidden);
        if (error)
            *error = QStringLiteral("无法写入校验记录 %1：%2").arg(path, SystemErrorText(code));
        return false;
    };
    Fd file(open(hidden.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    if (file.fd < 0 && errno == EEXIST && RemoveHidden(hidden)) // left by a run that died
        file.fd = open(hidden.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (file.fd < 0)
        return fail(errno);
    if (!WriteFull(file.fd, bytes.constData(), bytes.size()) || fsync(file.fd) != 0)
        return fail(errno);
    if (const int closed = file.Close(); closed != 0)
        return fail(closed);
    const int named = replace ? (rename(hidden.constData(), target.constData()) == 0 ? 0 : errno) : ClaimName(hidden, target);
    if (named != 0)
        return fail(named);
    if (const int synced = SyncFolder(QFileInfo(path).path(), path); synced != 0) {
        if (error)
            *error = QStringLiteral("校验记录 %1 没有写入磁盘：%2").arg(path, SystemErrorText(synced));
        return false;
    }
    return true;
}

} // namespace

FolderHashes HashFolder(const QList<FolderChild>& children)
{
    // Content: the children's hashes, sorted as bytes. Structure: per child, the hash of its
    // name followed by its structure hash, those hashes sorted as bytes; so renaming a file
    // changes the structure and not the content.
    QList<QByteArray> contents;
    QList<QByteArray> structures;
    for (const FolderChild& child : children) {
        contents.append(Xxh64Bytes(child.content));
        const QByteArray named = child.name.toUtf8() + Xxh64Bytes(child.structure);
        structures.append(Xxh64Bytes(Xxh64Of(named.constData(), size_t(named.size()))));
    }
    std::sort(contents.begin(), contents.end());
    std::sort(structures.begin(), structures.end());
    const QByteArray content = contents.join();
    const QByteArray structure = structures.join();
    return {Xxh64Of(content.constData(), size_t(content.size())),
            Xxh64Of(structure.constData(), size_t(structure.size()))};
}

void HashHistory::Add(HashedFile entry)
{
    const auto earlier = latest_.constFind(entry.path);
    // A later check (ours, or another tool's without our metadata) keeps where the file came from.
    if (entry.source.isEmpty() && entry.action != HashedFile::Action::Original && earlier != latest_.cend())
        entry.source = earlier->source;
    refused_.remove(entry.path);
    // The hash a file should have is its latest entry's, unless that one failed: only then is
    // the one before kept apart (most records hold hundreds of thousands of entries).
    if (entry.action != HashedFile::Action::Failed)
        expected_.remove(entry.path);
    else if (earlier != latest_.cend() && earlier->action != HashedFile::Action::Failed)
        expected_.insert(entry.path, *earlier);
    latest_.insert(entry.path, std::move(entry));
}

void HashHistory::Refuse(const RefusedEntry& entry)
{
    latest_.remove(entry.path);
    expected_.remove(entry.path);
    refused_.insert(entry.path, entry.why);
}

namespace {

// What stands at root/ascmhl: nothing, a folder of its own, or something the record must not be
// read from or written into (a link that may lead anywhere, a file).
enum class RecordFolder { None, Ours, NotOurs };
RecordFolder RecordFolderOf(const QString& root, QString* why)
{
    const InsideFile found = InsideFolder(root).StatFolder(QString::fromLatin1(kHashListFolder));
    if (found.error == ENOENT)
        return RecordFolder::None;
    if (found.ok())
        return RecordFolder::Ours;
    const QString reason = !found.refused.isEmpty() ? found.refused
                           : found.error == ENOTDIR ? QStringLiteral("不是文件夹")
                                                    : SystemErrorText(found.error);
    *why = QStringLiteral("校验记录文件夹 %1 不能使用（%2），不从中读取，也不写入").arg(Folder(root), reason);
    return RecordFolder::NotOurs;
}

// One generation file as it was found.
struct FoundGeneration {
    QString name; // relative to the ascmhl folder
    int number = 0;
    QString c4;   // of its bytes
};

// What the ascmhl folder holds: the generations that can be trusted, in order (those the chain
// lists with their c4 ids, or every readable one where there is no chain), the complete ones the
// chain does not list, and what is wrong.
struct RecordSurvey {
    bool hasChain = false;
    QList<FoundGeneration> chained;
    QList<FoundGeneration> unchained;
    QList<RecordProblem> problems;
};

// The entries of a trusted generation, in order.
using EntriesOf = std::function<void(QList<HashedFile>&& files, QList<RefusedEntry>&& refused)>;

// Surveys the record folder at folderPath, every file opened inside it through no link and read
// within the limits. take, when given, gets the entries of each trusted generation as it is read
// (a repair needs only to know which generations are whole: one whose c4 id is the chain's is
// what was written, and is not parsed).
RecordSurvey SurveyRecord(const QString& folderPath, const EntriesOf& take = {})
{
    RecordSurvey survey;
    const QDir folder(folderPath);
    const InsideFolder record(folderPath);
    qint64 recordBytes = 0;
    const auto problem = [&](RecordProblem::Kind kind, const QString& file, const QString& text) {
        survey.problems.append({kind, file, text});
    };
    // Reads a generation; chainC4 (when given) is the id the chain holds of it; deliver: its
    // entries go to take when it is whole.
    const auto read = [&](const QString& name, FoundGeneration& found, const QString& chainC4, bool deliver) {
        const QString path = folder.filePath(name);
        const auto unreadable = [&](const QString& why) {
            problem(RecordProblem::Kind::GenerationUnreadable, name, QStringLiteral("无法读取校验记录 %1：%2").arg(path, why));
            return false;
        };
        const InsideFile file = record.Open(name);
        if (!file.ok())
            return unreadable(file.refused.isEmpty() ? SystemErrorText(file.error) : file.refused);
        if (file.info.st_size > kMaxGenerationBytes)
            return unreadable(QStringLiteral("有 %1 MiB，超过一代校验记录的上限 %2 MiB")
                                  .arg(file.info.st_size >> 20)
                                  .arg(kMaxGenerationBytes >> 20));
        recordBytes += file.info.st_size;
        if (recordBytes > kMaxRecordBytes)
            return unreadable(QStringLiteral("校验记录合计超过 %1 GiB，其余的不再读取").arg(kMaxRecordBytes >> 30));
        found.name = name;
        found.number = GenerationNumber(name);
        if (!C4IdOf(FileSource(file.fd.fd), &found.c4))
            return unreadable(SystemErrorText(errno));
        const bool asWritten = !chainC4.isEmpty() && found.c4 == chainC4;
        if ((take || !asWritten) && (chainC4.isEmpty() || asWritten)) {
            QList<HashedFile> files;
            QList<RefusedEntry> refused;
            QString why;
            if (!ReadGenerationFile(FileSource(file.fd.fd), &files, &refused, &why))
                return unreadable(why);
            if (deliver && take)
                take(std::move(files), std::move(refused));
        }
        return true;
    };

    const QString chainName = QString::fromLatin1(kChainFileName);
    QList<ChainEntry> chain;
    const InsideFile chainFile = record.Open(chainName);
    survey.hasChain = chainFile.error != ENOENT;
    if (survey.hasChain) {
        QString why = chainFile.refused.isEmpty() ? SystemErrorText(chainFile.error) : chainFile.refused;
        if (!chainFile.ok() || !ReadChainFile(FileSource(chainFile.fd.fd), &chain, &why)) {
            problem(RecordProblem::Kind::ChainUnreadable, chainName,
                    QStringLiteral("无法读取校验记录 %1：%2").arg(folder.filePath(chainName), why));
            survey.hasChain = false;
        }
    }
    QSet<QString> listed;
    if (survey.hasChain) {
        for (const ChainEntry& entry : std::as_const(chain)) {
            listed.insert(entry.path);
            if (!WhyPathLeavesFolder(entry.path).isEmpty() || entry.path.contains(u'/')) {
                problem(RecordProblem::Kind::GenerationMissing, entry.path,
                        QStringLiteral("记录链中的 %1 不在校验记录文件夹内，不读取").arg(entry.path));
                continue;
            }
            if (record.Stat(entry.path).error == ENOENT) {
                problem(RecordProblem::Kind::GenerationMissing, entry.path,
                        QStringLiteral("缺少校验记录 %1（记录链中有它）").arg(folder.filePath(entry.path)));
                continue;
            }
            FoundGeneration found;
            if (!read(entry.path, found, entry.c4, true))
                continue;
            if (found.c4 != entry.c4) {
                problem(RecordProblem::Kind::GenerationChanged, entry.path,
                        QStringLiteral("校验记录 %1 写入后被改动过（c4 与记录链不符）").arg(folder.filePath(entry.path)));
                continue;
            }
            survey.chained.append(found);
        }
    }
    for (const QString& name : GenerationFiles(folder)) {
        if (listed.contains(name))
            continue;
        FoundGeneration found;
        if (!read(name, found, QString(), !survey.hasChain))
            continue;
        if (survey.hasChain) {
            problem(RecordProblem::Kind::GenerationUnchained, name,
                    QStringLiteral("校验记录 %1 不在记录链中（写入它的导出被中断）").arg(folder.filePath(name)));
            survey.unchained.append(found);
        } else {
            survey.chained.append(found);
        }
    }
    return survey;
}

QString ProblemTexts(const QList<RecordProblem>& problems)
{
    QStringList texts;
    for (const RecordProblem& problem : problems)
        texts << problem.text;
    return texts.join(u'\n');
}

// Keeps what is at path beside under "<name>.damaged" (or "-k" after it when taken), never
// over anything. Gives the note's end, or nothing with error set.
QString KeepBeside(const QString& path, QString* error)
{
    for (int k = 0;; ++k) {
        const QString beside = path + kDamagedSuffix + (k == 0 ? QString() : QStringLiteral("-%1").arg(k));
        const int failed = ClaimName(NativePath(path), NativePath(beside));
        if (failed == 0)
            return QStringLiteral("，已改名为 %1").arg(QFileInfo(beside).fileName());
        if (failed != EEXIST) {
            *error = QStringLiteral("无法把损坏的校验记录 %1 改名：%2").arg(path, SystemErrorText(failed));
            return QString();
        }
    }
}

} // namespace

HashHistory HashHistory::Load(const QString& root, QString* error)
{
    HashHistory history;
    QString why;
    switch (RecordFolderOf(root, &why)) {
    case RecordFolder::None:
        break;
    case RecordFolder::NotOurs:
        history.problems_.append({RecordProblem::Kind::FolderNotOurs, QString::fromLatin1(kHashListFolder), why});
        break;
    case RecordFolder::Ours: {
        const RecordSurvey survey = SurveyRecord(Folder(root), [&](QList<HashedFile>&& files, QList<RefusedEntry>&& refused) {
            for (HashedFile& file : files)
                history.Add(std::move(file));
            for (const RefusedEntry& entry : std::as_const(refused))
                history.Refuse(entry);
            ++history.generations_;
        });
        history.problems_ = survey.problems;
        for (auto it = history.latest_.cbegin(); it != history.latest_.cend(); ++it)
            if (!it->source.isEmpty())
                history.pathsOfSource_.insert(it->source, it.key());
        break;
    }
    }
    if (error)
        *error = ProblemTexts(history.problems_);
    return history;
}

std::optional<HashedFile> HashHistory::Find(const QString& path) const
{
    const auto it = latest_.constFind(path);
    return it == latest_.cend() ? std::nullopt : std::optional<HashedFile>(*it);
}

std::optional<HashedFile> HashHistory::Expected(const QString& path) const
{
    if (const auto it = expected_.constFind(path); it != expected_.cend())
        return *it;
    const auto latest = latest_.constFind(path);
    if (latest == latest_.cend() || latest->action == HashedFile::Action::Failed)
        return std::nullopt;
    return *latest;
}

QList<HashedFile> HashHistory::FromSource(const QString& source, qint64 size) const
{
    QList<HashedFile> found;
    for (auto it = pathsOfSource_.constFind(source); it != pathsOfSource_.cend() && it.key() == source; ++it) {
        const HashedFile& file = latest_[it.value()];
        if (file.size == size)
            found.append(file);
    }
    std::sort(found.begin(), found.end(), [](const HashedFile& a, const HashedFile& b) { return a.path < b.path; });
    return found;
}

QList<HashedFile> HashHistory::files() const
{
    QList<HashedFile> all = latest_.values();
    std::sort(all.begin(), all.end(), [](const HashedFile& a, const HashedFile& b) { return a.path < b.path; });
    return all;
}


std::optional<QString> WriteGeneration(const QString& root, const GenerationInfo& info, const QList<HashedFile>& files,
                                       QString* error)
{
    QString problem;
    const auto fail = [&](const QString& what) {
        if (error)
            *error = what;
        return std::nullopt;
    };
    for (const HashedFile& file : files)
        if (!Xxh64FromHex(file.xxh64) || !WhyPathLeavesFolder(file.path).isEmpty())
            return fail(QStringLiteral("无法写入校验记录：%1 的校验值“%2”或路径无效").arg(file.path, file.xxh64));

    // The record is written only into a folder of its own inside root, never through a link.
    const QDir folder(Folder(root));
    switch (RecordFolderOf(root, &problem)) {
    case RecordFolder::NotOurs:
        return fail(QStringLiteral("无法写入校验记录：") + problem);
    case RecordFolder::None:
        QDir().mkpath(root); // the folder the user chose, made as a user expects
        if (mkdir(NativePath(folder.path()).constData(), 0777) != 0 && errno != EEXIST)
            return fail(QStringLiteral("无法写入校验记录 %1：无法创建文件夹：%2").arg(folder.path(), SystemErrorText(errno)));
        if (RecordFolderOf(root, &problem) != RecordFolder::Ours)
            return fail(QStringLiteral("无法写入校验记录：") + problem);
        if (const int synced = SyncFolder(root); synced != 0)
            return fail(QStringLiteral("校验记录的文件夹 %1 没有写入磁盘：%2").arg(folder.path(), SystemErrorText(synced)));
        break;
    case RecordFolder::Ours:
        break;
    }

    // The generations so far: from the chain, or when there is none yet (the folder came from
    // a tool that keeps none), from the generation files themselves.
    const InsideFolder record(folder.path());
    const QString chainPath = folder.filePath(QString::fromLatin1(kChainFileName));
    const auto unreadable = [&](const QString& path, const InsideFile& file) {
        return fail(QStringLiteral("无法读取校验记录 %1：%2")
                        .arg(path, file.refused.isEmpty() ? SystemErrorText(file.error ? file.error : errno) : file.refused));
    };
    QList<ChainEntry> chain;
    if (const InsideFile chainFile = record.Open(QString::fromLatin1(kChainFileName)); chainFile.error != ENOENT) {
        // A chain that cannot be read is not replaced: that would drop the generations it lists.
        if (!chainFile.ok())
            return unreadable(chainPath, chainFile);
        if (!ReadChainFile(FileSource(chainFile.fd.fd), &chain, &problem))
            return fail(QStringLiteral("无法读取校验记录 %1：%2").arg(chainPath, problem));
    } else {
        for (const QString& name : GenerationFiles(folder)) {
            const InsideFile generation = record.Open(name);
            QString c4;
            if (!generation.ok() || !C4IdOf(FileSource(generation.fd.fd), &c4))
                return unreadable(folder.filePath(name), generation);
            chain.append({GenerationNumber(name), name, c4});
        }
    }
    int last = LastGenerationNumber(folder);
    for (const ChainEntry& entry : std::as_const(chain))
        last = std::max(last, entry.number);

    QList<HashedFile> sorted = files;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HashedFile& a, const HashedFile& b) { return a.path < b.path; });
    const QDateTime start = info.start.isValid() ? info.start : QDateTime::currentDateTimeUtc();
    const QString rootName = QFileInfo(QDir(root).absolutePath()).fileName();
    const QString name = QStringLiteral("%1_%2_%3Z.mhl")
                             .arg(last + 1, 4, 10, QLatin1Char('0'))
                             .arg(rootName, start.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    const QString path = folder.filePath(name);
    const QByteArray generation = GenerationXml(root, info, sorted);
    if (!SaveDurably(path, generation, false, &problem))
        return fail(problem);
    chain.append({last + 1, name, C4Id(generation)});
    if (!SaveDurably(chainPath, ChainXml(chain), true, &problem)) {
        // Told that nothing was written, the caller finds nothing written: the generation goes,
        // and the next one takes a new number.
        QFile::remove(path);
        return fail(problem);
    }
    return path;
}

RecordRepair RepairRecord(const QString& root)
{
    RecordRepair repair;
    QString why;
    switch (RecordFolderOf(root, &why)) {
    case RecordFolder::None:
        return repair;
    case RecordFolder::NotOurs:
        // A link or a file where the record goes is moved aside as it is (a link is renamed, never
        // followed); the record starts anew in a folder of its own.
        repair.notes << why + KeepBeside(Folder(root), &repair.error);
        repair.entriesLost = true;
        return repair;
    case RecordFolder::Ours:
        break;
    }
    const QDir folder(Folder(root));
    RemoveLeftoverCopies(folder.path()); // a generation or chain whose writing was cut short
    const RecordSurvey survey = SurveyRecord(folder.path());
    if (survey.problems.isEmpty() && !survey.chained.isEmpty())
        return repair;

    // What cannot be trusted is kept beside, never deleted: it may be all there is of an old record.
    for (const RecordProblem& problem : survey.problems) {
        QString note = problem.text;
        switch (problem.kind) {
        case RecordProblem::Kind::ChainUnreadable:
        case RecordProblem::Kind::GenerationUnreadable:
        case RecordProblem::Kind::GenerationChanged:
            note += KeepBeside(folder.filePath(problem.file), &repair.error);
            repair.entriesLost = true;
            break;
        case RecordProblem::Kind::GenerationMissing:
        case RecordProblem::Kind::FolderNotOurs:
            repair.entriesLost = true;
            break;
        case RecordProblem::Kind::GenerationUnchained:
            note += QStringLiteral("，已加入记录链");
            break;
        }
        repair.notes << note;
        if (!repair.error.isEmpty())
            return repair;
    }
    // A record folder with nothing trustworthy in it: whatever was recorded is lost.
    if (survey.chained.isEmpty() && survey.unchained.isEmpty())
        repair.entriesLost = true;

    QList<FoundGeneration> kept = survey.chained + survey.unchained;
    std::stable_sort(kept.begin(), kept.end(), [](const FoundGeneration& a, const FoundGeneration& b) { return a.number < b.number; });
    QList<ChainEntry> chain;
    for (const FoundGeneration& generation : std::as_const(kept))
        chain.append({generation.number, generation.name, generation.c4});
    const QString chainPath = folder.filePath(QString::fromLatin1(kChainFileName));
    if (!chain.isEmpty() || InsideFolder(folder.path()).Stat(QString::fromLatin1(kChainFileName)).error != ENOENT) {
        QString error;
        if (!SaveDurably(chainPath, ChainXml(chain), true, &error))
            repair.error = error;
    }
    return repair;
}
