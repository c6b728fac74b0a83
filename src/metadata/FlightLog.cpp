#include "metadata/FlightLog.h"

#include "core/Helpers.h"
#include "metadata/EmbeddedFlightLog.h"
#include "metadata/FlightLogLayouts.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <optional>

namespace {
const QString kNoPositionText = QStringLiteral("0.0000,0.0000");
} // namespace

QString SrtPathFor(const QString& videoPath)
{
    const QString name = QFileInfo(videoPath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString exact = videoPath.left(videoPath.size() - name.size() + (dot < 0 ? name.size() : dot))
                          + QStringLiteral(".SRT");
    if (QFileInfo::exists(exact))
        return exact;
    const QString otherCase = SrtCompanion(videoPath);
    return otherCase.isEmpty() ? exact : otherCase;
}

namespace {

// The first four lines of a file, fewer when it has fewer. Only as much of the file is read as
// they need: a fifth line begun means the fourth is complete.
QStringList FirstFourLines(QIODevice& file)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray more = file.read(bytes.isEmpty() ? 4096 : bytes.size());
        bytes += more;
        QStringList lines = SplitLines(DecodeTextFile(bytes), 5);
        // First lines longer than a log's lines can be are damage: what is read is enough.
        if (lines.size() == 5 || more.isEmpty() || bytes.size() > 5 * kMaxFlightLogLineBytes)
            return lines.mid(0, 4);
    }
}

// "a,b" from the fourth line "label(a,b,…)" of a flight log, as written there.
std::optional<QString> FourthLinePosition(const QStringList& firstLines)
{
    if (firstLines.size() < 4)
        return std::nullopt;
    const QString pair = ParseBracketField(TrimLowChars(firstLines[3]), BracketPart::Pair);
    return pair.isEmpty() ? std::nullopt : std::optional(pair);
}

// Whether the file's first entry, within its first lines, writes its position latitude first.
bool StartsLatitudeFirst(const QStringList& firstLines)
{
    bool latitudeFirst = false;
    ForEachFlightLogEntry(firstLines, [&](const FlightLogEntry& entry) {
        latitudeFirst = entry.latitudeFirst;
        return false;
    });
    return latitudeFirst;
}

bool IsValidPositionText(const QString& text)
{
    std::array<QString, 2> pieces;
    SplitStr(text, pieces, u',');
    const std::optional<double> longitude = ParseDegrees(pieces[0]);
    const std::optional<double> latitude = ParseDegrees(pieces[1]);
    return longitude && latitude && IsValidPosition(*longitude, *latitude);
}

using EntryWalker = void (*)(const QStringList&, const std::function<bool(const FlightLogEntry&)>&);

// What pick finds in the first complete entry for which it finds something. The file is read
// from its start in growing pieces until such an entry is complete or reach bytes are read, so
// a long log is read whole only when none of its entries has it (and reach allows).
template <typename T, typename Pick>
std::optional<T> FirstOfEntries(QIODevice& file, EntryWalker forEach, Pick pick, qint64 reach)
{
    if (!file.seek(0))
        return std::nullopt;
    QByteArray bytes;
    for (qint64 piece = 4096;; piece *= 2) {
        const QByteArray more = file.read(piece);
        bytes += more;
        const bool whole = more.size() < piece;
        // An entry is complete once the next one begins, the last one when the file is whole.
        std::optional<T> found;
        std::optional<FlightLogEntry> previous;
        forEach(SplitLines(DecodeTextFile(bytes)), [&](const FlightLogEntry& entry) {
            if (previous)
                found = pick(*previous);
            previous = entry;
            return !found;
        });
        if (!found && whole && previous)
            found = pick(*previous);
        if (found || whole || bytes.size() >= reach)
            return found;
    }
}

// The position of the first entry that has a valid one.
std::optional<FlightLogPoint> FirstLoggedPosition(QIODevice& file)
{
    return FirstOfEntries<FlightLogPoint>(
        file, ForEachFlightLogEntry, [](const FlightLogEntry& entry) { return entry.position; }, kMaxFlightLogBytes);
}

// When the recording began by an entry's date: the date less the entry's play second.
std::optional<QDateTime> StartByEntry(const FlightLogEntry& entry)
{
    if (entry.time.isEmpty())
        return std::nullopt;
    const QDate date = QDate::fromString(entry.time.left(10), QStringLiteral("yyyy.MM.dd"));
    const QTime time = QTime::fromString(entry.time.mid(11), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid()) // a leap second, say
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-entry.second.value_or(0));
}

} // namespace

QString FlightLogPosition(QIODevice& file)
{
    // The six-line layout's rule first; a layout that writes latitude first on the same line
    // would be read back to front by it.
    const QStringList firstLines = FirstFourLines(file);
    const std::optional<QString> written = FourthLinePosition(firstLines);
    if (written && IsValidPositionText(*written) && !StartsLatitudeFirst(firstLines))
        return *written;
    if (const std::optional<FlightLogPoint> logged = FirstLoggedPosition(file))
        return CoordinateText(logged->longitude) + u',' + CoordinateText(logged->latitude);
    return written.value_or(kNoPositionText);
}

std::optional<QDateTime> FlightLogStart(QIODevice& log)
{
    // Drones write the date in the first entry or in none: the search stops after the log's start.
    constexpr qint64 kReach = 64 * 1024;
    if (std::optional<QDateTime> start = FirstOfEntries<QDateTime>(log, ForEachSixLineEntry, StartByEntry, kReach))
        return start;
    return FirstOfEntries<QDateTime>(log, ForEachFlightLogEntry, StartByEntry, kReach);
}

QString ReadSrtPosition(const QString& srtPath)
{
    QFile file(srtPath);
    if (srtPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return kNoPositionText;
    return FlightLogPosition(file);
}

VideoFlightLog ReadFlightLogFile(QIODevice& file, qint64 maxBytes)
{
    VideoFlightLog log;
    log.from = FlightLogSource::Companion;
    if (!file.isSequential() && file.size() > kMaxFlightLogBytes) {
        log.problem = DamagedFileText(QStringLiteral("飞行记录超过 %1").arg(LimitText(kMaxFlightLogBytes)));
        return log;
    }
    // Read in pieces, each line's length checked as it comes: a log of one endless line is
    // refused once that line passes its limit, not after all of it is in memory.
    constexpr qint64 kPiece = 1024 * 1024;
    const qint64 wanted = maxBytes >= 0 ? std::min(maxBytes, kMaxFlightLogBytes + 1) : kMaxFlightLogBytes + 1;
    // Of a file whose size is known, its bytes and one more (the read that finds its end): one
    // allocation.
    const qint64 reach = file.isSequential() ? wanted : std::min(wanted, file.size() - file.pos() + 1);
    if (!file.isSequential())
        log.text.reserve(reach);
    qsizetype lineStart = 0;
    qint64 lineNumber = 1;
    bool atEnd = false;
    while (!atEnd && log.text.size() < reach) {
        const qsizetype from = log.text.size();
        const qint64 piece = std::min(kPiece, reach - from);
        log.text.resize(from + piece);
        const qint64 got = file.read(log.text.data() + from, piece);
        log.text.resize(from + std::max<qint64>(got, 0));
        atEnd = got < piece;
        const char* const bytes = log.text.constData();
        const char* const end = bytes + log.text.size();
        for (const char* at = bytes + from;;) {
            const char* const lineEnd = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
            if (lineEnd - (bytes + lineStart) > kMaxFlightLogLineBytes) {
                log.text.truncate(lineStart);
                log.problem = DamagedFileText(QStringLiteral("飞行记录第 %1 行超过 %2").arg(lineNumber).arg(LimitText(kMaxFlightLogLineBytes)));
                return log;
            }
            if (lineEnd == end)
                break;
            if (!(*lineEnd == '\n' && lineEnd > bytes && lineEnd[-1] == '\r')) // CR LF is one break
                ++lineNumber;
            lineStart = lineEnd + 1 - bytes;
            at = lineEnd + 1;
        }
    }
    if (log.text.size() > kMaxFlightLogBytes) { // a device whose size was not known beforehand
        log.text = QByteArray();
        log.problem = DamagedFileText(QStringLiteral("飞行记录超过 %1").arg(LimitText(kMaxFlightLogBytes)));
        return log;
    }
    log.whole = atEnd || !file.bytesAvailable();
    if (!log.whole) {
        // After the last blank line; a log that has none within the part is left as read.
        const qsizetype blank = std::max(log.text.lastIndexOf("\n\n"), log.text.lastIndexOf("\n\r\n"));
        if (blank >= 0)
            log.text.truncate(blank + 1);
    }
    return log;
}

QString SrtCompanion(const QString& videoPath)
{
    return SameNameWithExtension(videoPath, QStringLiteral(".SRT"));
}

namespace {

// The subtitle file beside a video (see ReadVideoFlightLog); none when it cannot be opened.
std::optional<VideoFlightLog> ReadCompanion(const QString& companionPath, qint64 maxBytes)
{
    QFile companion(companionPath);
    if (companionPath.isEmpty() || !companion.open(QIODevice::ReadOnly))
        return std::nullopt;
    VideoFlightLog log = ReadFlightLogFile(companion, maxBytes);
    if (!log.problem.isEmpty()) // said of the video: name the file that is damaged
        log.problem += QStringLiteral("（%1）").arg(QFileInfo(companionPath).fileName());
    return log;
}

VideoFlightLog FromEmbedded(EmbeddedFlightLog embedded, bool whole)
{
    VideoFlightLog log;
    log.problem = embedded.problem;
    log.whole = whole;
    if (!embedded.srt.isEmpty()) {
        log.text = std::move(embedded.srt);
        log.from = FlightLogSource::Embedded;
    }
    return log;
}

} // namespace

VideoFlightLog ReadVideoFlightLog(const QString& videoPath, qint64 maxBytes)
{
    return ReadVideoFlightLog(videoPath, SrtCompanion(videoPath), maxBytes);
}

VideoFlightLog ReadVideoFlightLog(const QString& videoPath, const QString& companionPath, qint64 maxBytes)
{
    if (std::optional<VideoFlightLog> companion = ReadCompanion(companionPath, maxBytes))
        return std::move(*companion);
    // The cues of a track are whole already.
    EmbeddedFlightLog embedded = ReadEmbeddedFlightLog(videoPath, maxBytes);
    const bool whole = maxBytes < 0 || embedded.srt.size() < maxBytes;
    return FromEmbedded(std::move(embedded), whole);
}

VideoFlightLog ReadVideoFlightTrackLog(const QString& videoPath)
{
    if (std::optional<VideoFlightLog> companion = ReadCompanion(SrtCompanion(videoPath), -1))
        return std::move(*companion);
    return FromEmbedded(ReadEmbeddedFlightTrackCues(videoPath), true);
}
