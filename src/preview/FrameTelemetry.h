#pragma once
// The flight telemetry drawn over each video picture, and the frame capture: the picture on
// screen saved as a JPEG named after its recording time, with that time and the position in
// its Exif block.

#include "preview/FlightLogTable.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QString>
#include <optional>

// "TIME:<time> D:<distance>M LOCATION:<place>".
QString TelemetryText(const videosrt& entry);
// White bold 33-point "Times New Roman" (its metric twin where it is not installed).
QFont TelemetryFont();
// Draws the line of the entry for the picture's time centred at the top, 10 pixels down, in
// TelemetryFont, white with a dark outline; made smaller when the picture is narrower than the
// line (not below a readable size: then in two lines, the place on the second); false when the
// table has no entry for that second.
bool DrawTelemetry(QImage& picture, const SrtTable& table, int64_t pts);

// The recording time of an entry ("yyyy.mm.dd hh:mm:ss"); nullopt when it is not one.
std::optional<QDateTime> RecordingTime(const QString& time);
// "I-yyyymmddhhmmss.JPG".
QString CaptureFileName(const QDateTime& recorded);

// Writes picture as a baseline JPEG of quality 90 with DateTimeDigitized and the position
// (whole degrees, minutes and seconds, absolute, with the hemisphere references); with the
// recorded time's offset from UTC, also OffsetTimeOriginal and the GPS date and time in UTC; a
// position that is not a number is left out. The file appears complete or not at all, and a file
// that is there is never replaced: a taken name gives way to "I-…-1.JPG", "I-…-2.JPG" … (savedAs
// tells the path written).
bool SaveFrameJpeg(const QImage& picture, const QString& path, const QString& longitude, const QDateTime& recorded,
                   const QString& latitude, std::optional<int> utcOffset = std::nullopt, QString* error = nullptr,
                   QString* savedAs = nullptr);

// The file a capture of the picture at pts writes into folder, with the time and position it is
// tagged with: those of the flight log's entry for that second; without an entry dated for that
// second, the video's start (videoStart, the shot time its row shows) plus the play second, and
// the entry's position if any. Nullopt when there is neither a dated entry nor a start.
struct CapturePlan {
    QString path;
    videosrt entry; // empty when the log has no entry for that second
    QDateTime recorded;
    bool Placed() const;
};
std::optional<CapturePlan> PlanCapture(const SrtTable& table, int64_t pts, const QString& folder,
                                       const QDateTime& videoStart = {});

// The recorded time is the drone's clock, the local time of where it flew: its offset from UTC is
// that of the position's time zone (none when the offline place data cannot say). The first call
// loads that data: call it off the UI thread.
std::optional<int> CaptureUtcOffset(const CapturePlan& plan);
