#include "preview/FrameTelemetry.h"

#include "core/Helpers.h"
#include "core/LocalTime.h"
#include "export/ExportCopy.h"
#include "metadata/ExifWriter.h"
#include "preview/VideoPreviewLogic.h"
#include "services/OfflineGeocoder.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <turbojpeg.h>
#include <vector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {
constexpr int kTelemetryMargin = 4;               // pixels kept free at each side
constexpr double kTelemetryMinimumPoints = 12.0;  // below this the line is hard to read: two lines instead
} // namespace

QString TelemetryText(const videosrt& entry)
{
    return QStringLiteral("TIME:") + entry.Time + QStringLiteral(" D:") + QString::asprintf("%.2f", double(entry.Distance)) +
           QStringLiteral("M LOCATION:") + entry.Location;
}

QFont TelemetryFont()
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(33);
    font.setBold(true);
    font.setStyleHint(QFont::Serif);
    return font;
}

namespace {

// The line of the table's entry for the picture's second; nullopt when there is none.
std::optional<QString> LineFor(const SrtTable& table, int64_t pts)
{
    if (table.Count() == 0)
        return std::nullopt;
    const std::optional<int> second = PlaySecondOf(pts);
    const std::optional<videosrt> entry = second ? table.Lookup(*second) : std::nullopt;
    if (!entry)
        return std::nullopt;
    return TelemetryText(*entry);
}

void Blend(QImage& picture, const TelemetryStrip& strip)
{
    if (strip.image.isNull())
        return;
    QPainter painter(&picture);
    painter.drawImage(strip.at, strip.image);
}

} // namespace

std::vector<QPainterPath> OutlineGroupsApart(const QPainterPath& path, qreal gap)
{
    std::vector<QPainterPath> contours;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) {
            contours.emplace_back();
            contours.back().setFillRule(path.fillRule());
            contours.back().moveTo(element);
        } else if (contours.empty()) {
            continue;
        } else if (element.isLineTo()) {
            contours.back().lineTo(element);
        } else if (element.isCurveTo() && i + 2 < path.elementCount()) {
            contours.back().cubicTo(element, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
        }
    }
    // A contour joins every group within the gap, and those groups become one (a letter's hole
    // may come before its outline, and the outline then reaches the hole and the letter before).
    std::vector<QPainterPath> groups;
    std::vector<QRectF> bounds;
    for (const QPainterPath& contour : contours) {
        QPainterPath joined = contour;
        QRectF joinedBounds = contour.controlPointRect();
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t g = groups.size(); g-- > 0;) {
                if (!bounds[g].adjusted(-gap, -gap, gap, gap).intersects(joinedBounds))
                    continue;
                joined.addPath(groups[g]);
                joinedBounds |= bounds[g];
                groups.erase(groups.begin() + std::ptrdiff_t(g));
                bounds.erase(bounds.begin() + std::ptrdiff_t(g));
                merged = true;
            }
        }
        groups.push_back(joined);
        bounds.push_back(joinedBounds);
    }
    return groups;
}

TelemetryStrip RenderTelemetryStrip(const QString& text, int pictureWidth)
{
    const int room = pictureWidth - 2 * kTelemetryMargin;
    if (room <= 0)
        return {};

    // The whole line in the 33-point font when it fits; else smaller, down to a size still
    // readable; narrower still, in two lines (the place on the second), shrunk to fit. Sizes
    // are measured on the outlines drawn, so nothing reaches past the margins.
    const auto linesAt = [](const QStringList& texts, const QFont& font) {
        std::vector<QPainterPath> paths;
        for (const QString& line : texts) {
            QPainterPath path;
            path.addText(QPointF(0, 0), font, line);
            paths.push_back(path);
        }
        return paths;
    };
    const auto widest = [](const std::vector<QPainterPath>& paths) {
        qreal most = 0;
        for (const QPainterPath& path : paths)
            most = std::max(most, path.boundingRect().width());
        return most;
    };
    const QFont full = TelemetryFont();
    QStringList texts{text};
    qreal scale = std::min<qreal>(1.0, room / std::max<qreal>(1.0, widest(linesAt(texts, full))));
    const qsizetype place = text.indexOf(QStringLiteral(" LOCATION:"));
    if (full.pointSizeF() * scale < kTelemetryMinimumPoints && place > 0) {
        texts = {text.left(place), text.mid(place + 1)};
        scale = std::min<qreal>(1.0, room / std::max<qreal>(1.0, widest(linesAt(texts, full))));
    }
    QFont font = full;
    font.setPointSizeF(full.pointSizeF() * scale * 0.98); // a little room for the outline

    // Laid out in the picture's coordinates: centred, the first line's top 10 pixels down, as a
    // canvas writes it.
    QImage measure(1, 1, QImage::Format_ARGB32_Premultiplied); // a device of the pictures' resolution
    const QFontMetrics metrics(font, &measure);
    QPainterPath path;
    int top = 10;
    for (const QPainterPath& line : linesAt(texts, font)) {
        const QRectF bounds = line.boundingRect();
        path.addPath(line.translated(pictureWidth / 2.0 - bounds.center().x(), top + metrics.ascent()));
        top += metrics.height();
    }
    const double outline = std::max(2.0, font.pointSizeF() / 8.0);
    const int reach = int(std::ceil(outline / 2)) + 2; // the outline's half width and the antialiasing
    const QRect area = path.boundingRect().toAlignedRect().adjusted(-reach, -reach, reach, reach) &
                       QRect(0, 0, pictureWidth, std::numeric_limits<int>::max() / 2);
    if (area.isEmpty())
        return {};

    // White with a dark outline: readable on sky, snow and shadow alike. Drawn on a transparent
    // strip, which each picture of the second then only blends.
    TelemetryStrip strip;
    strip.at = area.topLeft();
    strip.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    strip.image.fill(Qt::transparent);
    QPainter painter(&strip.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.topLeft());
    const QPen pen(QColor(0, 0, 0, 200), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const QPainterPath& group : OutlineGroupsApart(path, outline + 2)) {
        painter.strokePath(group, pen);
        painter.fillPath(group, Qt::white);
    }
    return strip;
}

bool DrawTelemetry(QImage& picture, const SrtTable& table, int64_t pts)
{
    const std::optional<QString> text = LineFor(table, pts);
    if (!text)
        return false;
    Blend(picture, RenderTelemetryStrip(*text, picture.width()));
    return true;
}

bool TelemetryOverlay::Draw(QImage& picture, const SrtTable& table, int64_t pts)
{
    const std::optional<QString> text = LineFor(table, pts);
    if (!text)
        return false;
    const auto find = [&]() -> std::optional<TelemetryStrip> {
        std::lock_guard guard(lock_);
        const auto kept = std::find_if(recent_.begin(), recent_.end(), [&](const Kept& one) {
            return one.width == picture.width() && one.text == *text;
        });
        return kept != recent_.end() ? std::optional(kept->strip) : std::nullopt; // shared, not copied
    };
    std::optional<TelemetryStrip> strip = find();
    if (!strip) {
        // Drawn outside the lock: a capture's full-size line must not hold up the play thread.
        strip = RenderTelemetryStrip(*text, picture.width());
        std::lock_guard guard(lock_);
        if (recent_.size() == kKept)
            recent_.pop_back();
        recent_.push_front(Kept{*text, picture.width(), *strip});
    }
    Blend(picture, *strip);
    return true;
}

std::optional<QDateTime> RecordingTime(const QString& time)
{
    QString text = time.trimmed();
    text.replace(u'.', u'/');
    for (const char* format : {"yyyy/M/d H:m:s", "yyyy/M/d H:m"}) {
        const QDateTime parsed = QDateTime::fromString(text, QString::fromLatin1(format));
        if (parsed.isValid())
            return parsed;
    }
    return std::nullopt;
}

QString CaptureFileName(const QDateTime& recorded)
{
    return QStringLiteral("I-") + recorded.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".JPG");
}


bool SaveFrameJpeg(const QImage& picture, const QString& path, const QString& longitude, const QDateTime& recorded,
                   const QString& latitude, std::optional<int> utcOffset, QString* error, QString* savedAs)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (picture.isNull())
        return fail(QStringLiteral("no picture"));
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), tjDestroy);
    if (!compressor)
        return fail(QString::fromLatin1(tjGetErrorStr()));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_BGRX,
                    &buffer, &size, TJSAMP_420, 90, 0) != 0) {
        tjFree(buffer);
        return fail(QString::fromLatin1(tjGetErrorStr2(compressor.get())));
    }
    const QByteArray jpeg(reinterpret_cast<const char*>(buffer), qsizetype(size));
    tjFree(buffer);

    // The shot time in both tags photo tools read; seconds of arc to 1/100 (a whole second is
    // about 30 m, far coarser than the log's four decimals).
    ExifFields fields;
    fields.original = recorded;
    fields.digitized = recorded;
    fields.utcOffset = utcOffset;
    bool lonOk = false, latOk = false;
    const double lon = longitude.trimmed().toDouble(&lonOk);
    const double lat = latitude.trimmed().toDouble(&latOk);
    if (latOk)
        fields.latitude = GpsFromDegrees(lat, true, 100);
    if (lonOk)
        fields.longitude = GpsFromDegrees(lon, false, 100);
    const QByteArray tagged = InsertApp1Segment(jpeg, BuildExifApp1(fields));
    if (tagged.isEmpty())
        return fail(QStringLiteral("Exif block too large"));

    QString why;
    const QString written = WriteNewFile(path, tagged, &why);
    if (written.isEmpty())
        return fail(why);
    if (savedAs)
        *savedAs = written;
    return true;
}

bool CapturePlan::Placed() const
{
    bool lonOk = false, latOk = false;
    entry.GPSLAt.trimmed().toDouble(&lonOk);
    entry.GPSLNg.trimmed().toDouble(&latOk);
    return lonOk && latOk;
}

std::optional<CapturePlan> PlanCapture(const SrtTable& table, int64_t pts, const QString& folder, const QDateTime& videoStart)
{
    const std::optional<int> second = PlaySecondOf(pts);
    if (!second)
        return std::nullopt;
    CapturePlan plan;
    if (const std::optional<videosrt> entry = table.Lookup(*second))
        plan.entry = *entry;
    if (const std::optional<QDateTime> recorded = RecordingTime(plan.entry.Time))
        plan.recorded = *recorded;
    else if (videoStart.isValid())
        plan.recorded = videoStart.addSecs(*second);
    else
        return std::nullopt;
    plan.path = QDir(folder).filePath(CaptureFileName(plan.recorded));
    return plan;
}

std::optional<int> CaptureUtcOffset(const CapturePlan& plan)
{
    bool lonOk = false, latOk = false;
    const double longitude = plan.entry.GPSLAt.trimmed().toDouble(&lonOk);
    const double latitude = plan.entry.GPSLNg.trimmed().toDouble(&latOk);
    const QByteArray zone = lonOk && latOk ? TimeZoneAtPosition(longitude, latitude) : QByteArray();
    if (zone.isEmpty())
        return std::nullopt;
    return UtcOffsetOfWallClock(QTimeZone(zone), plan.recorded.date(), plan.recorded.time());
}
