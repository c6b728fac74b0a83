#pragma once
// The flight log some drones keep inside the video instead of (or beside) a ".SRT" file: a
// text track of the MP4 or QuickTime file (3GPP timed text, "tx3g", or QuickTime "text"), one
// cue per frame or per second. Its cues are written out as the subtitle text the same drones
// write beside their videos, so every log reader reads it as it reads a ".SRT". Only the boxes
// and the text samples are read: no video is decoded.

#include <QByteArray>
#include <QIODevice>
#include <QString>

// A sample of a real log is a few hundred bytes, and no more than 64 KiB of it can be text (its
// length is 16 bits): a sample table claiming more is damaged.
constexpr qint64 kMaxFlightLogSampleBytes = 1024 * 1024;

struct EmbeddedFlightLog {
    QByteArray srt;  // the cues as subtitle text ("1\r\n00:00:00,000 --> 00:00:01,000\r\n…"); empty: none
    QString problem; // why the video or its log could not be read, in DamagedFileText's words
                     // (metadata/FlightLog.h); empty when nothing is wrong
};

// The cues of the video's first text track that reads as a flight log (a track of ordinary
// subtitles, with no position in any layout, is passed over). With maxBytes >= 0, reading stops
// once the text has that many bytes: the scan needs only the first fix. A file without a movie
// box, a track whose tables are damaged or a sample past its limit or the file's end is a
// problem; the cues before a damaged sample are kept, but none of a log past
// kMaxFlightLogBytes.
EmbeddedFlightLog ReadEmbeddedFlightLog(QIODevice& video, qint64 maxBytes = -1);
// The same of the file at path; nothing when it cannot be opened.
EmbeddedFlightLog ReadEmbeddedFlightLog(const QString& path, qint64 maxBytes = -1);

// Only the cues the flight track is made of (metadata/FlightTrack.h): of each second, those from
// the first that starts in it to the first that has a fix, and every cue that ends in a later
// second than it starts in (it holds that second should no cue start there). The track read
// from them is the whole log's; of a track of a cue per frame, a cue or two a second are read.
EmbeddedFlightLog ReadEmbeddedFlightTrackCues(QIODevice& video);
EmbeddedFlightLog ReadEmbeddedFlightTrackCues(const QString& path);
