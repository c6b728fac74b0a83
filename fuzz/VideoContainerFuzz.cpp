// Feeds arbitrary bytes to the readers of a video's container as an MP4 or QuickTime file: its
// creation time and the flight log kept in its text track, read in part as the scan reads it,
// whole, and as far as the flight track needs it as the video window does, then through the log
// readers. Nothing may crash, hang or
// allocate without bound.

#include "metadata/EmbeddedFlightLog.h"
#include "metadata/FlightTrack.h"
#include "metadata/VideoContainer.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer video(&bytes);
    video.open(QIODevice::ReadOnly);
    if (const std::optional<QDateTime> created = ContainerCreationTime(video); created && !created->isValid())
        std::abort();
    ReadEmbeddedFlightLog(video, 4096);
    ReadFlightTrack(ReadEmbeddedFlightLog(video).srt);
    ReadFlightTrack(ReadEmbeddedFlightTrackCues(video).srt);
    return 0;
}
