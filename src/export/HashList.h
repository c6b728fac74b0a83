#pragma once
// The hash list kept beside an export (ASC MHL v2.0): every run adds one generation file to
// OUT/ascmhl/ naming each file it copied, found or checked with its size, modification time and
// XXH64, and the chain file ascmhl/ascmhl_chain.xml lists the generations with the c4 id of each,
// so anyone can check the copies again years later with any tool that reads such lists.

#include "export/RecordEntries.h"
#include "export/RecordFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMultiHash>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

// Something wrong with the record itself, found while reading it.
struct RecordProblem {
    enum class Kind {
        ChainUnreadable,      // the chain file cannot be read: every generation file is read
        GenerationMissing,    // the chain lists a generation that is not there
        GenerationChanged,    // a generation's bytes are not those the chain's c4 id was made of
        GenerationUnreadable, // a generation cannot be read whole
        GenerationUnchained,  // a generation the chain does not list (its writer was killed)
        FolderNotOurs,        // the ascmhl folder is a symbolic link or not a folder: not used
    };
    Kind kind;
    QString file; // the file concerned, relative to the ascmhl folder
    QString text; // in Chinese, with the path
};

// What the generations already in root/ascmhl say: the latest entry of every path.
class HashHistory {
public:
    // Reads every generation the chain lists whose bytes still give the c4 id the chain holds
    // (or, without a chain, every generation file), in order. A root without ascmhl/ has an empty
    // history; a generation that is missing, changed or unreadable is a problem (error gets the
    // problems' texts, in Chinese), and what could be read is kept.
    static HashHistory Load(const QString& root, QString* error = nullptr);

    int generations() const { return generations_; }
    const QList<RecordProblem>& problems() const { return problems_; }
    // The entries not trusted, by path: a later generation's good entry of a path takes it off.
    const QMap<QString, QString>& refused() const { return refused_; }
    // The latest entry of this root-relative path; nothing when no generation names it.
    std::optional<HashedFile> Find(const QString& path) const;
    // The latest entry of this path whose hash was not a failed check: the hash the file should
    // have. After a failed check Find gives the failed entry (with the hash then read), and
    // this one the hash recorded before it; nothing when every entry of the path failed.
    std::optional<HashedFile> Expected(const QString& path) const;
    // The latest entries recorded as copies of this card-relative source, of this size, in path
    // order; an entry whose last check failed is among them, its action says so.
    QList<HashedFile> FromSource(const QString& source, qint64 size) const;
    // Every path's latest entry, in path order.
    QList<HashedFile> files() const;

private:
    void Add(HashedFile entry);
    void Refuse(const RefusedEntry& entry);

    int generations_ = 0;
    QList<RecordProblem> problems_;
    QHash<QString, HashedFile> latest_;
    QHash<QString, HashedFile> expected_; // of a path whose latest entry failed: the one before
    QMultiHash<QString, QString> pathsOfSource_; // source -> paths whose latest entry names it
    QMap<QString, QString> refused_;             // path -> why
};

// Who wrote a generation, and when the run began.
struct GenerationInfo {
    QString process = QStringLiteral("transfer"); // "transfer" for an export, "in-place" for a check
    QDateTime start;                              // the start of the run (written in UTC)
    QString hostName;                             // the machine's name; empty: asked of the system
};

// The folder of the generations and the chain file, and the chain file's name.
inline constexpr char kHashListFolder[] = "ascmhl";
inline constexpr char kChainFileName[] = "ascmhl_chain.xml";

// Writes the next generation of root/ascmhl: "NNNN_<root's folder name>_YYYY-MM-DD_HHMMSSZ.mhl"
// numbered after the last one ever written there, listing files (sorted by path) with the
// content and structure hash of every folder that holds one and of the root, and adds it to the
// chain file with its c4 id. Both files are written whole or not at all, synced, and named
// durably; a generation never replaces a file. Gives the generation's path, or nothing with
// error (in Chinese) set.
std::optional<QString> WriteGeneration(const QString& root, const GenerationInfo& info, const QList<HashedFile>& files,
                                       QString* error);

// What putting a damaged record in order did.
struct RecordRepair {
    // Entries may be missing from the record (a generation or the chain was damaged, lost or
    // changed, or the record's folder was emptied): the copies must be read again to record them.
    bool entriesLost = false;
    QStringList notes; // what was found and done, in Chinese, one line each
    QString error;     // the repair could not be written (in Chinese); nothing else was changed then
};
// Puts root's record in order before an export adds to it: a generation that is missing,
// changed or unreadable leaves the chain (an unreadable one is kept beside under
// "<name>.damaged"), a complete generation the chain does not list joins it, an unreadable chain
// is kept beside and made anew from the generations, and leftovers of a killed write go. Nothing
// is deleted that holds a record. A root without ascmhl/ needs nothing.
RecordRepair RepairRecord(const QString& root);



// The content and structure hash of a folder, from its children: for a file, its name and its
// XXH64; for a folder, its name and its own two hashes.
struct FolderHashes {
    uint64_t content = 0;
    uint64_t structure = 0;
};
struct FolderChild {
    QString name;
    uint64_t content = 0;
    uint64_t structure = 0; // a file's is its content hash
};
FolderHashes HashFolder(const QList<FolderChild>& children);
