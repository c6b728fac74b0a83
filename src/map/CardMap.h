#pragma once
// The map of a card without a screen: the scene of a catalogue (its photos as pins, its videos'
// flights as tracks), reading a video's flight for the map, what lies under a pixel, and where the
// drone is at a play second. The map window, the command line and the tests share it.

#include "map/MapScene.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>

class Catalogue;
struct FlightTrackPoint;

// A flight as the map draws it: a point per play second with a position, its height above the
// take-off point (the log's height, else its altitude above the first one's), and the home point
// the log gives (else where the first fix was). Empty when no point has a position.
MapTrack MapTrackOf(const QList<FlightTrackPoint>& points);
// The flight of a video from its log (the ".SRT" beside it, else the one inside it). Reading ends
// early, with an empty track, once running (when given) is cleared.
MapTrack ReadMapTrack(const QString& videoPath, const std::atomic<bool>* running = nullptr);

// Flights already read, by video path.
using MapTracks = QHash<QString, MapTrack>;

// The scene of a catalogue: a pin for each photo with a position, and for each video its flight
// from tracks; a video whose flight is not read (or has no position) is a pin at its listed
// position. Rows in selectedRows are drawn selected.
MapScene SceneOfCatalogue(const Catalogue& catalogue, const MapTracks& tracks, const QSet<int>& selectedRows = {});

// Every position the scene shows: what "全部" fits into the view.
QList<GeoPoint> ScenePositions(const MapScene& scene);

// What a click finds: the rows of the pins drawn at the pixel, else the row of the flight passing
// there with the play second nearest it; nothing (rows empty, trackRow -1) elsewhere.
struct MapHit {
    QList<int> rows;
    int trackRow = -1;
    int second = -1;
    bool Empty() const { return rows.isEmpty() && trackRow < 0; }
};
MapHit HitAt(const MapScene& scene, const MapProjection& map, QPointF pixel);

// Where the drone of a flight is at a play second: the point of that second, else of the last
// second before it that has one; none before the flight's first point.
std::optional<GeoPoint> TrackPositionAt(const MapTrack& track, int second);
