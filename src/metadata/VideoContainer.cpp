#include "metadata/VideoContainer.h"

#include <QFile>
#include <algorithm>

namespace {

struct Box {
    QByteArray type;
    qint64 body = 0; // where its contents begin
    qint64 end = 0;  // where the next box begins
};

quint64 BigEndian(const char* bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | quint8(bytes[i]);
    return value;
}

// The box whose header starts at `at`; none when the header is cut short or the size it gives
// does not fit before `limit` (a damaged or foreign file).
std::optional<Box> BoxAt(QIODevice& file, qint64 at, qint64 limit)
{
    if (limit - at < 8 || !file.seek(at))
        return std::nullopt;
    char header[16];
    if (file.read(header, 8) != 8)
        return std::nullopt;
    quint64 size = BigEndian(header, 4);
    qint64 headerSize = 8;
    if (size == 1) { // a 64-bit size follows the type
        if (file.read(header + 8, 8) != 8)
            return std::nullopt;
        size = BigEndian(header + 8, 8);
        headerSize = 16;
    } else if (size == 0) { // the box runs to the end
        size = quint64(limit - at);
    }
    if (size < quint64(headerSize) || size > quint64(limit - at))
        return std::nullopt;
    return Box{QByteArray(header + 4, 4), at + headerSize, at + qint64(size)};
}

// The first box of that type among those laid end to end from begin to end. A bounded number
// of boxes is looked at, so a file of tiny boxes cannot keep the scan busy.
std::optional<Box> FindBox(QIODevice& file, qint64 begin, qint64 end, const char* type)
{
    for (int looked = 0; looked < 1000 && begin < end; ++looked) {
        const std::optional<Box> box = BoxAt(file, begin, end);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        begin = box->end;
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> ContainerCreationTime(QIODevice& video)
{
    const std::optional<Box> movie = FindBox(video, 0, video.size(), "moov");
    if (!movie)
        return std::nullopt;
    const std::optional<Box> header = FindBox(video, movie->body, movie->end, "mvhd");
    if (!header || !video.seek(header->body))
        return std::nullopt;
    // Version and flags, then the creation time: 32 bits in version 0, 64 bits in version 1.
    char fields[12];
    const qint64 available = std::min<qint64>(sizeof fields, header->end - header->body);
    if (available < 8 || video.read(fields, available) != available)
        return std::nullopt;
    const bool wide = fields[0] == 1;
    if (wide && available < 12)
        return std::nullopt;
    const quint64 seconds = wide ? BigEndian(fields + 4, 8) : BigEndian(fields + 4, 4);
    static const QDateTime kEpoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    static const QDateTime kEarliest(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    constexpr quint64 kLatest = 8099 * 366ull * 86400; // beyond the year 9999
    if (seconds > kLatest)
        return std::nullopt;
    const QDateTime created = kEpoch.addSecs(qint64(seconds));
    if (created < kEarliest)
        return std::nullopt;
    return created;
}

std::optional<QDateTime> ReadContainerCreationTime(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ContainerCreationTime(file);
}
