#include "map/MapPainter.h"

#include "services/PlaceData.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>

QColor MapColours::TrackAt(double height)
{
    // Blue, green, orange, red at 0, 40, 80 and 120 m, blended between.
    static const std::array<QColor, 4> stops = {QColor(0x2B, 0x6C, 0xD8), QColor(0x2E, 0xA0, 0x4A),
                                                QColor(0xF0, 0x9A, 0x1A), QColor(0xD7, 0x26, 0x26)};
    const double at = std::clamp(height / 40.0, 0.0, 3.0);
    const int low = std::min(int(at), 2);
    const double share = at - low;
    const QColor& a = stops[low];
    const QColor& b = stops[low + 1];
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share), float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share));
}

namespace {

// Outlines are drawn when the view spans no more than this many degrees of latitude: beyond, a
// county is a few pixels and the whole country's borders would cost a frame.
constexpr double kOutlineSpanDegrees = 12;
const QColor kChinaLine(0x9A, 0x94, 0x88);
const QColor kWorldLine(0xB8, 0xB2, 0xA6);
const QColor kNameText(0x55, 0x50, 0x48);

// An outline's points as pixels, a point closer than about a pixel to the last one left out.
QPolygonF OutlinePolygon(const PlaceData::Outline& outline, const MapProjection& map)
{
    QPolygonF polygon;
    const double unit = 1.0 / PlaceData::kUnitsPerDegree;
    for (uint32_t i = 0; i < outline.pointCount; ++i) {
        const QPointF pixel = map.ToPixel({outline.points[i].x * unit, outline.points[i].y * unit});
        if (polygon.isEmpty() || std::abs(pixel.x() - polygon.last().x()) + std::abs(pixel.y() - polygon.last().y()) >= 1)
            polygon << pixel;
    }
    return polygon;
}

// Names placed so that none covers another: each is drawn only where no earlier one lies.
class Labels {
public:
    explicit Labels(QPainter& painter) : painter_(painter) {}
    void Place(const QString& text, QPointF centre, const QFont& font, QRectF fitsIn)
    {
        const QFontMetricsF metrics(font);
        QRectF box(0, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
        box.moveCenter(centre);
        if (box.width() > fitsIn.width() || box.height() > fitsIn.height())
            return; // the area is too small on screen to carry its name
        if (std::any_of(taken_.begin(), taken_.end(), [&](const QRectF& other) { return other.intersects(box); }))
            return;
        taken_.append(box);
        painter_.setFont(font);
        painter_.setPen(kNameText);
        painter_.drawText(box, Qt::AlignCenter, text);
    }

private:
    QPainter& painter_;
    QList<QRectF> taken_;
};

void PaintOutlines(QPainter& painter, const MapProjection& map, const PlaceData& places, Labels& labels)
{
    const GeoBox box = map.VisibleBox();
    if (box.north - box.south > kOutlineSpanDegrees)
        return;
    // Each area's extent on screen and the city's, for their names.
    QHash<int, QRectF> areaBoxes;
    QHash<QString, QRectF> cityBoxes;
    QHash<int, std::pair<QString, bool>> areaNames;
    const QRectF view(QPointF(0, 0), map.View());
    for (const PlaceData::Outline& outline : places.OutlinesIn(box.west, box.south, box.east, box.north)) {
        const QPolygonF polygon = OutlinePolygon(outline, map);
        painter.setPen(QPen(outline.china ? kChinaLine : kWorldLine, outline.china ? 1.0 : 1.4));
        painter.drawPolygon(polygon);
        const QRectF extent = polygon.boundingRect();
        QRectF& areaBox = areaBoxes[outline.area];
        areaBox = areaBox.isNull() ? extent : areaBox.united(extent);
        if (outline.china) {
            QRectF& cityBox = cityBoxes[outline.upper];
            cityBox = cityBox.isNull() ? extent : cityBox.united(extent);
        }
        areaNames.insert(outline.area, {outline.lower, outline.china});
    }
    // Cities in bold first, then districts and counties (or regions) in a fine hand, each at the
    // middle of what of it is on screen.
    QFont city = painter.font();
    city.setBold(true);
    city.setPointSizeF(11);
    QFont district = painter.font();
    district.setPointSizeF(8.5);
    for (auto it = cityBoxes.cbegin(); it != cityBoxes.cend(); ++it) {
        const QRectF shown = it.value().intersected(view);
        labels.Place(it.key(), shown.center(), city, shown);
    }
    for (auto it = areaBoxes.cbegin(); it != areaBoxes.cend(); ++it) {
        const QRectF shown = it.value().intersected(view);
        labels.Place(areaNames[it.key()].first, shown.center() + QPointF(0, 14), district, shown);
    }
}

void PaintTrack(QPainter& painter, const MapProjection& map, const MapTrack& track)
{
    const double width = track.selected ? 5 : 3;
    if (track.selected) { // a halo under the colours
        QPolygonF line;
        for (const MapTrack::Point& point : track.points)
            line << map.ToPixel(point.at);
        painter.setPen(QPen(MapColours::kSelected, width + 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(line);
    }
    for (qsizetype i = 1; i < track.points.size(); ++i) {
        const MapTrack::Point& a = track.points[i - 1];
        const MapTrack::Point& b = track.points[i];
        painter.setPen(QPen(MapColours::TrackAt((a.height + b.height) / 2), width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(map.ToPixel(a.at), map.ToPixel(b.at));
    }
    if (track.home) {
        const QPointF home = map.ToPixel(*track.home);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(QColor(0x33, 0x33, 0x33));
        painter.drawEllipse(home, 8, 8);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSizeF(8);
        painter.setFont(font);
        painter.drawText(QRectF(home - QPointF(8, 8), QSizeF(16, 16)), Qt::AlignCenter, QStringLiteral("H"));
    }
}

void PaintPins(QPainter& painter, const MapProjection& map, const QList<MapPin>& pins)
{
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(8);
    painter.setFont(font);
    for (const PinCluster& cluster : ClusterPins(pins, map, kPinClusterPixels)) {
        const bool one = cluster.pins.size() == 1;
        const double radius = one ? 6 : 11;
        if (cluster.selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(MapColours::kSelected);
            painter.drawEllipse(cluster.centre, radius + 4, radius + 4);
        }
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(MapColours::kPin);
        painter.drawEllipse(cluster.centre, radius, radius);
        if (!one)
            painter.drawText(QRectF(cluster.centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), Qt::AlignCenter,
                             QString::number(cluster.pins.size()));
    }
}

// A bar of a round length (1, 2 or 5 times a power of ten metres) at most 120 pixels long.
void PaintScaleBar(QPainter& painter, const MapProjection& map)
{
    const double most = 120 * map.MetresPerPixel();
    double metres = std::pow(10, std::floor(std::log10(most)));
    for (const double step : {5.0, 2.0})
        if (metres * step <= most) {
            metres *= step;
            break;
        }
    const double length = metres / map.MetresPerPixel();
    const QPointF start(16, map.View().height() - 18);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    painter.drawLine(start, start + QPointF(length, 0));
    painter.drawLine(start, start - QPointF(0, 6));
    painter.drawLine(start + QPointF(length, 0), start + QPointF(length, -6));
    const QString text = metres >= 1000 ? QStringLiteral("%1 公里").arg(metres / 1000) : QStringLiteral("%1 米").arg(metres);
    QFont font = painter.font();
    font.setBold(false);
    font.setPointSizeF(9);
    painter.setFont(font);
    painter.drawText(QRectF(start.x(), start.y() - 22, std::max(length, 80.0), 16), Qt::AlignLeft | Qt::AlignBottom, text);
}

void PaintNorthArrow(QPainter& painter, const MapProjection& map)
{
    const QPointF tip(map.View().width() - 28, 14);
    QPolygonF arrow;
    arrow << tip << tip + QPointF(8, 22) << tip + QPointF(0, 16) << tip + QPointF(-8, 22);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawPolygon(arrow);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(9);
    painter.setFont(font);
    painter.drawText(QRectF(tip.x() - 10, tip.y() + 22, 20, 18), Qt::AlignCenter, QStringLiteral("北"));
}

} // namespace

void PaintMap(QPainter& painter, const MapProjection& map, const PlaceData* places, const MapScene& scene)
{
    painter.save();
    const QRectF view(QPointF(0, 0), map.View());
    painter.setClipRect(view);
    painter.fillRect(view, MapColours::kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    Labels labels(painter);
    if (places) {
        painter.setBrush(Qt::NoBrush);
        PaintOutlines(painter, map, *places, labels);
    }
    for (const MapTrack& track : scene.tracks)
        PaintTrack(painter, map, track);
    PaintPins(painter, map, scene.pins);
    if (scene.marker) {
        painter.setPen(QPen(Qt::white, 2.5));
        painter.setBrush(MapColours::kMarker);
        painter.drawEllipse(map.ToPixel(*scene.marker), 8, 8);
    }
    PaintScaleBar(painter, map);
    PaintNorthArrow(painter, map);
    painter.restore();
}
