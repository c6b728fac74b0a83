#pragma once
// Reading the files of the hash list (the generations and the chain) within limits. The record
// lies on a drive anyone may have touched: a file of any size, an element of any length or a
// declaration that expands into gigabytes must cost bounded memory and time, and end as a file
// that cannot be read, with the reason.

#include "export/RecordEntries.h"

#include <QList>
#include <QString>
#include <functional>

// The limits, each far above what a real record holds:
// a generation lists every file of one export folder, some 600 bytes each: 256 MiB is over
// 400,000 files;
inline constexpr qint64 kMaxGenerationBytes = qint64(256) << 20;
// the chain names each generation in some 250 bytes: 16 MiB is over 60,000 exports;
inline constexpr qint64 kMaxChainBytes = qint64(16) << 20;
// all generations of one record together, as read by one check or export;
inline constexpr qint64 kMaxRecordBytes = qint64(2) << 30;
// the text of one element (a path is at most 4,096 bytes, a hash 16 characters);
inline constexpr qsizetype kMaxElementChars = 64 * 1024;
// markup that does not end: a tag, a comment or a text without an end within 1 MiB.
inline constexpr qint64 kMaxOpenMarkupBytes = qint64(1) << 20;

// Where the bytes come from: fills into with at most most bytes, gives how many (0 at the end,
// -1 with errno set on an error).
using ByteSource = std::function<qint64(char* into, qint64 most)>;
ByteSource BytesSource(const QByteArray& bytes);
ByteSource FileSource(int fd); // from the start of the open file, whatever its position

// One generation the chain lists.
struct ChainEntry {
    int number = 0;
    QString path; // relative to the ascmhl folder
    QString c4;
};

// The generations a chain lists, by number. False with why set (in Chinese, without the file's
// name) when it cannot be read whole.
bool ReadChainFile(const ByteSource& source, QList<ChainEntry>* entries, QString* why);

// The file entries of one generation, in the order written. Folder hashes are passed over, as
// are entries without an XXH64 (another tool may record only other hashes). An entry whose path
// would leave the export folder, or a path named twice with different hashes, is refused: it
// goes to refused with the reason, never to files. False with why set when the file cannot be
// read whole.
bool ReadGenerationFile(const ByteSource& source, QList<HashedFile>* files, QList<RefusedEntry>* refused, QString* why);

// The c4 id of bytes: "c4" and the base58 of their SHA-512, padded to 90 characters.
QString C4Id(const QByteArray& bytes);
// The same from the SHA-512 of the bytes.
QString C4IdOfDigest(QByteArray sha512);
// The c4 id of everything source gives; false with errno set when a read fails.
bool C4IdOf(const ByteSource& source, QString* c4);
