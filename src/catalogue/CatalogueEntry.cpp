/*
 * Turns an entry's fields into the texts the list shows and the keys are made of, and reads those
 * texts back. Keys join a name with the shot-time text. Positions print with four decimals, and
 * ShownPosition rounds a point the same way so that a looked-up place matches the position shown.
 * Shot times are written and read in one fixed nineteen-character form and kept as UTC wall
 * clocks. Sizes print as MiB with thousands separators. The writers fill character buffers digit
 * by digit instead of calling formatting routines.
 */
#include "catalogue/CatalogueEntry.h"

#include "core/Helpers.h"

#include <array>
#include <charconv>
#include <cmath>

QString CatalogueKey(const QString& name, const QString& shotTimeText)
{
    // Only the two ends of the joined text are trimmed, so spaces inside a name are kept.
    return TrimLowChars(name + shotTimeText);
}

void SetEntryFolder(CatalogueEntry& entry, const QString& folder, const QString& rootText)
{
    const QString root = TrimLowChars(rootText);
    // Only a leading root is taken off: the same text deeper in the path is a folder of its own.
    if (!root.isEmpty() && folder.startsWith(root)) {
        entry.root = root;
        entry.folder = folder.mid(root.size());
    } else {
        entry.root.clear();
        entry.folder = folder;
    }
}

QString PositionText(const std::optional<GeoPoint>& position)
{
    // Longitude comes first, then latitude.
    return position ? CoordinateText(position->longitude) + u',' + CoordinateText(position->latitude) : kNoPosition;
}

std::optional<GeoPoint> PositionFromText(const QString& text)
{
    const QString trimmed = TrimLowChars(text);
    if (trimmed == kNoPosition)
        return std::nullopt;
    std::array<QString, 2> pieces;
    SplitStr(trimmed, pieces, u',');
    bool longitudeOk = false;
    bool latitudeOk = false;
    // Both pieces must read as numbers; if either is missing or unreadable, the result is none.
    const GeoPoint point{pieces[0].toDouble(&longitudeOk), pieces[1].toDouble(&latitudeOk)};
    if (!longitudeOk || !latitudeOk)
        return std::nullopt;
    return point;
}

std::optional<GeoPoint> ShownPosition(GeoPoint point)
{
    // Rounded through the decimal digits the list prints, so the value is exactly the one the
    // shown text reads back as.
    const auto shown = [](double degrees) -> std::optional<double> {
        if (!std::isfinite(degrees))
            return std::nullopt;
        // Fixed notation of the largest finite double needs a little over three hundred
        // characters, so this buffer fits any finite value.
        char text[400];
        // For example, 116.397449 is written as "116.3974" and read back as the double nearest
        // that text.
        const auto written = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, 4);
        double read = 0;
        if (written.ec != std::errc() || std::from_chars(text, written.ptr, read).ec != std::errc())
            return std::nullopt;
        return read + 0.0; // -0.0000 is shown as 0.0000
    };
    const std::optional<double> longitude = shown(point.longitude);
    const std::optional<double> latitude = shown(point.latitude);
    // Both coordinates at zero print as kNoPosition, so that case is treated as no position.
    if (!longitude || !latitude || (*longitude == 0 && *latitude == 0))
        return std::nullopt;
    return GeoPoint{*longitude, *latitude};
}

QString ShotTimeText(const QDateTime& shotTime)
{
    return ShotTimeText(shotTime.date(), shotTime.time());
}

QString ShotTimeText(const QDate& date, const QTime& time)
{
    // Written digit by digit: this runs for every file of a scan.
    if (!date.isValid() || date.year() < 0 || date.year() > 9999)
        return QStringLiteral("0000/00/00 00:00:00");
    char text[20];
    // Writes the last digits of value right to left into text[at] through text[at + digits - 1];
    // higher digits are dropped, and the 0..9999 year check above means the year never loses any.
    const auto put = [&](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = '/';
    put(5, date.month(), 2);
    text[7] = '/';
    put(8, date.day(), 2);
    text[10] = ' ';
    put(11, time.hour(), 2);
    text[13] = ':';
    put(14, time.minute(), 2);
    text[16] = ':';
    put(17, time.second(), 2);
    // The text is 19 characters long; text[19] is never written or read.
    return QString::fromLatin1(text, 19);
}

QDateTime WallClock(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime ShotTimeFromText(const QString& text)
{
    // Read digit by digit, as it was written.
    if (text.size() != 19)
        return {};
    int fields[6] = {};
    // These starts and widths match the layout ShotTimeText writes: the year at 0, then month,
    // day, hour, minute and second at 5, 8, 11, 14 and 17.
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < widths[f]; ++i) {
            const char16_t c = text[starts[f] + i].unicode();
            if (c < u'0' || c > u'9')
                return {};
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    if (text[4] != u'/' || text[7] != u'/' || text[10] != u' ' || text[13] != u':' || text[16] != u':')
        return {};
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    // Digits that form no real date or time, such as month 13 or hour 25, give an invalid result.
    if (!date.isValid() || !time.isValid())
        return {};
    return WallClock(date, time);
}

QString FileSizeText(qint64 bytes)
{
    // Hundredths of a MiB, halves rounded away from zero.
    const qint64 hundredths = std::llround(double(bytes) * 100.0 / 1048576.0);
    // Written right to left: two decimals, the point, then digits with "," every three.
    char text[40];
    char* at = text + sizeof text;
    qint64 rest = hundredths;
    *--at = char('0' + rest % 10);
    rest /= 10;
    *--at = char('0' + rest % 10);
    rest /= 10;
    *--at = '.';
    int digits = 0;
    // At least one integer digit is always written, so zero bytes give "0.00" first and then
    // ".00".
    do {
        if (digits > 0 && digits % 3 == 0)
            *--at = ',';
        *--at = char('0' + rest % 10);
        rest /= 10;
        ++digits;
    } while (rest > 0);
    qsizetype length = text + sizeof text - at;
    if (length >= 3 && *at == '0') { // ".50" rather than "0.50"
        ++at;
        --length;
    }
    return QString::fromLatin1(at, length);
}
