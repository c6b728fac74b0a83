#pragma once
// The map's projection: equirectangular around the centre of the view, a degree of longitude
// drawn cos(latitude of the centre) as long as a degree of latitude, so that what is shown keeps
// its proportions. x grows to the east and y to the south, in pixels of the view.

#include "catalogue/CatalogueEntry.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

// The positions a view shows: longitudes west to east, latitudes south to north.
struct GeoBox {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
    bool Contains(GeoPoint at) const
    {
        return at.longitude >= west && at.longitude <= east && at.latitude >= south && at.latitude <= north;
    }
    bool Intersects(const GeoBox& other) const
    {
        return other.west <= east && other.east >= west && other.south <= north && other.north >= south;
    }
};

class MapProjection {
public:
    // The closest and the farthest a view may be: a pixel of about a centimetre, and the whole
    // world in a few hundred pixels.
    static constexpr double kMostPixelsPerDegree = 1e7;
    static constexpr double kFewestPixelsPerDegree = 1;

    MapProjection(GeoPoint centre, double pixelsPerDegree, QSizeF view);

    // The view of size `view` that shows every position with `margin` pixels to spare at its
    // edges, as close as that allows but no closer than a town's streets (a single position, or
    // many at one spot, is shown in its surroundings). The whole of China without positions.
    static MapProjection Fitting(const QList<GeoPoint>& positions, QSizeF view, double margin);

    QPointF ToPixel(GeoPoint at) const;
    GeoPoint ToPosition(QPointF pixel) const;

    // The same view zoomed in by factor (out when below 1), the position under `pixel` kept there.
    MapProjection ZoomedAt(QPointF pixel, double factor) const;
    // The same view with the map moved by `pixels` (as a drag moves it).
    MapProjection PannedBy(QPointF pixels) const;
    MapProjection Resized(QSizeF view) const;

    GeoPoint Centre() const { return centre_; }
    double PixelsPerDegree() const { return pixelsPerDegree_; }
    QSizeF View() const { return view_; }
    // What the view shows, its edges included.
    GeoBox VisibleBox() const;
    // Ground metres a pixel spans at the centre, east-west and north-south alike.
    double MetresPerPixel() const;

private:
    GeoPoint centre_;
    double pixelsPerDegree_; // of latitude
    double xScale_;          // cos(latitude of the centre): pixels of a degree of longitude per pixel of one of latitude
    QSizeF view_;
};
