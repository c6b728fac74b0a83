#pragma once
// A flight track for the user and for scripts: one tab-separated line per second, and tracks
// as the GPX 1.1, KML 2.2 and GeoJSON documents map tools read.

#include "metadata/FlightTrack.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>
#include <optional>

// The offset from UTC of a point's time on a drone clock that kept zone's local time; none
// when the point has no time or no zone is known.
std::optional<int> PointUtcOffset(const FlightTrackPoint& point, const std::optional<QTimeZone>& zone);

// "second<TAB>time<TAB>longitude<TAB>latitude<TAB>metres<TAB>height<TAB>place<TAB>offset": the
// play second as a whole number, the time as the drone's clock showed it, the position as the log
// writes it, the distance from home to the centimetre, the height above the take-off point (else
// the altitude the log gives; empty when it gives neither), and the time's offset from UTC
// ("+08:00"; empty when unknown). Empty for a point whose key is no play second.
QString FlightTrackTsvLine(const FlightTrackPoint& point, const QString& place, const std::optional<QTimeZone>& zone);

// The points as one GPX 1.1 track named name: a trkpt per point (less held-over ones, which
// repeat the point before) with lat, lon, ele (the altitude, else the height, when the log gives
// one) and time: the drone's clock with its offset from UTC in zone
// ("2017-08-05T14:11:51+08:00"), or without one when no zone is known.
QByteArray FlightTrackGpx(const QList<FlightTrackPoint>& track, const QString& name, const std::optional<QTimeZone>& zone);

// A video's flight as the files for map tools hold it.
struct NamedFlightTrack {
    QString name; // the video's file name
    QList<FlightTrackPoint> points;
    std::optional<QTimeZone> zone; // of the drone's clock; none when unknown
};

// Each flight as a GPX track, as FlightTrackGpx writes one.
QByteArray FlightTracksGpx(const QList<NamedFlightTrack>& tracks);
// Each flight as a KML placemark with a line string: "lon,lat[,height]" per second (the height
// above the sea when the log gives it for every second, else above the take-off point, else none).
QByteArray FlightTracksKml(const QList<NamedFlightTrack>& tracks);
// A GeoJSON feature collection, a LineString feature per flight: [lon, lat(, height)] per second,
// its name and, in "coordTimes", each second's time as the GPX writes it (empty when unknown).
QByteArray FlightTracksGeoJson(const QList<NamedFlightTrack>& tracks);
