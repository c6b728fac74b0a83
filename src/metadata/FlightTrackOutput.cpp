/*
 * Turns the points ReadFlightTrack gives into text for users and map tools: one tab-separated line
 * per point, and GPX, KML and GeoJSON documents over a list of named tracks. The three document
 * writers pick their points through SecondsOf, which drops keys that are no play second and
 * held-over points. GPX and GeoJSON share Elevation and PointInstant, so a point gets the same
 * height and time in both. Every UTC offset comes from PointUtcOffset, which parses the drone's
 * clock text and asks the zone for the offset at that wall-clock time.
 */
#include "metadata/FlightTrackOutput.h"

#include "core/LocalTime.h"

#include <QXmlStreamWriter>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// Prefers the height above the take-off point, the reverse of Elevation below; only the
// tab-separated line uses this order.
std::optional<double> HeightOrAltitude(const FlightTrackPoint& point)
{
    return point.height ? point.height : point.altitude;
}

// Degrees as GPX wants them: a plain decimal, longitude 180 written as -180.
QString GpxDegrees(double degrees, bool longitude)
{
    // Only 180 and above is folded, so 180 is written as -180 and 190 as -170.
    if (longitude && degrees >= 180)
        degrees -= 360;
    // A fixed seven decimals, never an exponent: 113.5 is written "113.5000000", and the last
    // place is about a centimetre on the ground.
    return QString::number(degrees, 'f', 7);
}

// "yyyy.MM.dd hh:mm:ss" as an XML date and time.
QString GpxTime(const QString& time)
{
    QString text = time;
    // Replaces by position, so the text must have the "yyyy.MM.dd hh:mm:ss" layout: "2017.08.05
    // 14:11:51" becomes "2017-08-05T14:11:51".
    text.replace(4, 1, u'-').replace(7, 1, u'-').replace(10, 1, u'T');
    return text;
}

} // namespace

std::optional<int> PointUtcOffset(const FlightTrackPoint& point, const std::optional<QTimeZone>& zone)
{
    // An empty or malformed time parses to an invalid QDateTime, which, like a missing or invalid
    // zone, yields no offset.
    const QDateTime clock = QDateTime::fromString(point.time, QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    if (!zone || !zone->isValid() || !clock.isValid())
        return std::nullopt;
    // The drone's clock is local time in zone, so the offset is looked up by that local date and
    // time rather than by an instant.
    return UtcOffsetOfWallClock(*zone, clock.date(), clock.time());
}

QString FlightTrackTsvLine(const FlightTrackPoint& point, const QString& place, const std::optional<QTimeZone>& zone)
{
    // A key cut from a malformed six-line log is no play second; such a point gives an empty line.
    const std::optional<int> second = PlaySecondOfKey(point.key);
    if (!second)
        return {};
    const std::optional<double> height = HeightOrAltitude(point);
    const std::optional<int> offset = PointUtcOffset(point, zone);
    // The position is written as the log's own text, trimmed, so it keeps the log's digits; the
    // distance is rounded to two places (12.345678 gives "12.35").
    return QString::number(*second) + u'\t' + point.time + u'\t' + point.position.longitudeText.trimmed() + u'\t'
           + point.position.latitudeText.trimmed() + u'\t' + QString::number(point.distance, 'f', 2) + u'\t'
           + (height ? QString::number(*height) : QString()) + u'\t' + place + u'\t'
           + (offset ? UtcOffsetText(*offset) : QString());
}

namespace {

// The points a file for other tools holds: those of a play second, less held-over ones, which
// repeat the point before.
QList<FlightTrackPoint> SecondsOf(const QList<FlightTrackPoint>& track)
{
    // Keeps the order of track, which ReadFlightTrack gives in play order.
    QList<FlightTrackPoint> points;
    for (const FlightTrackPoint& point : track)
        if (PlaySecondOfKey(point.key) && !point.heldOver)
            points.append(point);
    return points;
}

// The time of a point as an XML date and time with its offset from UTC when the zone is known;
// empty when the log gives none.
QString PointInstant(const FlightTrackPoint& point, const std::optional<QTimeZone>& zone)
{
    // Without a time the GPX point gets no time element and the GeoJSON point an empty string.
    if (point.time.isEmpty())
        return {};
    const std::optional<int> offset = PointUtcOffset(point, zone);
    return GpxTime(point.time) + (offset ? UtcOffsetText(*offset) : QString());
}

// The altitude above the sea first, else the height above take-off, chosen point by point, so one
// track can mix the two.
std::optional<double> Elevation(const FlightTrackPoint& point)
{
    return point.altitude ? point.altitude : point.height;
}

} // namespace

QByteArray FlightTrackGpx(const QList<FlightTrackPoint>& track, const QString& name, const std::optional<QTimeZone>& zone)
{
    // One track is written as a list of one, so the single and the many-track GPX are the same
    // document.
    return FlightTracksGpx({NamedFlightTrack{name, track, zone}});
}

QByteArray FlightTracksGpx(const QList<NamedFlightTrack>& tracks)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("gpx"));
    // The default namespace on the root element puts every element written after it into GPX 1.1
    // without prefixes.
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("ORVEK-FILE"));
    for (const NamedFlightTrack& track : tracks) {
        xml.writeStartElement(QStringLiteral("trk"));
        xml.writeTextElement(QStringLiteral("name"), track.name);
        xml.writeStartElement(QStringLiteral("trkseg"));
        // An empty track still gets its trk, name and an empty trkseg.
        for (const FlightTrackPoint& point : SecondsOf(track.points)) {
            xml.writeStartElement(QStringLiteral("trkpt"));
            xml.writeAttribute(QStringLiteral("lat"), GpxDegrees(point.position.latitude, false));
            xml.writeAttribute(QStringLiteral("lon"), GpxDegrees(point.position.longitude, true));
            // ele is left out when the point has neither altitude nor height.
            if (const std::optional<double> elevation = Elevation(point))
                xml.writeTextElement(QStringLiteral("ele"), QString::number(*elevation, 'f', 2));
            if (const QString instant = PointInstant(point, track.zone); !instant.isEmpty())
                xml.writeTextElement(QStringLiteral("time"), instant);
            xml.writeEndElement();
        }
        xml.writeEndElement(); // trkseg
        xml.writeEndElement(); // trk
    }
    // Closes the gpx element that is still open.
    xml.writeEndDocument();
    return document;
}

QByteArray FlightTracksKml(const QList<NamedFlightTrack>& tracks)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("kml"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("ORVEK-FILE"));
    for (const NamedFlightTrack& track : tracks) {
        const QList<FlightTrackPoint> points = SecondsOf(track.points);
        // Heights above the sea where the log gives them for every second, else above the take-off
        // point, else none.
        const bool aboveSea = std::all_of(points.begin(), points.end(), [](const auto& p) { return p.altitude.has_value(); });
        // all_of on an empty list is true, so a track with no points gets "absolute" and an empty
        // coordinates element.
        const bool aboveGround = std::all_of(points.begin(), points.end(), [](const auto& p) { return p.height.has_value(); });
        xml.writeStartElement(QStringLiteral("Placemark"));
        xml.writeTextElement(QStringLiteral("name"), track.name);
        xml.writeStartElement(QStringLiteral("LineString"));
        xml.writeTextElement(QStringLiteral("altitudeMode"), aboveSea      ? QStringLiteral("absolute")
                                                             : aboveGround ? QStringLiteral("relativeToGround")
                                                                           : QStringLiteral("clampToGround"));
        QStringList coordinates;
        for (const FlightTrackPoint& point : points) {
            // KML wants longitude first, the reverse of GPX's lat and lon attributes.
            QString coordinate = GpxDegrees(point.position.longitude, true) + u',' + GpxDegrees(point.position.latitude, false);
            // One second without an altitude switches the whole track to heights above take-off;
            // the dereference is sound because all_of checked every point.
            if (aboveSea || aboveGround)
                coordinate += u',' + QString::number(aboveSea ? *point.altitude : *point.height, 'f', 2);
            coordinates << coordinate;
        }
        // Tuples separated by single spaces, as KML's coordinates element wants them.
        xml.writeTextElement(QStringLiteral("coordinates"), coordinates.join(u' '));
        xml.writeEndElement(); // LineString
        xml.writeEndElement(); // Placemark
    }
    // Closes the Document and kml elements.
    xml.writeEndDocument();
    return document;
}

QByteArray FlightTracksGeoJson(const QList<NamedFlightTrack>& tracks)
{
    using Json = nlohmann::ordered_json; // the members in the order GeoJSON readers show them
    Json features = Json::array();
    for (const NamedFlightTrack& track : tracks) {
        Json coordinates = Json::array();
        Json times = Json::array();
        for (const FlightTrackPoint& point : SecondsOf(track.points)) {
            // The same folding as GpxDegrees, but stored as a number, so the JSON has no fixed
            // count of decimals.
            const double longitude = point.position.longitude >= 180 ? point.position.longitude - 360 : point.position.longitude;
            Json coordinate = {longitude, point.position.latitude};
            if (const std::optional<double> elevation = Elevation(point))
                coordinate.push_back(*elevation);
            coordinates.push_back(std::move(coordinate));
            // coordTimes is parallel to coordinates; an empty string for an unknown time keeps the
            // indices aligned.
            times.push_back(PointInstant(point, track.zone).toStdString());
        }
        features.push_back({
            {"type", "Feature"},
            {"properties", {{"name", track.name.toStdString()}, {"coordTimes", std::move(times)}}},
            {"geometry", {{"type", "LineString"}, {"coordinates", std::move(coordinates)}}},
        });
    }
    const Json collection = {{"type", "FeatureCollection"}, {"features", std::move(features)}};
    // Indented by four spaces and ended by a newline.
    return QByteArray::fromStdString(collection.dump(4)) + '\n';
}
