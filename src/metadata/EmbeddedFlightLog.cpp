#include "metadata/EmbeddedFlightLog.h"

#include "core/Helpers.h"
#include "metadata/LogLimits.h"
#include "metadata/FlightLogLayouts.h"
#include "metadata/FlightTrack.h"
#include "metadata/Mp4Boxes.h"

#include <QBuffer>
#include <QFile>
#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <unistd.h>

namespace {

// Far above any real track (a cue per frame of a three-hour 60 fps video is 650,000): a table
// claiming more is damage.
constexpr quint64 kMaxSamples = 4'000'000;
// The most of a sample a cue can use: a 16-bit length, then the text.
constexpr qint64 kSampleTextBytes = 2 + 0xFFFF;
// How much of a track is read to decide whether it is a flight log: its first cue (a log tells
// on it), then, before a track is passed over as ordinary subtitles, as much as the log readers
// look at.
constexpr qint64 kFirstCueBytes = 1;
constexpr qint64 kProbeBytes = 64 * 1024;
// The movie box (the sample tables of every track) is read whole up to this size.
constexpr qint64 kMovieInMemory = 64 * 1024 * 1024;

QString NoMovieText()
{
    return DamagedFileText(QStringLiteral("视频里找不到 moov 结构"));
}
QString MovieCutText()
{
    return DamagedFileText(QStringLiteral("视频的 moov 结构不完整"));
}
QString TablesWrongText()
{
    return DamagedFileText(QStringLiteral("视频内嵌飞行记录的样本表有误"));
}
QString LogTooLargeText()
{
    return DamagedFileText(QStringLiteral("视频内嵌的飞行记录超过 %1").arg(LimitText(kMaxFlightLogBytes)));
}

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

// Appends "HH:MM:SS,mmm" of a time in milliseconds. Written by hand: a track of a cue per frame
// has tens of thousands of cues, two times each.
void AppendSrtTime(QByteArray& out, qint64 ms)
{
    const qint64 hours = std::min<qint64>(ms / 3600000, 99);
    const char text[] = {char('0' + hours / 10), char('0' + hours % 10), ':',
                         char('0' + ms / 600000 % 6), char('0' + ms / 60000 % 10), ':',
                         char('0' + ms / 10000 % 6), char('0' + ms / 1000 % 10), ',',
                         char('0' + ms / 100 % 10), char('0' + ms / 10 % 10), char('0' + ms % 10)};
    out.append(text, sizeof text);
}

// The text of a sample, blanks around it trimmed: the sample is a 16-bit length, then UTF-8
// text, or UTF-16 after a byte-order mark (converted into `decoded`, which the text then views).
QByteArrayView SampleText(const QByteArray& sample, QByteArray& decoded)
{
    if (sample.size() < 2)
        return {};
    const qsizetype length = std::min<qsizetype>(qsizetype(BigEndianNumber(sample.constData(), 2)), sample.size() - 2);
    QByteArrayView text(sample.constData() + 2, length);
    if (text.startsWith("\xFE\xFF")) {
        decoded = QString(QStringDecoder(QStringDecoder::Utf16BE).decode(text.sliced(2))).toUtf8();
        text = decoded;
    }
    return text.trimmed();
}

// Appends text with its line breaks (CR LF, LF or CR) written as CR LF, as in subtitle files.
void AppendWithCrLf(QByteArray& out, QByteArrayView text)
{
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    const char* at = text.begin();
    for (;;) {
        const char* const lineEnd = std::find_if(at, text.end(), isBreak);
        out.append(at, lineEnd - at);
        if (lineEnd == text.end())
            return;
        out += "\r\n";
        at = lineEnd + (lineEnd[0] == '\r' && lineEnd + 1 != text.end() && lineEnd[1] == '\n' ? 2 : 1);
    }
}

// One table of a track's sample tables as the file stores it: a count of big-endian entries of
// a fixed size. Numbers are read from it when used: the scan uses a table's first few entries.
class SampleTable {
public:
    // The table of one full box: a 32-bit count after version and flags (and, before it,
    // whatever else headerBytes takes in), then the entries; none when the box is missing or
    // shorter than its count says.
    static std::optional<SampleTable> Read(QIODevice& file, const std::optional<Mp4Box>& box, int headerBytes,
                                           int entryBytes)
    {
        if (!box)
            return std::nullopt;
        const QByteArray head = ReadMp4BoxBytes(file, *box, 0, headerBytes);
        if (head.size() != headerBytes)
            return std::nullopt;
        SampleTable table;
        const quint64 count = BigEndianNumber(head.constData() + headerBytes - 4, 4);
        if (count > kMaxSamples || qint64(count) * entryBytes > box->end - box->body - headerBytes)
            return std::nullopt;
        table.entries_ = ReadMp4BoxBytes(file, *box, headerBytes, qint64(count) * entryBytes);
        if (table.entries_.size() != qint64(count) * entryBytes)
            return std::nullopt;
        table.count_ = qsizetype(count);
        table.entryBytes_ = entryBytes;
        return table;
    }

    qsizetype Count() const { return count_; }
    // The number of `bytes` bytes at `offset` in an entry below Count().
    quint64 Number(qsizetype entry, int offset = 0, int bytes = 4) const
    {
        return BigEndianNumber(entries_.constData() + entry * entryBytes_ + offset, bytes);
    }
    int EntryBytes() const { return entryBytes_; }

private:
    QByteArray entries_;
    qsizetype count_ = 0;
    int entryBytes_ = 0;
};

// A track's sample tables.
struct TextTrack {
    quint32 timescale = 0;
    SampleTable times;        // stts: sample count, duration
    quint32 uniformSize = 0;  // stsz: when every sample has one size
    SampleTable sizes;        // stsz: otherwise each sample's
    SampleTable chunkRuns;    // stsc: first chunk (from 1), samples per chunk
    SampleTable chunkOffsets; // stco or co64
};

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

    const std::optional<Mp4Box> sizeBox = FindMp4Box(file, table, "stsz");
    const QByteArray sizeHead = sizeBox ? ReadMp4BoxBytes(file, *sizeBox, 0, 12) : QByteArray();
    if (sizeHead.size() != 12)
        return std::nullopt;
    track.uniformSize = quint32(BigEndianNumber(sizeHead.constData() + 4, 4));
    const bool wide = !FindMp4Box(file, table, "stco").has_value();
    std::optional<SampleTable> times = SampleTable::Read(file, FindMp4Box(file, table, "stts"), 8, 8);
    std::optional<SampleTable> sizes = track.uniformSize ? SampleTable() : SampleTable::Read(file, sizeBox, 12, 4);
    std::optional<SampleTable> chunkRuns = SampleTable::Read(file, FindMp4Box(file, table, "stsc"), 8, 12);
    std::optional<SampleTable> chunkOffsets =
        SampleTable::Read(file, FindMp4Box(file, table, wide ? "co64" : "stco"), 8, wide ? 8 : 4);
    if (!times || !sizes || !chunkRuns || !chunkOffsets)
        return std::nullopt;
    track.times = std::move(*times);
    track.sizes = std::move(*sizes);
    track.chunkRuns = std::move(*chunkRuns);
    track.chunkOffsets = std::move(*chunkOffsets);
    return track;
}

// size bytes at offset into `bytes` (fewer at the file's end): one system call for a file (a
// track of a cue per frame has tens of thousands of samples, each after a seek), a seek and a
// read otherwise.
void ReadAt(QIODevice& device, qint64 offset, qint64 size, QByteArray& bytes)
{
    if (auto* file = qobject_cast<QFile*>(&device); file && file->handle() >= 0) {
        bytes.resize(size);
        const ssize_t got = ::pread(file->handle(), bytes.data(), size_t(size), off_t(offset));
        bytes.resize(got < 0 ? 0 : qsizetype(got));
        return;
    }
    bytes = device.seek(offset) ? device.read(size) : QByteArray();
}

// Whether a cue read alone gives the flight track a point in the second it starts in.
bool HoldsAFix(const QByteArray& cue)
{
    const QList<FlightTrackPoint> points = ReadFlightTrack(cue);
    return !points.isEmpty() && !points.front().heldOver;
}

// Writes a track's cues as subtitle text, sample by sample in file order. Writing may stop at a
// size and go on later from where it stopped, so that the first cues decide whether the track
// is a flight log before the rest is read.
class CueWriter {
public:
    enum class Cues { All, OfTheTrack };
    // claimedBytes: the sizes of the samples read so far, of every track of the file.
    CueWriter(QIODevice& file, const TextTrack& track, Cues cues, qint64& claimedBytes)
        : file_(file), track_(track), fileSize_(file.size()), claimedBytes_(claimedBytes),
          trackOnly_(cues == Cues::OfTheTrack)
    {
    }

    // Appends cues to srt until it has maxBytes (all with -1). False, with Problem() saying why,
    // when a sample lies outside the file or is too large, the tables disagree, or the text passes
    // kMaxFlightLogBytes (then srt is emptied: such a log is not read at all).
    bool WriteUntil(qint64 maxBytes, QByteArray& srt)
    {
        while (maxBytes < 0 || srt.size() < maxBytes) {
            while (leftInChunk_ == 0) {
                if (nextChunk_ == track_.chunkOffsets.Count())
                    return true;
                while (chunkRun_ + 1 < track_.chunkRuns.Count() && track_.chunkRuns.Number(chunkRun_ + 1) <= quint64(nextChunk_) + 1)
                    ++chunkRun_;
                leftInChunk_ = chunkRun_ >= 0 ? quint32(track_.chunkRuns.Number(chunkRun_, 4)) : 0;
                offset_ = qint64(track_.chunkOffsets.Number(nextChunk_++, 0, track_.chunkOffsets.EntryBytes()));
            }
            if (!WriteNextSample(srt))
                return false;
            if (srt.size() > kMaxFlightLogBytes) {
                srt = QByteArray();
                return Fail(LogTooLargeText());
            }
        }
        return true;
    }

    const QString& Problem() const { return problem_; }

private:
    bool Fail(const QString& problem)
    {
        problem_ = problem;
        return false;
    }

    bool WriteNextSample(QByteArray& srt)
    {
        const bool sized = track_.uniformSize || sample_ < quint64(track_.sizes.Count());
        if (!sized || sample_ >= kMaxSamples)
            return Fail(TablesWrongText());
        const qint64 size = track_.uniformSize ? track_.uniformSize : qint64(track_.sizes.Number(qsizetype(sample_)));
        while (leftInRun_ == 0 && timeRun_ + 1 < track_.times.Count())
            leftInRun_ = quint32(track_.times.Number(++timeRun_));
        if (leftInRun_ == 0)
            return Fail(TablesWrongText()); // more samples than times
        // The size a table claims is checked before anything is read: against the limit, the
        // file's end, and what the samples before it took, of this track and the others (samples
        // never share their bytes, so together they fit in the file).
        if (size > kMaxFlightLogSampleBytes)
            return Fail(DamagedFileText(QStringLiteral("视频内嵌飞行记录的第 %1 条超过 %2")
                                            .arg(sample_ + 1)
                                            .arg(LimitText(kMaxFlightLogSampleBytes))));
        if (offset_ < 0 || offset_ > fileSize_ - size)
            return Fail(DamagedFileText(QStringLiteral("视频内嵌飞行记录的第 %1 条超出了文件末尾").arg(sample_ + 1)));
        claimedBytes_ += size;
        if (claimedBytes_ > fileSize_)
            return Fail(TablesWrongText());
        const quint64 duration = track_.times.Number(timeRun_, 4);
        const qint64 fromMs = qint64(start_ * 1000 / track_.timescale);
        const qint64 toMs = qint64((start_ + duration) * 1000 / track_.timescale);
        // Of a second that holds its fix already, the track needs only a cue that ends in a
        // later second (it holds that second should no cue start there).
        const bool skipped = trackOnly_ && fromMs / 1000 == fixedSecond_ && toMs / 1000 == fixedSecond_;
        if (!skipped)
            ReadAt(file_, offset_, std::min(size, kSampleTextBytes), sampleBytes_);
        if (const QByteArrayView text = skipped ? QByteArrayView() : SampleText(sampleBytes_, decoded_); !text.isEmpty()) {
            const qsizetype cueStart = srt.size();
            char number[24];
            srt.append(number, std::to_chars(number, number + sizeof number, ++cue_).ptr - number);
            srt += "\r\n";
            AppendSrtTime(srt, fromMs);
            srt += " --> ";
            AppendSrtTime(srt, toMs);
            srt += "\r\n";
            AppendWithCrLf(srt, text);
            srt += "\r\n\r\n";
            if (trackOnly_ && fromMs / 1000 != fixedSecond_ && HoldsAFix(srt.sliced(cueStart)))
                fixedSecond_ = fromMs / 1000;
        }
        --leftInRun_;
        --leftInChunk_;
        ++sample_;
        start_ += duration;
        offset_ += size;
        return true;
    }

    QIODevice& file_;
    const TextTrack& track_;
    const qint64 fileSize_;
    qsizetype nextChunk_ = 0;
    qsizetype chunkRun_ = -1; // the run of the sample-to-chunk table the current chunk falls in
    quint32 leftInChunk_ = 0;
    qint64 offset_ = 0;       // of the next sample
    quint64 sample_ = 0;      // the next sample's number
    qsizetype timeRun_ = 0;
    quint32 leftInRun_ = track_.times.Count() == 0 ? 0 : quint32(track_.times.Number(0));
    quint64 start_ = 0; // of the next sample, in timescale units
    int cue_ = 0;
    qint64& claimedBytes_;
    QByteArray sampleBytes_, decoded_; // kept from sample to sample so that their memory is reused
    const bool trackOnly_;
    qint64 fixedSecond_ = -1; // the last second whose first cue with a fix is written
    QString problem_;
};

// Whether subtitle text reads as a flight log: one of its entries has a position or a date (a
// drone may fly a while before its first fix). The reader of the newer layouts also reads the
// six-line layout's reference and position lines, so one pass over the text tells.
bool ReadsAsFlightLog(const QByteArray& srt)
{
    bool found = false;
    ForEachFlightLogEntry(SplitLines(DecodeTextFile(srt)), [&](const FlightLogEntry& entry) {
        found = entry.position || !entry.time.isEmpty();
        return !found;
    });
    return found;
}

enum class Verdict { FlightLog, OtherText, Damaged };

// Writes a track's first cues into text (no more than maxBytes when that is >= 0) and tells
// what they are.
Verdict ProbeCues(CueWriter& cues, qint64 maxBytes, QByteArray& text)
{
    for (const qint64 probe : {kFirstCueBytes, kProbeBytes}) {
        if (!cues.WriteUntil(maxBytes >= 0 ? std::min(maxBytes, probe) : probe, text))
            return Verdict::Damaged;
        if (ReadsAsFlightLog(text))
            return Verdict::FlightLog;
    }
    return Verdict::OtherText;
}

} // namespace

namespace {

EmbeddedFlightLog ReadCues(QIODevice& video, qint64 maxBytes, CueWriter::Cues which)
{
    EmbeddedFlightLog log;
    const Mp4Movie found = FindMp4Movie(video);
    if (!found.box) {
        // Every video the program lists is an MP4 or a QuickTime file, which cannot play without it.
        log.problem = found.cut ? MovieCutText() : NoMovieText();
        return log;
    }
    std::optional<Mp4Box> movie = found.box;
    qint64 claimedBytes = 0;
    // The boxes inside the movie box are walked in memory when it is of a usual size: a read
    // each would cost more than the rest of a scan's look at the video.
    QByteArray movieBytes;
    QBuffer movieInMemory(&movieBytes);
    QIODevice* boxes = &video;
    if (movie->end - movie->body <= kMovieInMemory) {
        movieBytes = ReadMp4BoxBytes(video, *movie, 0, movie->end - movie->body);
        if (movieBytes.size() == movie->end - movie->body && movieInMemory.open(QIODevice::ReadOnly)) {
            boxes = &movieInMemory;
            movie = Mp4Box{movie->type, 0, movieBytes.size()};
        }
    }
    for (const Mp4Box& trak : Mp4Boxes(*boxes, movie->body, movie->end)) {
        if (trak.type != "trak")
            continue;
        const std::optional<Mp4Box> media = FindMp4Box(*boxes, trak, "mdia");
        const std::optional<Mp4Box> handler = media ? FindMp4Box(*boxes, *media, "hdlr") : std::nullopt;
        if (!handler || !IsTextHandler(ReadMp4BoxBytes(*boxes, *handler, 8, 4)))
            continue;
        const std::optional<Mp4Box> info = FindMp4Box(*boxes, *media, "minf");
        const std::optional<Mp4Box> table = info ? FindMp4Box(*boxes, *info, "stbl") : std::nullopt;
        const std::optional<Mp4Box> descriptions = table ? FindMp4Box(*boxes, *table, "stsd") : std::nullopt;
        // The first sample entry, after version, flags and the entry count: its size, then its type.
        if (!descriptions || !IsTextSampleEntry(ReadMp4BoxBytes(*boxes, *descriptions, 12, 4)))
            continue;
        const std::optional<TextTrack> track = ReadTextTrack(*boxes, *media, *table);
        if (!track) {
            log.problem = TablesWrongText();
            continue;
        }
        CueWriter cues(video, *track, which, claimedBytes);
        QByteArray text;
        const Verdict verdict = ProbeCues(cues, maxBytes, text);
        if (verdict == Verdict::Damaged)
            log.problem = cues.Problem();
        if (verdict != Verdict::FlightLog)
            continue;
        log.problem = cues.WriteUntil(maxBytes, text) ? QString() : cues.Problem();
        log.srt = std::move(text);
        return log;
    }
    return log;
}

EmbeddedFlightLog ReadCues(const QString& path, qint64 maxBytes, CueWriter::Cues which)
{
    // Unbuffered: the samples are small reads scattered through the file, each after a seek,
    // and a buffered read would fetch 16 KiB around every one of them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return ReadCues(file, maxBytes, which);
}

} // namespace

EmbeddedFlightLog ReadEmbeddedFlightLog(QIODevice& video, qint64 maxBytes)
{
    return ReadCues(video, maxBytes, CueWriter::Cues::All);
}

EmbeddedFlightLog ReadEmbeddedFlightLog(const QString& path, qint64 maxBytes)
{
    return ReadCues(path, maxBytes, CueWriter::Cues::All);
}

EmbeddedFlightLog ReadEmbeddedFlightTrackCues(QIODevice& video)
{
    return ReadCues(video, -1, CueWriter::Cues::OfTheTrack);
}

EmbeddedFlightLog ReadEmbeddedFlightTrackCues(const QString& path)
{
    return ReadCues(path, -1, CueWriter::Cues::OfTheTrack);
}
