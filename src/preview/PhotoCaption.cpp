/*
 * Builds the caption of a photo from its Exif data: the digitized time, then a place. The place is
 * the list's own one, or else one looked up in the place cache by the photo's GPS cell.
 */
#include "preview/PhotoCaption.h"

#include "catalogue/FolderScan.h"
#include "core/Helpers.h"
#include "metadata/ExifData.h"
#include "services/Geocoder.h"
#include "services/LocationCache.h"
#include "services/PlaceResolver.h"

QString PhotoPlaceKey(const TExifData& exif)
{
    const double longitude = GpsDegrees(exif.GPSLongitude(0), exif.GPSLongitude(1), exif.GPSLongitude(2), exif.GPSLongitudeRef());
    const double latitude = GpsDegrees(exif.GPSLatitude(0), exif.GPSLatitude(1), exif.GPSLatitude(2), exif.GPSLatitudeRef());
    const QString longitudeText = CoordinateText(longitude);
    const QString latitudeText = CoordinateText(latitude);
    // Both coordinates reading zero means no GPS position, so no key.
    if (longitudeText == QLatin1String("0.0000") && latitudeText == QLatin1String("0.0000"))
        return {};
    // The key is made from the coordinate texts parsed back, not from the raw degrees.
    return GpsCellKey(longitudeText.toDouble(), latitudeText.toDouble());
}

QString PhotoCaption(const TExifData& exif, const QString& listPlace)
{
    QString date;
    QDate day;
    QTime time;
    if (!exif.DateTimeDigitized().MissingOrInvalid() && DaysToDateAndTime(exif.DateTimeDigitized().AsDateTime(), day, time))
        date = QDateTime(day, time).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    QString place = TrimLowChars(listPlace);
    // A missing or pending place in the list falls back to the cache.
    if (place.isEmpty() || place == kPlacePending) {
        place.clear();
        const QString key = PhotoPlaceKey(exif);
        if (!key.isEmpty())
            place = CachedPlace(key).value_or(QString());
    }
    // Without a place the caption is the date alone.
    return place.isEmpty() ? date : date + u' ' + place;
}
