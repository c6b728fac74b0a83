#include "preview/FlightLogCommand.h"

#include "catalogue/MediaNames.h"
#include "core/Helpers.h"
#include "metadata/FlightLog.h"
#include "metadata/FlightTrackOutput.h"
#include "services/OfflineGeocoder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <cerrno>

int RunFlightLogCommand(const QString& logPath, const QString& gpxPath, const PlaceLookup& lookup,
                        std::optional<QTimeZone> zone, QTextStream& out, QTextStream& err)
{
    QFile log(logPath);
    const bool folder = QFileInfo(logPath).isDir();
    if (folder || !log.open(QIODevice::ReadOnly)) {
        const int error = folder ? EISDIR : errno;
        err << QStringLiteral("无法读取飞行记录 %1：%2").arg(logPath, SystemErrorText(error)) << Qt::endl;
        return 2;
    }
    // A video stands for its log: the ".SRT" beside it, else the one kept inside it.
    VideoFlightLog read;
    if (HasListedExt(logPath, kVideoExtensions)) {
        log.close();
        read = ReadVideoFlightTrackLog(logPath);
    } else {
        read = ReadFlightLogFile(log);
    }
    // A damaged file is said so, whatever could be read before the damage.
    if (!read.problem.isEmpty())
        err << QStringLiteral("%1：%2").arg(logPath, read.problem) << Qt::endl;
    else if (read.from == FlightLogSource::None)
        err << QStringLiteral("%1 没有飞行记录：旁边没有 .SRT 文件，视频里也没有。").arg(logPath) << Qt::endl;
    if (read.from == FlightLogSource::None)
        return 1;
    const QList<FlightTrackPoint> track = ReadFlightTrack(read.text);
    read.text = QByteArray();
    if (track.isEmpty()) {
        if (read.problem.isEmpty())
            err << QStringLiteral("%1 中没有位置：它不是飞行记录，或者记录里没有 GPS 定位。").arg(logPath) << Qt::endl;
        return 1;
    }
    if (!zone) {
        // A drone's clock keeps the local time of where it flies: the zone of the first fix.
        const FlightLogPoint& first = track.front().position;
        const QByteArray id = TimeZoneAtPosition(first.longitude, first.latitude);
        if (!id.isEmpty())
            zone = QTimeZone(id);
        else
            err << QStringLiteral("无法确定飞行地的时区（离线地名数据不可用），时间不带时区；可用 --tz 指定时区。") << Qt::endl;
    }
    CellPlaces places(lookup);
    for (const FlightTrackPoint& point : track) {
        const QString line = FlightTrackTsvLine(point, places.Of(point.position), zone);
        if (!line.isEmpty())
            out << line << '\n';
    }
    out.flush();
    const int status = read.problem.isEmpty() ? 0 : 1; // a damaged log's track is not the whole flight
    if (gpxPath.isEmpty())
        return status;
    QSaveFile gpx(gpxPath);
    errno = 0;
    if (!gpx.open(QIODevice::WriteOnly) || gpx.write(FlightTrackGpx(track, QFileInfo(logPath).completeBaseName(), zone)) < 0
        || !gpx.commit()) {
        const QString why = errno != 0 ? SystemErrorText(errno) : gpx.errorString();
        err << QStringLiteral("无法写入 GPX 文件 %1：%2").arg(gpxPath, why) << Qt::endl;
        return 1;
    }
    return status;
}
