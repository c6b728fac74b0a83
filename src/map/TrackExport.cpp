/*
 * Looks up a file name's extension in one table that also gives the save dialog's filter and the
 * writer for that format. InfoOfPath is the only lookup, shared by TrackFormatOfPath and
 * WriteFlightTracks, so a row added to kFormats is picked up by both. WriteFlightTracks reads each
 * video's flight from its log, gives it the time zone of its first fix and writes all flights to
 * one file.
 */
#include "map/TrackExport.h"

#include "core/Helpers.h"
#include "metadata/FlightLog.h"
#include "metadata/FlightTrackOutput.h"
#include "services/OfflineGeocoder.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace {

struct FormatInfo {
    TrackFormat format;
    // Two slots so GeoJSON can take a second extension; nullptr marks a slot that is not used.
    const char* extensions[2];
    const char* filter;
    QByteArray (*write)(const QList<NamedFlightTrack>&);
};
// The row order is the order of the dialog's filter lines, so GPX comes first.
const FormatInfo kFormats[] = {
    {TrackFormat::Gpx, {"gpx", nullptr}, "GPX 航迹 (*.gpx)", FlightTracksGpx},
    {TrackFormat::Kml, {"kml", nullptr}, "KML 航迹 (*.kml)", FlightTracksKml},
    {TrackFormat::GeoJson, {"geojson", "json"}, "GeoJSON 航迹 (*.geojson *.json)", FlightTracksGeoJson},
};

const FormatInfo* InfoOfPath(const QString& path)
{
    // suffix() is the part after the last dot, lowercased so "a.GPX" matches "gpx".
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const FormatInfo& info : kFormats)
        for (const char* extension : info.extensions)
            if (extension && suffix == QLatin1String(extension))
                return &info;
    return nullptr;
}

} // namespace

std::optional<TrackFormat> TrackFormatOfPath(const QString& path)
{
    const FormatInfo* info = InfoOfPath(path);
    return info ? std::optional(info->format) : std::nullopt;
}

QString TrackFileFilter()
{
    QStringList filters;
    for (const FormatInfo& info : kFormats)
        filters << QString::fromUtf8(info.filter);
    return filters.join(QStringLiteral(";;"));
}

QString WriteFlightTracks(const QStringList& videoPaths, const QString& path)
{
    const FormatInfo* info = InfoOfPath(path);
    if (!info)
        return QStringLiteral("请用 .gpx、.kml 或 .geojson 作为航迹文件的扩展名。");
    QList<NamedFlightTrack> flights;
    for (const QString& video : videoPaths) {
        NamedFlightTrack flight;
        flight.name = QFileInfo(video).fileName();
        flight.points = ReadFlightTrack(ReadVideoFlightTrackLog(video).text);
        // A video whose log gives no points is left out of the file.
        if (flight.points.isEmpty())
            continue;
        const FlightLogPoint& first = flight.points.front().position;
        const QByteArray zone = TimeZoneAtPosition(first.longitude, first.latitude);
        // With no zone found, flight.zone keeps its default.
        if (!zone.isEmpty())
            flight.zone = QTimeZone(zone);
        flights.append(std::move(flight));
    }
    // Reached when every video was left out.
    if (flights.isEmpty())
        return QStringLiteral("地图上没有航迹可以导出。");
    QSaveFile file(path);
    // Cleared so that a nonzero errno after a failure is reported as the system's reason;
    // otherwise QSaveFile's own text is used.
    errno = 0;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so any
    // failure leaves an existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(info->write(flights)) < 0 || !file.commit())
        return QStringLiteral("无法写入航迹文件 %1：%2").arg(path, errno != 0 ? SystemErrorText(errno) : file.errorString());
    return {};
}
