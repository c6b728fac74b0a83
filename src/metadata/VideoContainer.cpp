/*
 * Finds the top-level "moov" box, then the "mvhd" box inside it, and reads at most the first 12
 * bytes of that header's body to get the creation time, counted in seconds from 1904. Values that
 * would fall past the year 9999 or before 2000 give no result. The path-based entry opens the file
 * unbuffered and hands it to the device-based one.
 */
#include "metadata/VideoContainer.h"

#include "metadata/Mp4Boxes.h"

#include <QFile>
#include <algorithm>

std::optional<QDateTime> ContainerCreationTime(QIODevice& video)
{
    const std::optional<Mp4Box> movie = FindMp4Box(video, 0, video.size(), "moov");
    if (!movie)
        return std::nullopt;
    const std::optional<Mp4Box> header = FindMp4Box(video, *movie, "mvhd");
    if (!header || !video.seek(header->body))
        return std::nullopt;
    // Version and flags, then the creation time: 32 bits in version 0, 64 bits in version 1.
    char fields[12];
    // A box body shorter than 12 bytes is still accepted when it holds the version, the flags and
    // a 32-bit time (8 bytes). A version-1 header must supply all 12.
    const qint64 available = std::min<qint64>(sizeof fields, header->end - header->body);
    if (available < 8 || video.read(fields, available) != available)
        return std::nullopt;
    const bool wide = fields[0] == 1;
    if (wide && available < 12)
        return std::nullopt;
    const quint64 seconds = wide ? BigEndianNumber(fields + 4, 8) : BigEndianNumber(fields + 4, 4);
    static const QDateTime kEpoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    static const QDateTime kEarliest(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // 8099 years of 366 days counted from 1904 reaches past 9999, and rejecting larger values also
    // keeps the cast to qint64 for addSecs in range.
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
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) // a few small reads after seeks
        return std::nullopt;
    return ContainerCreationTime(file);
}
