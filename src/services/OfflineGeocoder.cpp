/*
 * Loads the offline place data once, on the first call of SharedPlaceData from any thread, and
 * hands out copies of the shared pointer so look-ups run outside the lock. A failed load is kept
 * too: its null data and error come back on every call until SetPlaceDataPath clears the state for
 * a reload. The name and time zone look-ups fall back to "未知" or an empty zone when there is no
 * data.
 */
#include "services/OfflineGeocoder.h"

#include "services/AppPaths.h"

#include <QFileInfo>
#include <mutex>

namespace {

std::mutex dataMutex;
QString pathOverride;        // guarded by dataMutex
bool loaded = false;         // guarded by dataMutex
OfflinePlaceData sharedData; // guarded by dataMutex

const QString kUnknownPlace = QStringLiteral("未知");

} // namespace

QString PlaceDataPath()
{
    const QString name = QStringLiteral("places.dat");
    const QString beside = ProgramDir() + name;
    const QString installed = ProgramDir() + QStringLiteral("../share/orvek-file/") + name;
    // The file beside the program wins; when neither file exists that path is still returned, so
    // the not-found error names it.
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : QFileInfo(installed).absoluteFilePath();
}

OfflinePlaceData SharedPlaceData()
{
    std::lock_guard lock(dataMutex);
    if (!loaded) {
        const QString path = pathOverride.isEmpty() ? PlaceDataPath() : pathOverride;
        sharedData.data = PlaceData::Load(path, sharedData.error);
        // Set even when Load fails, so a missing or damaged file is not read again on each call.
        loaded = true;
    }
    return sharedData;
}

void SetPlaceDataPath(const QString& path)
{
    std::lock_guard lock(dataMutex);
    pathOverride = path;
    loaded = false;
    sharedData = {};
}

QString OfflinePlaceText(const PlaceData& data, const QString& longitude, const QString& latitude)
{
    bool longitudeOk = false;
    bool latitudeOk = false;
    const double x = longitude.trimmed().toDouble(&longitudeOk);
    const double y = latitude.trimmed().toDouble(&latitudeOk);
    // Trimmed texts that do not parse give "未知" here; parsed numbers out of range are left to
    // PlaceAt to reject.
    return longitudeOk && latitudeOk ? data.PlaceAt(x, y) : kUnknownPlace;
}

QString GetOfflinePlaceName(const QString& longitude, const QString& latitude)
{
    const OfflinePlaceData shared = SharedPlaceData();
    return shared.data ? OfflinePlaceText(*shared.data, longitude, latitude) : kUnknownPlace;
}

QByteArray TimeZoneAtPosition(double longitude, double latitude)
{
    const OfflinePlaceData shared = SharedPlaceData();
    return shared.data ? shared.data->TimeZoneAt(longitude, latitude) : QByteArray();
}
