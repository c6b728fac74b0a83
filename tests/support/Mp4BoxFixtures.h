#pragma once
// MP4 boxes laid out by hand: the skeleton of a video whose container records a creation time,
// one with a timed-text track, and the pieces to build damaged or unusual ones.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QtEndian>

// A box: 32-bit size, type, contents.
inline QByteArray Box(const char* type, const QByteArray& contents)
{
    QByteArray box(4, '\0');
    qToBigEndian<quint32>(quint32(8 + contents.size()), box.data());
    return box + QByteArray(type, 4) + contents;
}

// The same with the 64-bit size form (size field 1, then the size after the type).
inline QByteArray WideBox(const char* type, const QByteArray& contents)
{
    QByteArray size(8, '\0');
    qToBigEndian<quint64>(quint64(16 + contents.size()), size.data());
    return QByteArray("\0\0\0\1", 4) + QByteArray(type, 4) + size + contents;
}

// A movie header of version 0 (32-bit times) or 1 (64-bit times), seconds since 1904.
inline QByteArray MovieHeader(int version, quint64 created)
{
    QByteArray contents(version == 1 ? 108 : 96, '\0');
    contents[0] = char(version);
    if (version == 1)
        qToBigEndian<quint64>(created, contents.data() + 4);
    else
        qToBigEndian<quint32>(quint32(created), contents.data() + 4);
    return Box("mvhd", contents);
}

// A file type box and a movie box whose header records created (from 2000 on, whole seconds).
inline QByteArray Mp4CreatedAt(const QDateTime& created)
{
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    return Box("ftyp", QByteArray("isom\0\0\2\0isom", 12)) + Box("moov", MovieHeader(0, quint64(epoch.secsTo(created))))
           + Box("mdat", QByteArray(64, 'x'));
}

// A full box: version, flags, then the contents.
inline QByteArray FullBox(const char* type, const QByteArray& contents, int version = 0)
{
    return Box(type, QByteArray(1, char(version)) + QByteArray(3, '\0') + contents);
}

inline QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

// The movie box of a file with one timed-text track ("tx3g", samplesPerSecond cues a second)
// whose samples have these sizes and lie in chunks of samplesPerChunk at these offsets; with
// wideOffsets the offsets are 64-bit "co64" entries. Its size depends on the counts only.
inline QByteArray TextTrackMovie(const QList<quint32>& sampleSizes, const QList<quint64>& chunkOffsets,
                                 quint32 samplesPerChunk, bool wideOffsets = false, quint32 samplesPerSecond = 1)
{
    QByteArray sizes;
    for (const quint32 size : sampleSizes)
        sizes += BigEndian32(size);
    QByteArray offsets;
    for (const quint64 offset : chunkOffsets)
        offsets += wideOffsets ? BigEndian32(quint32(offset >> 32)) + BigEndian32(quint32(offset)) : BigEndian32(quint32(offset));
    const quint32 count = quint32(sampleSizes.size());
    const QByteArray sampleTable =
        Box("stbl", FullBox("stsd", BigEndian32(1) + Box("tx3g", QByteArray(38, '\0')))
                        + FullBox("stts", BigEndian32(1) + BigEndian32(count) + BigEndian32(1))
                        + FullBox("stsz", BigEndian32(0) + BigEndian32(count) + sizes)
                        + FullBox("stsc", BigEndian32(1) + BigEndian32(1) + BigEndian32(samplesPerChunk) + BigEndian32(1))
                        + FullBox(wideOffsets ? "co64" : "stco", BigEndian32(quint32(chunkOffsets.size())) + offsets));
    const QByteArray header = FullBox("mdhd", QByteArray(8, '\0') + BigEndian32(samplesPerSecond) + BigEndian32(count) + QByteArray(4, '\0'));
    const QByteArray handler = FullBox("hdlr", QByteArray(4, '\0') + "sbtl" + QByteArray(13, '\0'));
    return Box("moov", Box("trak", Box("mdia", header + handler + Box("minf", sampleTable))));
}

// A text-track sample: a 16-bit length and the text.
inline QByteArray TextSample(const QByteArray& text)
{
    QByteArray sample(2, '\0');
    qToBigEndian<quint16>(quint16(text.size()), sample.data());
    return sample + text;
}

inline const QByteArray kMp4FileType = Box("ftyp", QByteArray("isom\0\0\2\0isom", 12));

// A file with one timed-text track of one cue per second holding each text, all samples in one
// chunk after the movie box; the cues' text is UTF-8.
inline QByteArray Mp4WithTextTrack(const QList<QByteArray>& cues, bool wideOffsets = false)
{
    QByteArray samples;
    QList<quint32> sizes;
    for (const QByteArray& cue : cues) {
        sizes << quint32(TextSample(cue).size());
        samples += TextSample(cue);
    }
    const quint32 perChunk = quint32(cues.size());
    // The samples follow the movie box and the data box's header.
    const quint64 dataOffset = quint64(kMp4FileType.size() + TextTrackMovie(sizes, {0}, perChunk, wideOffsets).size() + 8);
    return kMp4FileType + TextTrackMovie(sizes, {dataOffset}, perChunk, wideOffsets) + Box("mdat", samples);
}

// A file with one timed-text track of `count` cues of the same text, one a second, laid one
// after another in one chunk.
inline QByteArray Mp4WithRepeatedCue(const QByteArray& cue, int count)
{
    const QByteArray sample = TextSample(cue);
    const QList<quint32> sizes(count, quint32(sample.size()));
    const quint64 dataOffset = quint64(kMp4FileType.size() + TextTrackMovie(sizes, {0}, quint32(count)).size() + 8);
    return kMp4FileType + TextTrackMovie(sizes, {dataOffset}, quint32(count)) + Box("mdat", sample.repeated(count));
}

// A file whose text track's tables send all `count` samples to the same bytes: one cue stored
// once, `count` chunks of one sample, every chunk at that cue.
inline QByteArray Mp4WithSharedSample(const QByteArray& cue, int count)
{
    const QByteArray sample = TextSample(cue);
    const QList<quint32> sizes(count, quint32(sample.size()));
    const quint64 dataOffset = quint64(kMp4FileType.size() + TextTrackMovie(sizes, QList<quint64>(count, 0), 1).size() + 8);
    return kMp4FileType + TextTrackMovie(sizes, QList<quint64>(count, dataOffset), 1) + Box("mdat", sample);
}
