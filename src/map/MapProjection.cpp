#include "map/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Metres of a degree of latitude (the mean over the meridian).
constexpr double kMetresPerDegree = 111'195;
// A view shows no less than this much around a lone position: a neighbourhood's streets.
constexpr double kClosestFitDegrees = 0.005;
// Beyond this latitude the cosine is held: at the poles a degree of longitude would vanish.
constexpr double kMaxScaledLatitude = 85;

double XScaleAt(double latitude)
{
    return std::cos(std::clamp(latitude, -kMaxScaledLatitude, kMaxScaledLatitude) * std::numbers::pi / 180);
}

} // namespace

MapProjection::MapProjection(GeoPoint centre, double pixelsPerDegree, QSizeF view)
    : centre_{std::clamp(centre.longitude, -180.0, 180.0), std::clamp(centre.latitude, -90.0, 90.0)}
    , pixelsPerDegree_(std::clamp(pixelsPerDegree, kFewestPixelsPerDegree, kMostPixelsPerDegree))
    , xScale_(XScaleAt(centre_.latitude))
    , view_(view)
{
}

MapProjection MapProjection::Fitting(const QList<GeoPoint>& positions, QSizeF view, double margin)
{
    if (positions.isEmpty()) // mainland China, Hainan and the islands of the south
        return Fitting({GeoPoint{73.5, 18.0}, GeoPoint{135.1, 53.6}}, view, margin);
    GeoBox box{positions[0].longitude, positions[0].latitude, positions[0].longitude, positions[0].latitude};
    for (const GeoPoint& at : positions) {
        box.west = std::min(box.west, at.longitude);
        box.east = std::max(box.east, at.longitude);
        box.south = std::min(box.south, at.latitude);
        box.north = std::max(box.north, at.latitude);
    }
    const GeoPoint centre{(box.west + box.east) / 2, (box.south + box.north) / 2};
    const double xScale = XScaleAt(centre.latitude);
    const double width = std::max((box.east - box.west) * xScale, kClosestFitDegrees);
    const double height = std::max(box.north - box.south, kClosestFitDegrees);
    const double usableWidth = std::max(view.width() - 2 * margin, 1.0);
    const double usableHeight = std::max(view.height() - 2 * margin, 1.0);
    return MapProjection(centre, std::min(usableWidth / width, usableHeight / height), view);
}

QPointF MapProjection::ToPixel(GeoPoint at) const
{
    return {view_.width() / 2 + (at.longitude - centre_.longitude) * xScale_ * pixelsPerDegree_,
            view_.height() / 2 - (at.latitude - centre_.latitude) * pixelsPerDegree_};
}

GeoPoint MapProjection::ToPosition(QPointF pixel) const
{
    return {centre_.longitude + (pixel.x() - view_.width() / 2) / (xScale_ * pixelsPerDegree_),
            centre_.latitude - (pixel.y() - view_.height() / 2) / pixelsPerDegree_};
}

MapProjection MapProjection::ZoomedAt(QPointF pixel, double factor) const
{
    const double scale = std::clamp(pixelsPerDegree_ * factor, kFewestPixelsPerDegree, kMostPixelsPerDegree);
    const GeoPoint under = ToPosition(pixel);
    // The centre that puts `under` at `pixel` again at the new scale (and the new centre's cosine).
    const double latitude = under.latitude + (pixel.y() - view_.height() / 2) / scale;
    const double longitude = under.longitude - (pixel.x() - view_.width() / 2) / (XScaleAt(latitude) * scale);
    return MapProjection(GeoPoint{longitude, latitude}, scale, view_);
}

MapProjection MapProjection::PannedBy(QPointF pixels) const
{
    // The old centre lands `pixels` away from the middle, at the new centre's cosine.
    const double latitude = centre_.latitude + pixels.y() / pixelsPerDegree_;
    const double longitude = centre_.longitude - pixels.x() / (XScaleAt(latitude) * pixelsPerDegree_);
    return MapProjection(GeoPoint{longitude, latitude}, pixelsPerDegree_, view_);
}

MapProjection MapProjection::Resized(QSizeF view) const
{
    return MapProjection(centre_, pixelsPerDegree_, view);
}

GeoBox MapProjection::VisibleBox() const
{
    const GeoPoint topLeft = ToPosition({0, 0});
    const GeoPoint bottomRight = ToPosition({view_.width(), view_.height()});
    return {topLeft.longitude, bottomRight.latitude, bottomRight.longitude, topLeft.latitude};
}

double MapProjection::MetresPerPixel() const
{
    return kMetresPerDegree / pixelsPerDegree_;
}
