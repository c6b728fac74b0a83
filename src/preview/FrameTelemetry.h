#pragma once
// The flight telemetry drawn over each video picture, and the frame capture: the picture on
// screen saved as a JPEG named after its recording time, with that time and the position in
// its Exif block.

#include "preview/FlightLogTable.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QString>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

// "TIME:<time> D:<distance>M LOCATION:<place>".
QString TelemetryText(const videosrt& entry);
// White bold 33-point "Times New Roman" (its metric twin where it is not installed).
QFont TelemetryFont();
// Draws the line of the entry for the picture's time centred at the top, 10 pixels down, in
// TelemetryFont, white with a dark outline; made smaller when the picture is narrower than the
// line (not below a readable size: then in two lines, the place on the second); false when the
// table has no entry for that second.
bool DrawTelemetry(QImage& picture, const SrtTable& table, int64_t pts);

// The line of one text for pictures of one width, drawn once on a transparent strip
// (premultiplied ARGB) to be blended at its place: every picture of a second shows the same
// line, and laying out and outlining the text costs far more than blending a strip.
struct TelemetryStrip {
    QImage image; // empty when nothing is drawn
    QPoint at;    // where it goes on the picture
};
TelemetryStrip RenderTelemetryStrip(const QString& text, int pictureWidth);

// The path's outlines gathered in groups that lie more than gap apart: a letter's outlines stay
// together, holes included, and so do letters set closer than the gap. Qt's antialiasing
// rasteriser slows with the number of edges crossing a row, so a long line outlined group by
// group costs a fraction of the whole line at once; groups this far apart do not touch once
// outlined with a pen narrower than the gap.
std::vector<QPainterPath> OutlineGroupsApart(const QPainterPath& path, qreal gap);

// DrawTelemetry for pictures as they are shown: the strips of the last few lines and widths (the
// display's and a capture's) are kept, so a line is drawn once a second instead of once a
// picture. Safe to call from the play thread and the UI thread at once.
class TelemetryOverlay {
public:
    bool Draw(QImage& picture, const SrtTable& table, int64_t pts);

private:
    struct Kept {
        QString text;
        int width = 0;
        TelemetryStrip strip;
    };
    static constexpr size_t kKept = 4;
    std::mutex lock_;
    std::deque<Kept> recent_; // the latest first
};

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
