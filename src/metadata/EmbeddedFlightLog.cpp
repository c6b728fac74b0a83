#include "metadata/EmbeddedFlightLog.h"

#include "metadata/FlightLog.h"
#include "metadata/Mp4Boxes.h"

#include <QBuffer>
#include <QFile>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <unistd.h>

namespace {

// Far above any real track (a cue per frame of a three-hour 60 fps video is 650,000): a table
// claiming more is damage.
constexpr quint64 kMaxSamples = 4'000'000;
constexpr qint64 kMaxSampleBytes = 64 * 1024;
// How much of a track is read to decide whether it is a flight log: as much as the log
// readers look at for the scan.
constexpr qint64 kProbeBytes = 64 * 1024;

const QString kDamagedTrack = QStringLiteral("视频内嵌的飞行记录已损坏，无法读取");

// The handler types of text tracks, and their sample entries whose samples are a 16-bit
// length and the text.
bool IsTextHandler(const QByteArray& type)
{
    return type == "sbtl" || type == "text" || type == "subt";
}
bool IsTextSampleEntry(const QByteArray& type)
{
    return type == "tx3g" || type == "text";
}

// "HH:MM:SS,mmm" of a time in milliseconds.
QByteArray SrtTime(qint64 ms)
{
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QChar(u'0'))
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'))
        .toLatin1();
}

// The text of a sample: a 16-bit length, then UTF-8 text, or UTF-16 after a byte-order mark.
QString SampleText(const QByteArray& sample)
{
    if (sample.size() < 2)
        return {};
    const qsizetype length = std::min<qsizetype>(qsizetype(BigEndianNumber(sample.constData(), 2)), sample.size() - 2);
    const QByteArray text = sample.mid(2, length);
    if (text.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(text.mid(2));
    return QString::fromUtf8(text);
}

// A track's sample table, read whole (a few bytes per sample).
struct TextTrack {
    quint32 timescale = 0;
    QList<std::pair<quint32, quint32>> timeRuns;      // stts: (sample count, duration)
    quint32 uniformSize = 0;                           // stsz: when every sample has one size
    QList<quint32> sizes;                              // stsz: otherwise each sample's
    QList<std::pair<quint32, quint32>> chunkRuns;      // stsc: (first chunk, samples per chunk), 1-based
    QList<quint64> chunkOffsets;                       // stco or co64
};

// The table of one full box: a 32-bit count after version and flags, then entries of
// `entryBytes`; none when the box is missing or shorter than its count says.
std::optional<QByteArray> TableEntries(QIODevice& file, const std::optional<Mp4Box>& box, int headerBytes, int entryBytes,
                                       quint64& count)
{
    if (!box)
        return std::nullopt;
    const QByteArray head = ReadMp4BoxBytes(file, *box, 0, headerBytes);
    if (head.size() != headerBytes)
        return std::nullopt;
    count = BigEndianNumber(head.constData() + headerBytes - 4, 4);
    if (count > kMaxSamples || qint64(count) * entryBytes > box->end - box->body - headerBytes)
        return std::nullopt;
    const QByteArray entries = ReadMp4BoxBytes(file, *box, headerBytes, qint64(count) * entryBytes);
    if (entries.size() != qint64(count) * entryBytes)
        return std::nullopt;
    return entries;
}

// The first two 32-bit numbers of each of count entries of entryBytes.
QList<std::pair<quint32, quint32>> LeadingPairs(const QByteArray& entries, quint64 count, int entryBytes)
{
    QList<std::pair<quint32, quint32>> pairs;
    pairs.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        const char* entry = entries.constData() + entryBytes * i;
        pairs.append({quint32(BigEndianNumber(entry, 4)), quint32(BigEndianNumber(entry + 4, 4))});
    }
    return pairs;
}

std::optional<TextTrack> ReadTextTrack(QIODevice& file, const Mp4Box& media, const Mp4Box& table)
{
    TextTrack track;
    if (const std::optional<Mp4Box> header = FindMp4Box(file, media, "mdhd")) {
        const QByteArray fields = ReadMp4BoxBytes(file, *header, 0, 24);
        const int at = !fields.isEmpty() && fields[0] == 1 ? 20 : 12; // after the creation and change times
        if (fields.size() >= at + 4)
            track.timescale = quint32(BigEndianNumber(fields.constData() + at, 4));
    }
    if (track.timescale == 0)
        return std::nullopt;

    quint64 count = 0;
    const std::optional<QByteArray> times = TableEntries(file, FindMp4Box(file, table, "stts"), 8, 8, count);
    if (!times)
        return std::nullopt;
    track.timeRuns = LeadingPairs(*times, count, 8);

    const std::optional<Mp4Box> sizeBox = FindMp4Box(file, table, "stsz");
    const QByteArray sizeHead = sizeBox ? ReadMp4BoxBytes(file, *sizeBox, 0, 12) : QByteArray();
    if (sizeHead.size() != 12)
        return std::nullopt;
    track.uniformSize = quint32(BigEndianNumber(sizeHead.constData() + 4, 4));
    if (track.uniformSize == 0) {
        const std::optional<QByteArray> sizes = TableEntries(file, sizeBox, 12, 4, count);
        if (!sizes)
            return std::nullopt;
        for (quint64 i = 0; i < count; ++i)
            track.sizes.append(quint32(BigEndianNumber(sizes->constData() + 4 * i, 4)));
    }

    const std::optional<QByteArray> chunks = TableEntries(file, FindMp4Box(file, table, "stsc"), 8, 12, count);
    if (!chunks)
        return std::nullopt;
    track.chunkRuns = LeadingPairs(*chunks, count, 12);

    const bool wide = !FindMp4Box(file, table, "stco").has_value();
    const std::optional<QByteArray> offsets =
        TableEntries(file, FindMp4Box(file, table, wide ? "co64" : "stco"), 8, wide ? 8 : 4, count);
    if (!offsets)
        return std::nullopt;
    for (quint64 i = 0; i < count; ++i)
        track.chunkOffsets.append(BigEndianNumber(offsets->constData() + (wide ? 8 : 4) * i, wide ? 8 : 4));
    return track;
}

// size bytes at offset: one system call for a file (a track of a cue per frame has tens of
// thousands of samples, each after a seek), a seek and a read otherwise.
QByteArray ReadAt(QIODevice& device, qint64 offset, qint64 size)
{
    if (auto* file = qobject_cast<QFile*>(&device); file && file->handle() >= 0) {
        QByteArray bytes(size, Qt::Uninitialized);
        const ssize_t got = ::pread(file->handle(), bytes.data(), size_t(size), off_t(offset));
        bytes.resize(got < 0 ? 0 : qsizetype(got));
        return bytes;
    }
    return device.seek(offset) ? device.read(size) : QByteArray();
}

// Writes the track's cues as subtitle text until it has maxBytes (all with -1). False when a
// sample lies outside the file or the tables disagree.
bool WriteCues(QIODevice& file, const TextTrack& track, qint64 maxBytes, QByteArray& srt)
{
    quint64 sample = 0;
    int timeRun = 0;
    quint32 leftInRun = track.timeRuns.isEmpty() ? 0 : track.timeRuns[0].first;
    quint64 start = 0; // in timescale units
    int cue = 0;
    const qint64 fileSize = file.size();
    qsizetype chunkRun = -1; // the run of the sample-to-chunk table the current chunk falls in
    for (qsizetype chunk = 0; chunk < track.chunkOffsets.size(); ++chunk) {
        while (chunkRun + 1 < track.chunkRuns.size() && track.chunkRuns[chunkRun + 1].first <= quint64(chunk) + 1)
            ++chunkRun;
        const quint32 perChunk = chunkRun >= 0 ? track.chunkRuns[chunkRun].second : 0;
        qint64 offset = qint64(track.chunkOffsets[chunk]);
        for (quint32 s = 0; s < perChunk; ++s, ++sample) {
            const quint64 size = track.uniformSize ? track.uniformSize
                                                   : (sample < quint64(track.sizes.size()) ? track.sizes[qsizetype(sample)] : 0);
            if ((!track.uniformSize && sample >= quint64(track.sizes.size())) || sample >= kMaxSamples)
                return false;
            while (leftInRun == 0 && timeRun + 1 < track.timeRuns.size())
                leftInRun = track.timeRuns[++timeRun].first;
            if (leftInRun == 0)
                return false; // more samples than times
            --leftInRun;
            const quint64 duration = track.timeRuns[timeRun].second;
            if (offset < 0 || offset + qint64(size) > fileSize)
                return false;
            const QString text = SampleText(ReadAt(file, offset, std::min<qint64>(qint64(size), kMaxSampleBytes))).trimmed();
            if (!text.isEmpty()) {
                const qint64 from = qint64(start * 1000 / track.timescale);
                const qint64 to = qint64((start + duration) * 1000 / track.timescale);
                QString lines = text;
                lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
                srt += QByteArray::number(++cue) + "\r\n" + SrtTime(from) + " --> " + SrtTime(to) + "\r\n" + lines.toUtf8()
                       + "\r\n\r\n";
                if (maxBytes >= 0 && srt.size() >= maxBytes)
                    return true;
            }
            start += duration;
            offset += qint64(size);
        }
    }
    return true;
}

// Whether subtitle text reads as a flight log: some layout finds a position or a dated entry in
// it (a drone may fly a while before its first fix).
bool ReadsAsFlightLog(QByteArray srt)
{
    QBuffer buffer(&srt);
    buffer.open(QIODevice::ReadOnly);
    return FlightLogPosition(buffer) != QStringLiteral("0.0000,0.0000") || FlightLogStart(buffer).has_value();
}

} // namespace

EmbeddedFlightLog ReadEmbeddedFlightLog(QIODevice& video, qint64 maxBytes)
{
    EmbeddedFlightLog log;
    const std::optional<Mp4Box> movie = FindMp4Box(video, 0, video.size(), "moov");
    if (!movie)
        return log;
    for (const Mp4Box& trak : Mp4Boxes(video, movie->body, movie->end)) {
        if (trak.type != "trak")
            continue;
        const std::optional<Mp4Box> media = FindMp4Box(video, trak, "mdia");
        const std::optional<Mp4Box> handler = media ? FindMp4Box(video, *media, "hdlr") : std::nullopt;
        if (!handler || !IsTextHandler(ReadMp4BoxBytes(video, *handler, 8, 4)))
            continue;
        const std::optional<Mp4Box> info = FindMp4Box(video, *media, "minf");
        const std::optional<Mp4Box> table = info ? FindMp4Box(video, *info, "stbl") : std::nullopt;
        const std::optional<Mp4Box> descriptions = table ? FindMp4Box(video, *table, "stsd") : std::nullopt;
        // The first sample entry, after version, flags and the entry count: its size, then its type.
        if (!descriptions || !IsTextSampleEntry(ReadMp4BoxBytes(video, *descriptions, 12, 4)))
            continue;
        const std::optional<TextTrack> track = ReadTextTrack(video, *media, *table);
        // Decide on the first cues (no more than the caller wants read).
        const qint64 probeBytes = maxBytes >= 0 ? std::min(maxBytes, kProbeBytes) : kProbeBytes;
        QByteArray probe;
        if (!track || !WriteCues(video, *track, probeBytes, probe)) {
            log.problem = kDamagedTrack;
            continue;
        }
        if (!ReadsAsFlightLog(probe))
            continue; // ordinary subtitles
        log.problem.clear();
        if (maxBytes >= 0 && maxBytes <= kProbeBytes) {
            log.srt = probe;
        } else if (!WriteCues(video, *track, maxBytes, log.srt)) {
            log.problem = kDamagedTrack;
        }
        return log;
    }
    return log;
}

EmbeddedFlightLog ReadEmbeddedFlightLog(const QString& path, qint64 maxBytes)
{
    // Unbuffered: the samples are small reads scattered through the file, each after a seek,
    // and a buffered read would fetch 16 KiB around every one of them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return ReadEmbeddedFlightLog(file, maxBytes);
}
