#pragma once
// Short media clips for the playback tests, made once per test process with the ffmpeg command
// line tool into a temporary folder.

#include <QString>
#include <QStringList>

enum class ClipKind {
    H264Aac,   // MP4, 320x180 at 25 fps, 2 s, a flat colour picture and a sine tone
    VideoOnly, // MP4, the same picture without sound
    AudioOnly, // M4A, 2 s of sine tone
    Mov,       // MOV, 320x240 test pattern at 25 fps with sound, 2 s
    Damaged,   // the head of the MP4 followed by noise: not openable
    Wide,      // MP4, 1920x1080 square pixels at 25 fps, 1 s, no sound
    Long,      // MP4, 160x90 test pattern at 25 fps, 12 s, no sound: longer than the reader reads ahead
};

// The clip's path; generated on first use. Empty when ffmpeg failed (the test then fails).
QString MediaClip(ClipKind kind);

// Runs the ffmpeg command line tool with these arguments and waits for it; whether it succeeded.
bool RunFfmpeg(const QStringList& arguments);

// A small MP4 or MOV (by path's extension) of `seconds` with the subtitle files muxed in as
// timed-text tracks, in their order, as drones that keep their flight log inside the video
// write it; with moovFirst the movie box comes before the samples.
bool MuxClipWithSubtitles(const QString& path, int seconds, const QStringList& subtitles, bool moovFirst = false);

// The flat colour of the H264Aac and VideoOnly pictures, as 0xRRGGBB.
constexpr unsigned kClipColour = 0x2060C0;
