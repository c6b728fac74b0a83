/*
 * Walks MP4 and QuickTime boxes on a QIODevice by their headers, each box ending where the next
 * begins. Mp4BoxAt parses one header and checks that it fits before a limit; Mp4Boxes, FindMp4Box
 * and FindMp4Movie loop over it, stopping at the first header that does not parse or after
 * kMaxBoxesPerLevel boxes. A search inside a box passes its body and end as the new range.
 */
#include "metadata/Mp4Boxes.h"

#include <QList>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr int kMaxBoxesPerLevel = 1000;

} // namespace

quint64 BigEndianNumber(const char* bytes, int count)
{
    // The sizes sample tables use, read in one step: a long table is read number by number.
    if (count == 4)
        return qFromBigEndian<quint32>(bytes);
    if (count == 8)
        return qFromBigEndian<quint64>(bytes);
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | quint8(bytes[i]);
    return value;
}

std::optional<Mp4Box> Mp4BoxAt(QIODevice& file, qint64 at, qint64 limit)
{
    // Eight bytes are needed for the 32-bit size and the type.
    if (limit - at < 8 || !file.seek(at))
        return std::nullopt;
    char header[16];
    if (file.read(header, 8) != 8)
        return std::nullopt;
    quint64 size = BigEndianNumber(header, 4);
    qint64 headerSize = 8;
    if (size == 1) { // a 64-bit size follows the type
        if (file.read(header + 8, 8) != 8)
            return std::nullopt;
        size = BigEndianNumber(header + 8, 8);
        headerSize = 16;
    } else if (size == 0) { // the box runs to the end
        // A size of 0 runs to limit, which for a top-level box is the file's end.
        size = quint64(limit - at);
    }
    // A size smaller than its own header would put the body after the end; a size past limit
    // overruns the enclosing range.
    if (size < quint64(headerSize) || size > quint64(limit - at))
        return std::nullopt;
    return Mp4Box{QByteArray(header + 4, 4), at + headerSize, at + qint64(size)};
}

QList<Mp4Box> Mp4Boxes(QIODevice& file, qint64 begin, qint64 end)
{
    QList<Mp4Box> boxes;
    while (begin < end && boxes.size() < kMaxBoxesPerLevel) {
        const std::optional<Mp4Box> box = Mp4BoxAt(file, begin, end);
        // Stops at the first damaged header and keeps the boxes before it.
        if (!box)
            break;
        boxes << *box;
        begin = box->end;
    }
    return boxes;
}

std::optional<Mp4Box> FindMp4Box(QIODevice& file, qint64 begin, qint64 end, const char* type)
{
    for (int looked = 0; looked < kMaxBoxesPerLevel && begin < end; ++looked) {
        const std::optional<Mp4Box> box = Mp4BoxAt(file, begin, end);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        begin = box->end;
    }
    return std::nullopt;
}

Mp4Movie FindMp4Movie(QIODevice& file)
{
    const qint64 end = file.size();
    qint64 at = 0;
    for (int looked = 0; looked < kMaxBoxesPerLevel && at < end; ++looked) {
        const std::optional<Mp4Box> box = Mp4BoxAt(file, at, end);
        if (!box) {
            // A header that is whole but whose size runs past the end: of the movie box, it is cut.
            char header[8];
            // Reads the header again to tell a cut movie box from any other damaged box.
            const bool movie = file.seek(at) && file.read(header, 8) == 8 && QByteArrayView(header + 4, 4) == "moov";
            return Mp4Movie{std::nullopt, movie};
        }
        if (box->type == "moov")
            return Mp4Movie{box, false};
        at = box->end;
    }
    // No movie box among the boxes looked at: none, and not cut.
    return {};
}

std::optional<Mp4Box> FindMp4Box(QIODevice& file, const Mp4Box& inside, const char* type)
{
    return FindMp4Box(file, inside.body, inside.end, type);
}

QByteArray ReadMp4BoxBytes(QIODevice& file, const Mp4Box& box, qint64 offset, qint64 count)
{
    // Clamped to what the body holds after offset: a 100-byte body read from 90 for 20 yields 10
    // bytes.
    const qint64 available = std::min(count, box.end - box.body - offset);
    if (offset < 0 || available <= 0 || !file.seek(box.body + offset))
        return {};
    return file.read(available);
}
