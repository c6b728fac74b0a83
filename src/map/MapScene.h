#pragma once
// What the map shows of a card, and how pins that would overlap are gathered into one.

#include "map/MapProjection.h"

#include <QList>
#include <QPointF>
#include <optional>

// A listed photo with a position.
struct MapPin {
    GeoPoint at;
    int row = -1; // its row in the list
    bool selected = false;
};

// A video's flight, second by second.
struct MapTrack {
    struct Point {
        GeoPoint at;
        double height = 0; // metres above the take-off point
        int second = 0;    // the play second it is the drone's position in
    };
    QList<Point> points;
    std::optional<GeoPoint> home;
    int row = -1; // the video's row in the list
    bool selected = false;
};

struct MapScene {
    QList<MapPin> pins;
    QList<MapTrack> tracks;
    std::optional<GeoPoint> marker; // where the playing video's drone is at the current second
};

// Pins drawn as one: those whose pixels fall in one square of the view.
struct PinCluster {
    QPointF centre;   // the mean pixel of its pins
    QList<int> pins;  // indexes into the scene's pins
    bool selected = false; // one of them is
};

// The pins inside the view (with `cell` pixels to spare), gathered by squares of `cell` pixels,
// and clusters of neighbouring squares closer than `cell` gathered into one.
QList<PinCluster> ClusterPins(const QList<MapPin>& pins, const MapProjection& map, double cell);
