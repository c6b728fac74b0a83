#pragma once
// The flight-log subtitle file the drone writes beside each video: finding it, the position and
// start time the scan lists for the video.
// The layouts of newer drones are read in FlightLogLayouts.h; the telemetry table that the
// video window fills from a log lives with the window (preview/FlightLogTable.h).

#include "metadata/LogLimits.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <optional>

// The subtitle file beside a video: same folder and name with the extension ".SRT", found
// whatever the case of that extension. Empty when there is none.
QString SrtCompanion(const QString& videoPath);

// Where a video's flight log comes from: the subtitle file beside it, or the text track inside
// it (metadata/EmbeddedFlightLog.h).
enum class FlightLogSource { None, Companion, Embedded };
struct VideoFlightLog {
    QByteArray text; // the log as subtitle text
    FlightLogSource from = FlightLogSource::None;
    QString problem; // why the log could not be read whole (DamagedFileText); empty otherwise
    bool whole = true; // the text runs to the log's end
};
// A flight-log file (a ".SRT") as a log beside a video is read: its text, whole, or with
// maxBytes >= 0 about that much, ending after its last blank line within that much (see
// ReadVideoFlightLog). Past a limit above the text ends before the line that is too long (it is
// empty when the file is too large) and problem says why, in DamagedFileText's words.
VideoFlightLog ReadFlightLogFile(QIODevice& file, qint64 maxBytes = -1);

// The flight log of a video: the ".SRT" beside it when there is one (it wins), else the one kept
// inside the video. With maxBytes >= 0 only about that much is read, the scan needing the first
// fix: a log read in part ends after its last blank line within that much, so that no entry is
// read cut short (a position cut in its digits would still read as one).
VideoFlightLog ReadVideoFlightLog(const QString& videoPath, qint64 maxBytes = -1);
// The same with the ".SRT" beside the video already found (empty: none), as a scan finds it from
// one listing of each folder.
VideoFlightLog ReadVideoFlightLog(const QString& videoPath, const QString& companion, qint64 maxBytes);
// The log of a video as far as its flight track needs it (metadata/FlightTrack.h): the ".SRT"
// beside it whole, else of the log inside the video the cues the track is made of.
VideoFlightLog ReadVideoFlightTrackLog(const QString& videoPath);

// The subtitle file the video window reads: the video's path with the extension replaced by
// ".SRT" (appended to a name without one); when that file is missing but one differing only in
// the case of ".SRT" is there, that one.
QString SrtPathFor(const QString& videoPath);

// "longitude,latitude" of a flight log: from its fourth line "label(lon,lat,…)" as written
// there when that is a valid position; otherwise the first valid position of its entries in
// the layouts of newer drones, each number to four decimals; otherwise the fourth line's pair
// as written, or "0.0000,0.0000" when the log has no such line. Only as much of the log is
// read as that needs.
QString FlightLogPosition(QIODevice& log);
// The same of the file at srtPath; "0.0000,0.0000" when it cannot be read.
QString ReadSrtPosition(const QString& srtPath);

// The date and time by the drone's clock at which the log's recording began: the first entry
// that carries a date, less its play second; the six-line layout's reference line first, then
// the layouts of newer drones. A wall clock, held in a QDateTime of UTC spec so that no zone
// moves it. None when no entry within the log's first 64 KiB has a date.
std::optional<QDateTime> FlightLogStart(QIODevice& log);
