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
#include <optional>
#include <vector>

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

// Where the scale bar and the north arrow are drawn, names kept out.
QRectF ScaleBarBox(const MapProjection& map) { return QRectF(12, map.View().height() - 42, 128, 30); }
QRectF NorthArrowBox(const MapProjection& map) { return QRectF(map.View().width() - 42, 10, 28, 48); }

// Shortens the segment from → to to the part of it inside box (Liang–Barsky); false when none is.
bool ClipToView(const QRectF& box, QPointF& from, QPointF& to)
{
    const QPointF step = to - from;
    double enter = 0;
    double leave = 1;
    const std::array<std::pair<double, double>, 4> edges = {{{-step.x(), from.x() - box.left()},
                                                            {step.x(), box.right() - from.x()},
                                                            {-step.y(), from.y() - box.top()},
                                                            {step.y(), box.bottom() - from.y()}}};
    for (const auto& [towards, room] : edges) {
        if (towards == 0) {
            if (room < 0)
                return false; // parallel to this edge and outside it
            continue;
        }
        const double at = room / towards;
        if (towards < 0)
            enter = std::max(enter, at);
        else
            leave = std::min(leave, at);
    }
    if (enter > leave)
        return false;
    const QPointF start = from;
    from = start + step * enter;
    to = start + step * leave;
    return true;
}

// Names placed so that none covers another, the scale bar, the north arrow or what the card
// draws over the map (pins, home points, the drone, flights): each is drawn only where nothing
// lies. What the card draws is kept as squares of a coarse grid, so that a name is checked
// against twenty flights in a few look-ups.
class Labels {
public:
    Labels(QPainter& painter, const MapProjection& map)
        : painter_(painter), view_(QPointF(0, 0), map.View()), taken_{ScaleBarBox(map), NorthArrowBox(map)},
          columns_(int(std::ceil(map.View().width() / kSquare))), rows_(int(std::ceil(map.View().height() / kSquare))),
          covered_(size_t(std::max(columns_, 0)) * size_t(std::max(rows_, 0)), false)
    {
    }
    void Cover(const QRectF& box)
    {
        ForSquares(box, [this](size_t square) {
            covered_[square] = true;
            return true;
        });
    }
    void CoverLine(QPointF from, QPointF to, double width)
    {
        if (!ClipToView(view_.adjusted(-width, -width, width, width), from, to))
            return;
        const QPointF step = to - from;
        const int steps = int(std::ceil(std::hypot(step.x(), step.y()) / (kSquare / 2)));
        const QSizeF size(width, width);
        for (int i = 0; i <= steps; ++i)
            Cover(QRectF(from + step * (steps ? double(i) / steps : 0.0) - QPointF(width / 2, width / 2), size));
    }
    void Place(const QString& text, QPointF centre, const QFont& font, QRectF fitsIn)
    {
        const QFontMetricsF metrics(font);
        QRectF box(0, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
        box.moveCenter(centre);
        if (box.width() > fitsIn.width() || box.height() > fitsIn.height())
            return; // the area is too small on screen to carry its name
        if (!view_.contains(box))
            return; // it would be cut at the edge
        if (std::any_of(taken_.begin(), taken_.end(), [&](const QRectF& other) { return other.intersects(box); }))
            return;
        bool free = true;
        ForSquares(box, [&](size_t square) { return free = !covered_[square]; });
        if (!free)
            return;
        taken_.append(box);
        painter_.setFont(font);
        painter_.setPen(kNameText);
        painter_.drawText(box, Qt::AlignCenter, text);
    }

private:
    static constexpr double kSquare = 8;
    // Calls visit(square) for the grid squares under box while it returns true.
    template <typename Visit>
    void ForSquares(const QRectF& box, Visit visit) const
    {
        const int left = std::max(0, int(std::floor(box.left() / kSquare)));
        const int right = std::min(columns_ - 1, int(std::floor(box.right() / kSquare)));
        const int top = std::max(0, int(std::floor(box.top() / kSquare)));
        const int bottom = std::min(rows_ - 1, int(std::floor(box.bottom() / kSquare)));
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
                if (!visit(size_t(row) * size_t(columns_) + size_t(column)))
                    return;
    }
    QPainter& painter_;
    QRectF view_;
    QList<QRectF> taken_;
    int columns_;
    int rows_;
    std::vector<bool> covered_;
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

// A flight's line: its points as pixels (one within about a pixel of the last one kept is left
// out), the segments outside the view passed over, and runs of segments of one height band drawn
// as one line of the band's colour. A frame of twenty half-hour flights so costs a few thousand
// lines, not tens of thousands.
class TrackLine {
public:
    TrackLine(QPainter& painter, const QRectF& view, double width) : painter_(painter), view_(view), width_(width) {}
    void Segment(QPointF from, QPointF to, double height)
    {
        if (!QRectF(from, to).normalized().adjusted(-width_, -width_, width_, width_).intersects(view_)) {
            Flush();
            return;
        }
        const int band = int(std::floor(std::clamp(height, 0.0, 120.0) / kBandMetres));
        if (band != band_ || run_.isEmpty()) {
            Flush();
            band_ = band;
            run_ << from;
        }
        run_ << to;
    }
    void Flush()
    {
        if (run_.size() >= 2) {
            // Bevelled joins and square caps: round ones cost the stroker an arc at every point.
            painter_.setPen(QPen(MapColours::TrackAt((band_ + 0.5) * kBandMetres), width_, Qt::SolidLine, Qt::SquareCap,
                                 Qt::BevelJoin));
            painter_.drawPolyline(run_);
        }
        run_.clear();
    }

private:
    static constexpr double kBandMetres = 2;
    QPainter& painter_;
    QRectF view_;
    double width_;
    QPolygonF run_;
    int band_ = -1;
};

// The pixels of a flight's points, each with its height, leaving out a point within about a
// pixel of the last one kept (but never the last).
QList<std::pair<QPointF, double>> TrackPixels(const MapProjection& map, const MapTrack& track)
{
    QList<std::pair<QPointF, double>> pixels;
    pixels.reserve(track.points.size());
    for (qsizetype i = 0; i < track.points.size(); ++i) {
        const QPointF pixel = map.ToPixel(track.points[i].at);
        if (!pixels.isEmpty() && i + 1 < track.points.size()
            && std::abs(pixel.x() - pixels.last().first.x()) + std::abs(pixel.y() - pixels.last().first.y()) < 1.5)
            continue;
        pixels.append({pixel, track.points[i].height});
    }
    return pixels;
}

// What the card draws over the map, in pixels of the view: laid out before the names are placed,
// so that they keep clear of it.
struct CardOnMap {
    struct Flight {
        QList<std::pair<QPointF, double>> pixels; // and the height at each
        std::optional<QPointF> home;
        bool selected = false;
        double Width() const { return selected ? 5 : 3; }
    };
    QList<Flight> flights;
    QList<std::pair<QPointF, QImage>> pins; // each picture's top left corner (shared, not copied)
    std::optional<QPointF> marker;
};

constexpr double kHomeRadius = 8;
constexpr double kMarkerRadius = 8;

void PaintTrack(QPainter& painter, const QRectF& view, const CardOnMap::Flight& flight)
{
    const double width = flight.Width();
    if (flight.selected) { // a halo under the colours
        QPolygonF line;
        for (const auto& [pixel, height] : flight.pixels)
            line << pixel;
        painter.setPen(QPen(MapColours::kSelected, width + 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPolyline(line);
    }
    TrackLine line(painter, view, width);
    const auto& pixels = flight.pixels;
    for (qsizetype i = 1; i < pixels.size(); ++i)
        line.Segment(pixels[i - 1].first, pixels[i].first, (pixels[i - 1].second + pixels[i].second) / 2);
    line.Flush();
    if (flight.home) {
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(QColor(0x33, 0x33, 0x33));
        painter.drawEllipse(*flight.home, kHomeRadius, kHomeRadius);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSizeF(8);
        painter.setFont(font);
        painter.drawText(QRectF(*flight.home - QPointF(kHomeRadius, kHomeRadius), QSizeF(2 * kHomeRadius, 2 * kHomeRadius)),
                         Qt::AlignCenter, QStringLiteral("H"));
    }
}

// The picture of a pin, or of pins drawn as one with their count, as it is drawn at every place:
// made once per look and kept, since copying a small picture costs the rasteriser far less than a
// bordered disc and a number each time.
const QImage& PinSprite(qsizetype count, bool selected, const QFont& font, qreal pixelRatio)
{
    thread_local QHash<QString, QImage> sprites;
    const QString text = count == 1 ? QString() : count > 9999 ? QStringLiteral("9999+") : QString::number(count);
    const QString key = QStringLiteral("%1|%2|%3").arg(text).arg(selected).arg(pixelRatio);
    const auto found = sprites.constFind(key);
    if (found != sprites.constEnd())
        return *found;
    if (sprites.size() > 1024)
        sprites.clear();
    const QFontMetricsF metrics(font);
    const double radius = text.isEmpty() ? 6 : std::max(11.0, metrics.horizontalAdvance(text) / 2 + 4);
    const double half = radius + 5;
    QImage sprite(QSizeF(2 * half * pixelRatio, 2 * half * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    sprite.setDevicePixelRatio(pixelRatio);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(half, half);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(MapColours::kSelected);
        painter.drawEllipse(centre, radius + 4, radius + 4);
    }
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(MapColours::kPin);
    painter.drawEllipse(centre, radius, radius);
    if (!text.isEmpty()) {
        painter.setFont(font);
        painter.drawText(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), Qt::AlignCenter, text);
    }
    return *sprites.insert(key, sprite);
}

CardOnMap LayOutCard(const QPainter& painter, const MapProjection& map, const MapScene& scene)
{
    CardOnMap card;
    for (const MapTrack& track : scene.tracks) {
        CardOnMap::Flight flight{TrackPixels(map, track), std::nullopt, track.selected};
        if (track.home)
            flight.home = map.ToPixel(*track.home);
        card.flights.append(std::move(flight));
    }
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(8);
    const qreal pixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const PinCluster& cluster : ClusterPins(scene.pins, map, kPinClusterPixels)) {
        const QImage& sprite = PinSprite(cluster.pins.size(), cluster.selected, font, pixelRatio);
        const QSizeF size = sprite.deviceIndependentSize();
        card.pins.append({cluster.centre - QPointF(size.width() / 2, size.height() / 2), sprite});
    }
    if (scene.marker)
        card.marker = map.ToPixel(*scene.marker);
    return card;
}

void KeepNamesOffTheCard(Labels& labels, const CardOnMap& card)
{
    const auto disc = [](QPointF centre, double radius) {
        return QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    };
    for (const CardOnMap::Flight& flight : card.flights) {
        for (qsizetype i = 1; i < flight.pixels.size(); ++i)
            labels.CoverLine(flight.pixels[i - 1].first, flight.pixels[i].first, flight.Width() + 2);
        if (flight.home)
            labels.Cover(disc(*flight.home, kHomeRadius));
    }
    for (const auto& [corner, sprite] : card.pins)
        labels.Cover(QRectF(corner, sprite.deviceIndependentSize()));
    if (card.marker)
        labels.Cover(disc(*card.marker, kMarkerRadius));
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
    const QRectF box = ScaleBarBox(map);
    const QPointF start(box.left() + 4, box.bottom() - 6);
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
    const QRectF box = NorthArrowBox(map);
    const QPointF tip(box.center().x(), box.top() + 4);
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
    const CardOnMap card = LayOutCard(painter, map, scene);
    Labels labels(painter, map);
    KeepNamesOffTheCard(labels, card);
    if (places) {
        painter.setBrush(Qt::NoBrush);
        PaintOutlines(painter, map, *places, labels);
    }
    for (const CardOnMap::Flight& flight : card.flights)
        PaintTrack(painter, view, flight);
    for (const auto& [corner, sprite] : card.pins)
        painter.drawImage(corner, sprite);
    if (card.marker) {
        painter.setPen(QPen(Qt::white, 2.5));
        painter.setBrush(MapColours::kMarker);
        painter.drawEllipse(*card.marker, kMarkerRadius, kMarkerRadius);
    }
    PaintScaleBar(painter, map);
    PaintNorthArrow(painter, map);
    painter.restore();
}
