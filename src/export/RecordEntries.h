#pragma once
// What one entry of the hash list says of a file, as the record's readers and writers share it.

#include <QDateTime>
#include <QString>

// One file of a generation.
struct HashedFile {
    enum class Action {
        Original, // hashed for the first time
        Verified, // hashed again and equal to what an earlier generation recorded
        Failed,   // hashed again and different
        Known,    // not read this time (its size and time match the record): the earlier hash,
                  // written with its own hash date and without an action
    };
    QString path;       // relative to the root folder, "/" between folders
    qint64 size = 0;
    QDateTime modified; // the file's modification time
    QString xxh64;      // 16 lowercase hex digits
    QDateTime hashDate; // when that hash was taken
    Action action = Action::Original;
    QString source;     // where the file came from, relative to the card (empty: not known)
    // The copy was read back from the disk (not from memory) and was equal to its card file.
    bool readBack = false;
    // The hash is proven to be the file's as the disk holds it: read back from the disk when it
    // was copied, or read again by a check and equal to what was recorded.
    bool Proven() const { return action != Action::Failed && (readBack || action == Action::Verified); }
};

// An entry of the record that is not trusted: its path would leave the export folder, or the
// generation names the path twice with different hashes.
struct RefusedEntry {
    QString path; // as the record holds it
    QString why;  // in Chinese
};

// The namespace of our own element inside a hash's <metadata>: where on the card the file came from.
inline constexpr char kSourceNamespace[] = "urn:orvek-file:export:v1";
