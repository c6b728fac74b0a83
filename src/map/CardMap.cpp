/*
 * Turns flight logs into map tracks, builds a catalogue's scene from those tracks and the entries'
 * positions, and answers questions about that scene. ReadMapTrack reads a video's log and passes
 * its points to MapTrackOf. SceneOfCatalogue takes the resulting tracks, keyed by video path, and
 * for each row chooses a track or a pin. ScenePositions and HitAt then work on the scene, with
 * HitAt clustering pins by kPinClusterPixels. TrackPositionAt searches a track's points by play
 * second, so those points must be in ascending second order.
 */
#include "map/CardMap.h"

#include "catalogue/Catalogue.h"
#include "map/MapPainter.h"
#include "metadata/FlightLog.h"
#include "metadata/FlightTrack.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

MapTrack MapTrackOf(const QList<FlightTrackPoint>& points)
{
    MapTrack track;
    // This is the altitude of the first kept point that has one, and later altitudes are measured
    // from it: with 512 m first and 547 m later, the later height is 35 m.
    std::optional<double> firstAltitude;
    for (const FlightTrackPoint& point : points) {
        const std::optional<int> second = PlaySecondOfKey(point.key);
        // A point whose key gives no play second is dropped whole, so it sets neither
        // firstAltitude nor home.
        if (!second)
            continue;
        if (!firstAltitude && point.altitude)
            firstAltitude = point.altitude;
        // The height stays 0 only when the point has neither a height nor an altitude.
        double height = 0;
        if (point.height)
            height = *point.height;
        else if (point.altitude && firstAltitude)
            height = *point.altitude - *firstAltitude;
        track.points.append({{point.position.longitude, point.position.latitude}, height, *second});
        // Each point that carries a home overwrites the previous one, so the last one given wins.
        if (point.home)
            track.home = GeoPoint{point.home->longitude, point.home->latitude};
    }
    if (!track.home && !track.points.isEmpty())
        track.home = track.points.front().at;
    return track;
}

MapTrack ReadMapTrack(const QString& videoPath, const std::atomic<bool>* running)
{
    const VideoFlightLog log = ReadVideoFlightTrackLog(videoPath);
    // An empty log, or a flag already cleared, returns an empty track before any parsing.
    if (log.text.isEmpty() || (running && !running->load()))
        return {};
    MapTrack track = MapTrackOf(ReadFlightTrack(log.text, running));
    // The flag is checked again after parsing, so a track cut short by a cancel is thrown away.
    return running && !running->load() ? MapTrack() : track;
}

MapScene SceneOfCatalogue(const Catalogue& catalogue, const MapTracks& tracks, const QSet<int>& selectedRows)
{
    MapScene scene;
    for (int row = 0; row < catalogue.Count(); ++row) {
        const CatalogueEntry& entry = catalogue.Entry(row);
        const bool selected = selectedRows.contains(row);
        if (entry.kind == MediaKind::Video) {
            const auto flight = tracks.constFind(entry.Path());
            // A video with no points in its track falls through and gets a pin if its entry has a
            // position.
            if (flight != tracks.constEnd() && !flight->points.isEmpty()) {
                MapTrack& track = scene.tracks.emplace_back(*flight);
                track.row = row;
                track.selected = selected;
                continue;
            }
        }
        if (entry.position)
            scene.pins.append({*entry.position, row, selected});
    }
    return scene;
}

QList<GeoPoint> ScenePositions(const MapScene& scene)
{
    QList<GeoPoint> positions;
    for (const MapPin& pin : scene.pins)
        positions.append(pin.at);
    for (const MapTrack& track : scene.tracks)
        for (const MapTrack::Point& point : track.points)
            positions.append(point.at);
    return positions;
}

namespace {

// How far from a pin cluster's centre and from a flight's line a click still finds them.
constexpr double kPinReach = 14;
constexpr double kTrackReach = 8;

double DistanceToSegment(QPointF p, QPointF a, QPointF b, double& along)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // along is p's projection onto ab as a fraction, clamped to 0..1; a zero-length segment gives
    // 0. For p=(5,5), a=(0,0), b=(10,0): along=50/100=0.5, distance 5.
    along = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    return QLineF(p, a + ab * along).length();
}

} // namespace

MapHit HitAt(const MapScene& scene, const MapProjection& map, QPointF pixel)
{
    MapHit hit;
    // Pin clusters win over tracks. With <=, a later cluster at an equal distance replaces the
    // earlier one.
    double nearest = kPinReach;
    for (const PinCluster& cluster : ClusterPins(scene.pins, map, kPinClusterPixels)) {
        const double distance = QLineF(pixel, cluster.centre).length();
        if (distance <= nearest) {
            nearest = distance;
            hit.rows.clear();
            for (int pin : cluster.pins)
                hit.rows.append(scene.pins[pin].row);
        }
    }
    if (!hit.rows.isEmpty())
        return hit;
    // Tracks are tried only when no pin cluster lies within reach.
    nearest = kTrackReach;
    for (const MapTrack& track : scene.tracks) {
        for (qsizetype i = 0; i < track.points.size(); ++i) {
            const QPointF a = map.ToPixel(track.points[i].at);
            // The last point is tested as a zero-length segment against itself, so a one-point
            // track can still be hit.
            const QPointF b = i + 1 < track.points.size() ? map.ToPixel(track.points[i + 1].at) : a;
            double along = 0;
            const double distance = DistanceToSegment(pixel, a, b, along);
            if (distance <= nearest) {
                nearest = distance;
                hit.trackRow = track.row;
                // Past the segment's midpoint the later point's second is taken: with along 0.7
                // between seconds 12 and 13, the result is 13.
                hit.second = track.points[along > 0.5 && i + 1 < track.points.size() ? i + 1 : i].second;
            }
        }
    }
    return hit;
}

std::optional<GeoPoint> TrackPositionAt(const MapTrack& track, int second)
{
    // after is the first point whose second is greater; the point before it is the last at or
    // before second. With seconds 0, 1, 3 and second 2, the result is the point at 1.
    const auto after = std::upper_bound(track.points.cbegin(), track.points.cend(), second,
                                        [](int value, const MapTrack::Point& point) { return value < point.second; });
    if (after == track.points.cbegin())
        return std::nullopt;
    return std::prev(after)->at;
}
