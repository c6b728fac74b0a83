#pragma once
// The creation time a video's container records: the movie header ("mvhd") of an MP4 or
// QuickTime file, found by walking the boxes' headers only, so a scan reads a few dozen bytes of
// each video whatever its size (a demuxer would parse the whole sample table).

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <optional>

// The instant (in UTC) the movie header gives as the video's creation time. None when the file
// is not an MP4 or QuickTime file, has no movie header, or records a time before 2000: cameras
// without a set clock write 0, which reads as 1904.
std::optional<QDateTime> ContainerCreationTime(QIODevice& video);
// The same of the file at path; none when it cannot be read.
std::optional<QDateTime> ReadContainerCreationTime(const QString& path);
