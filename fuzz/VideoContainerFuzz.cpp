// Feeds arbitrary bytes to the readers of a video's container as an MP4 or QuickTime file: its
// creation time and the flight log kept in its text track, read in part as the scan reads it,
// whole, and as far as the flight track needs it as the video window does, then through the log
// readers. Nothing may crash, hang or allocate without bound (the fuzzer runs with a memory
// limit); a problem is said in the words for a damaged file.

#include "metadata/EmbeddedFlightLog.h"
#include "metadata/FlightLog.h"
#include "metadata/FlightTrack.h"
#include "metadata/VideoContainer.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

namespace {

const EmbeddedFlightLog& Checked(const EmbeddedFlightLog& log)
{
    if ((!log.problem.isEmpty() && !log.problem.startsWith(DamagedFileText({}))) || log.srt.size() > kMaxFlightLogBytes)
        std::abort();
    return log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer video(&bytes);
    video.open(QIODevice::ReadOnly);
    if (const std::optional<QDateTime> created = ContainerCreationTime(video); created && !created->isValid())
        std::abort();
    Checked(ReadEmbeddedFlightLog(video, 4096));
    ReadFlightTrack(Checked(ReadEmbeddedFlightLog(video)).srt);
    ReadFlightTrack(Checked(ReadEmbeddedFlightTrackCues(video)).srt);
    return 0;
}
