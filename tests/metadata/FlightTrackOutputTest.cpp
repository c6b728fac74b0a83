// The flights as the files map tools read, read back as those tools would: GPX and KML as XML,
// GeoJSON as JSON. Each holds every second once (a held-over second repeats the one before and is
// left out), its position, its height and, where the files carry it, its time with its offset.
#include "metadata/FlightTrackOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

FlightTrackPoint Point(int second, double longitude, double latitude)
{
    FlightTrackPoint point;
    point.key = KeyOfPlaySecond(second);
    point.position = {longitude, latitude, QString::number(longitude, 'f', 6), QString::number(latitude, 'f', 6)};
    return point;
}

// Two flights: one over Chengdu with times and heights above the sea, its clock on Beijing time;
// one with heights above the take-off point only, no times, and a second held over.
QList<NamedFlightTrack> Flights()
{
    NamedFlightTrack chengdu{QStringLiteral("DJI_0001.MP4"), {}, QTimeZone("Asia/Shanghai")};
    for (int second = 0; second < 3; ++second) {
        FlightTrackPoint point = Point(second, 104.06 + second * 0.0001, 30.66);
        point.time = QStringLiteral("2021.06.12 10:15:%1").arg(42 + second);
        point.altitude = 500 + second;
        point.height = 10 + second;
        chengdu.points.append(point);
    }
    NamedFlightTrack noClock{QStringLiteral("航拍 2.MOV"), {}, std::nullopt};
    for (int second = 0; second < 2; ++second) {
        FlightTrackPoint point = Point(second, -122.42, 37.77 + second * 0.0001);
        point.height = 20.5;
        noClock.points.append(point);
    }
    FlightTrackPoint heldOver = noClock.points.last();
    heldOver.key = KeyOfPlaySecond(2);
    heldOver.heldOver = true;
    noClock.points.append(heldOver);
    return {chengdu, noClock};
}

// name: "lon,lat,ele|time" per point, of each track of a GPX or each placemark of a KML.
QMap<QString, QStringList> ReadXmlTracks(const QByteArray& document, bool kml)
{
    QMap<QString, QStringList> tracks;
    QXmlStreamReader xml(document);
    QString name;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = xml.name();
        if (element == u"name") {
            name = xml.readElementText();
        } else if (element == u"trkpt") {
            const QString lat = xml.attributes().value("lat").toString();
            const QString lon = xml.attributes().value("lon").toString();
            QString ele, time;
            while (xml.readNextStartElement())
                (xml.name() == u"ele" ? ele : time) = xml.readElementText();
            tracks[name] << lon + u',' + lat + u',' + ele + u'|' + time;
        } else if (kml && element == u"altitudeMode") {
            tracks[name] << xml.readElementText();
        } else if (kml && element == u"coordinates") {
            tracks[name] << xml.readElementText().split(u' ');
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return tracks;
}

TEST(FlightTrackOutput, GpxKmlAndGeoJsonHoldEachFlightSecondBySecond)
{
    const QList<NamedFlightTrack> flights = Flights();

    const QMap<QString, QStringList> gpx = ReadXmlTracks(FlightTracksGpx(flights), false);
    EXPECT_EQ(gpx.value("DJI_0001.MP4"), QStringList({"104.0600000,30.6600000,500.00|2021-06-12T10:15:42+08:00",
                                                      "104.0601000,30.6600000,501.00|2021-06-12T10:15:43+08:00",
                                                      "104.0602000,30.6600000,502.00|2021-06-12T10:15:44+08:00"}));
    EXPECT_EQ(gpx.value("航拍 2.MOV"), QStringList({"-122.4200000,37.7700000,20.50|", "-122.4200000,37.7701000,20.50|"}));
    EXPECT_EQ(FlightTracksGpx({flights[0]}), FlightTrackGpx(flights[0].points, flights[0].name, flights[0].zone));

    const QMap<QString, QStringList> kml = ReadXmlTracks(FlightTracksKml(flights), true);
    EXPECT_EQ(kml.value("DJI_0001.MP4"), QStringList({"absolute", "104.0600000,30.6600000,500.00",
                                                      "104.0601000,30.6600000,501.00", "104.0602000,30.6600000,502.00"}));
    EXPECT_EQ(kml.value("航拍 2.MOV"), QStringList({"relativeToGround", "-122.4200000,37.7700000,20.50",
                                                   "-122.4200000,37.7701000,20.50"}));

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(FlightTracksGeoJson(flights), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(json["type"].toString(), "FeatureCollection");
    const QJsonArray features = json["features"].toArray();
    ASSERT_EQ(features.size(), 2);
    const QJsonObject first = features[0].toObject();
    EXPECT_EQ(first["properties"]["name"].toString(), "DJI_0001.MP4");
    EXPECT_EQ(first["geometry"]["type"].toString(), "LineString");
    const QJsonArray coordinates = first["geometry"]["coordinates"].toArray();
    ASSERT_EQ(coordinates.size(), 3);
    EXPECT_DOUBLE_EQ(coordinates[1][0].toDouble(), 104.0601);
    EXPECT_DOUBLE_EQ(coordinates[1][1].toDouble(), 30.66);
    EXPECT_DOUBLE_EQ(coordinates[1][2].toDouble(), 501);
    EXPECT_EQ(first["properties"]["coordTimes"][2].toString(), "2021-06-12T10:15:44+08:00");
    const QJsonObject second = features[1].toObject();
    EXPECT_EQ(second["geometry"]["coordinates"].toArray().size(), 2) << "the held-over second left out";
    EXPECT_EQ(second["properties"]["coordTimes"][0].toString(), "");
}

} // namespace
