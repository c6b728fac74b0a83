/*
 * Turns the hash list's XML files into entries through one bounded reader. ReadXml feeds a
 * QXmlStreamReader piece by piece from a ByteSource and reports each element's start, and its end
 * with its text, to an XmlHandler. ReadChainFile and ReadGenerationFile each fill a handler with
 * lambdas that build the current entry in their own locals. A ByteSource keeps its own read
 * position, so each one is read once from its start. The c4 functions hash a whole source with
 * SHA-512 and spell the digest in base58.
 */
#include "export/RecordFiles.h"

#include "export/InsideFolder.h"

#include <QCryptographicHash>
#include <QHash>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Pieces the files are read in.
constexpr qint64 kPieceBytes = 256 * 1024;

// Gives an invalid QDateTime when neither path can read the text, as for the empty text of a
// missing attribute.
QDateTime DateFromText(QStringView text)
{
    // Parses the digits in [at, at + digits) as a decimal number. Any non-digit gives -1, which
    // makes the QDate or QTime below invalid and so hands the text to Qt's parser. It is called
    // only after utcForm has fixed the length at 20 or 25.
    const auto number = [&](qsizetype at, qsizetype digits) {
        int value = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            if (!text[i].isDigit())
                return -1;
            value = value * 10 + text[i].digitValue();
        }
        return value;
    };
    // The form this program writes ("2020-01-16T09:15:00+00:00") is read by hand, thousands at a
    // time; anything else by Qt.
    const bool utcForm = (text.size() == 25 && text.sliced(19) == u"+00:00") || (text.size() == 20 && text[19] == u'Z');
    // Example: "2020-01-16T09:15:00+00:00" has 25 characters, "+00:00" from index 19 and
    // separators at 4, 7, 10, 13 and 16, so number() reads 2020, 01, 16, 09, 15 and 00.
    if (utcForm && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' && text[13] == u':' && text[16] == u':') {
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime clock(number(11, 2), number(14, 2), number(17, 2));
        if (date.isValid() && clock.isValid())
            return QDateTime(date, clock, Qt::UTC);
    }
    return QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
}

// Any other word, including the empty text of a missing attribute, also counts as Known.
HashedFile::Action ActionFromText(QStringView text)
{
    if (text == u"original")
        return HashedFile::Action::Original;
    if (text == u"verified")
        return HashedFile::Action::Verified;
    if (text == u"failed")
        return HashedFile::Action::Failed;
    return HashedFile::Action::Known; // no action: a hash carried over from an earlier run
}

// What the bounded reader tells of each element: its start with the attributes, and its end with
// the text it held since its start or its last child's end.
struct XmlHandler {
    std::function<void(QStringView name, QStringView namespaceUri, const QXmlStreamAttributes& attributes)> start;
    std::function<void(QStringView name, const QString& text)> end;
};

// Reads the XML that source gives, a piece at a time, so that no more than a piece and the
// element being read are ever held: an element whose text passes kMaxElementChars, markup that
// does not end within kMaxOpenMarkupBytes, a document type declaration (whose entities could
// expand without end) or more than limit bytes make the file unreadable.
bool ReadXml(const ByteSource& source, qint64 limit, const XmlHandler& handler, QString* why)
{
    // The reader only ever gets data through addData. Running out of bytes therefore shows as
    // PrematureEndOfDocumentError, and the outer loop answers each such pause with another piece.
    QXmlStreamReader reader;
    std::vector<char> piece(kPieceBytes);
    qint64 given = 0;
    qint64 sinceToken = 0; // bytes given since the reader last completed something
    int depth = 0;
    bool rootEnded = false;
    bool atEnd = false;
    // The text of the element being read. It is cleared at every start and end tag, so an end
    // handler sees only the characters after its last child closed.
    QString text;
    for (;;) {
        for (;;) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (reader.hasError())
                break;
            if (token == QXmlStreamReader::EndDocument)
                return true;
            sinceToken = 0;
            switch (token) {
            case QXmlStreamReader::DTD:
                *why = QStringLiteral("含有文档类型声明（DTD），校验记录不会有它");
                return false;
            case QXmlStreamReader::EntityReference:
                *why = QStringLiteral("含有未知的实体 &%1;").arg(reader.name());
                return false;
            case QXmlStreamReader::StartElement:
                if (rootEnded) {
                    *why = QStringLiteral("根元素之后还有内容");
                    return false;
                }
                ++depth;
                text.clear();
                if (handler.start)
                    handler.start(reader.name(), reader.namespaceUri(), reader.attributes());
                break;
            case QXmlStreamReader::Characters:
                // This is checked before appending, so the text never passes kMaxElementChars. For
                // example, with 65,000 characters held, 600 more fail.
                if (text.size() + reader.text().size() > kMaxElementChars) {
                    *why = QStringLiteral("第 %1 行的内容超过 %2 个字符").arg(reader.lineNumber()).arg(kMaxElementChars);
                    return false;
                }
                text += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (handler.end)
                    handler.end(reader.name(), text);
                text.clear();
                rootEnded = --depth == 0;
                break;
            default:
                break;
            }
        }
        // Out of bytes: the document is whole when its root ended, and otherwise wants more.
        if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            *why = QStringLiteral("第 %1 行：%2").arg(reader.lineNumber()).arg(reader.errorString());
            return false;
        }
        // The source gave 0 on the previous pass and the reader has used all it holds. A closed
        // root makes the file whole; an open one, or no bytes at all, is a truncated file.
        if (atEnd) {
            if (rootEnded)
                return true;
            *why = given == 0 ? QStringLiteral("文件是空的") : QStringLiteral("文件不完整（在第 %1 行中断）").arg(reader.lineNumber());
            return false;
        }
        const qint64 got = source(piece.data(), kPieceBytes);
        if (got < 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        atEnd = got == 0;
        given += got;
        sinceToken += got;
        // This is counted before the piece is added, so the piece that crosses the limit never
        // reaches the reader.
        if (given > limit) {
            *why = QStringLiteral("超过 %1 MiB，不像是校验记录").arg(limit >> 20);
            return false;
        }
        // sinceToken resets only when a token completes. With 256 KiB pieces, the fifth piece
        // without one (1.25 MiB) ends the read.
        if (sinceToken > kMaxOpenMarkupBytes) {
            *why = QStringLiteral("第 %1 行起有超过 %2 MiB 的内容没有结束").arg(reader.lineNumber()).arg(kMaxOpenMarkupBytes >> 20);
            return false;
        }
        if (got > 0)
            reader.addData(QByteArray(piece.data(), got));
    }
}

} // namespace

// Each call gives min(most, what is left) and then 0 forever. For example, 600,000 bytes read in
// 256 KiB pieces give 262,144, 262,144, 75,712, then 0.
ByteSource BytesSource(const QByteArray& bytes)
{
    return [bytes, at = qint64(0)](char* into, qint64 most) mutable {
        const qint64 count = std::min(most, qint64(bytes.size()) - at);
        std::memcpy(into, bytes.constData() + at, size_t(count));
        at += count;
        return count;
    };
}

// pread at the callable's own offset leaves the descriptor's file position unused and unmoved. An
// interrupted read is retried; 0 and -1 (with errno) pass straight to the caller.
ByteSource FileSource(int fd)
{
    return [fd, at = qint64(0)](char* into, qint64 most) mutable {
        for (;;) {
            const ssize_t got = pread(fd, into, size_t(most), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got > 0)
                at += got;
            return qint64(got);
        }
    };
}

// Collects the path and c4 of every hashlist element, wherever it stands. A sequencenr that is not
// a number gives 0, and entries already in the list are sorted along with the new ones.
bool ReadChainFile(const ByteSource& source, QList<ChainEntry>* entries, QString* why)
{
    ChainEntry entry;
    bool inEntry = false;
    XmlHandler handler;
    handler.start = [&](QStringView name, QStringView, const QXmlStreamAttributes& attributes) {
        if (name == u"hashlist") {
            entry = ChainEntry{};
            entry.number = attributes.value(QStringLiteral("sequencenr")).toInt();
            inEntry = true;
        }
    };
    handler.end = [&](QStringView name, const QString& text) {
        if (!inEntry)
            return;
        // The path is kept exactly as written; only the c4 id is trimmed.
        if (name == u"path")
            entry.path = text;
        else if (name == u"c4")
            entry.c4 = text.trimmed();
        else if (name == u"hashlist") {
            entries->append(entry);
            inEntry = false;
        }
    };
    if (!ReadXml(source, kMaxChainBytes, handler, why))
        return false;
    // stable_sort keeps entries with the same number in file order.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const ChainEntry& a, const ChainEntry& b) { return a.number < b.number; });
    return true;
}

bool ReadGenerationFile(const ByteSource& source, QList<HashedFile>* files, QList<RefusedEntry>* refused, QString* why)
{
    HashedFile entry;
    bool inHash = false;
    bool hasXxh64 = false;
    bool sawRoot = false;
    bool notHashList = false;
    // The start handler gets no text and the end handler no attributes. The path and xxh64
    // attributes are therefore kept from the start tag until the end tag fills the entry.
    QXmlStreamAttributes pathAttributes;
    QXmlStreamAttributes hashAttributes;
    bool inSource = false;
    QList<HashedFile> read;
    XmlHandler handler;
    handler.start = [&](QStringView name, QStringView namespaceUri, const QXmlStreamAttributes& attributes) {
        if (!sawRoot) {
            sawRoot = true;
            notHashList = name != u"hashlist";
        } else if (name == u"hash") {
            entry = HashedFile{};
            inHash = true;
            hasXxh64 = false;
        } else if (inHash && name == u"path") {
            pathAttributes = attributes;
        } else if (inHash && name == u"xxh64") {
            hashAttributes = attributes;
        } else if (inHash && name == u"source" && namespaceUri == QLatin1String(kSourceNamespace)) {
            entry.readBack = attributes.value(QStringLiteral("readback")) == u"disk";
            inSource = true;
        }
    };
    handler.end = [&](QStringView name, const QString& text) {
        if (!inHash)
            return;
        if (name == u"path") {
            entry.size = pathAttributes.value(QStringLiteral("size")).toLongLong();
            entry.modified = DateFromText(pathAttributes.value(QStringLiteral("lastmodificationdate")));
            entry.path = text;
        } else if (name == u"xxh64") {
            entry.action = ActionFromText(hashAttributes.value(QStringLiteral("action")));
            entry.hashDate = DateFromText(hashAttributes.value(QStringLiteral("hashdate")));
            // The hash is trimmed and lower-cased, so one written in upper case compares equal in
            // the duplicate check below.
            entry.xxh64 = text.trimmed().toLower();
            hasXxh64 = true;
        } else if (name == u"source" && inSource) {
            entry.source = text;
            inSource = false;
        } else if (name == u"hash") {
            if (hasXxh64 && !entry.path.isEmpty())
                read.append(entry);
            inHash = false;
        }
    };
    if (!ReadXml(source, kMaxGenerationBytes, handler, why))
        return false;
    if (notHashList) {
        *why = QStringLiteral("不是 ASC MHL 文件");
        return false;
    }

    // A path named twice with the same hash is one entry; with different hashes, neither can be
    // trusted.
    QHash<QString, qsizetype> first;
    QHash<QString, bool> conflicting;
    // The first entry of each path keeps its index; later ones are compared with it and then
    // emptied. Example: a.mov with hash x, then with hash y. The second is dropped and a.mov is
    // flagged, so the first is refused below. A second a.mov with the same hash and size is simply
    // dropped.
    for (qsizetype i = 0; i < read.size(); ++i) {
        const auto it = first.constFind(read[i].path);
        if (it == first.cend()) {
            first.insert(read[i].path, i);
            continue;
        }
        const HashedFile& earlier = read[it.value()];
        if (earlier.xxh64 != read[i].xxh64 || earlier.size != read[i].size)
            conflicting.insert(read[i].path, true);
        read[i].path.clear(); // the duplicate goes
    }
    // Kept entries stay in the order written. A path that would leave the folder is refused for
    // that reason before any conflict.
    for (HashedFile& file : read) {
        if (file.path.isEmpty())
            continue;
        if (QString leaves = WhyPathLeavesFolder(file.path); !leaves.isEmpty())
            refused->append({file.path, leaves});
        else if (conflicting.contains(file.path))
            refused->append({file.path, QStringLiteral("校验记录中同一个文件有两个不同的校验值")});
        else
            files->append(std::move(file));
    }
    return true;
}

QString C4Id(const QByteArray& bytes)
{
    return C4IdOfDigest(QCryptographicHash::hash(bytes, QCryptographicHash::Sha512));
}

QString C4IdOfDigest(QByteArray number)
{
    static constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    QByteArray digits;
    // Long division of the big-endian number by 58 until nothing is left.
    for (qsizetype first = 0; first < number.size();) {
        unsigned remainder = 0;
        for (qsizetype i = first; i < number.size(); ++i) {
            const unsigned current = (remainder << 8) | uint8_t(number[i]);
            number[i] = char(current / 58);
            remainder = current % 58;
        }
        digits.prepend(kAlphabet[remainder]);
        while (first < number.size() && number[first] == 0)
            ++first;
    }
    // A 512-bit number needs at most 88 base58 digits (58^88 > 2^512). Left-padding with '1', the
    // alphabet's zero, always gives 90 characters with "c4".
    return QStringLiteral("c4") + QString::fromLatin1(digits).rightJustified(88, QLatin1Char('1'));
}

// A read error returns false at once and leaves c4 unchanged.
bool C4IdOf(const ByteSource& source, QString* c4)
{
    QCryptographicHash sha(QCryptographicHash::Sha512);
    std::vector<char> piece(kPieceBytes);
    for (;;) {
        const qint64 got = source(piece.data(), kPieceBytes);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        sha.addData(QByteArrayView(piece.data(), got));
    }
    *c4 = C4IdOfDigest(sha.result());
    return true;
}
