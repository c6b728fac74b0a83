// Offsets from UTC as texts, and the zones a user may give by name or by offset.
#include "core/LocalTime.h"

#include <gtest/gtest.h>

namespace {

// UtcOffsetText turns seconds into sign, hours and minutes; for example, -(3·3600 + 1800) = -12600
// gives "-03:30".
TEST(LocalTime, OffsetTextsAreIsoWithSignAndMinutes)
{
    const std::pair<int, const char*> cases[] = {
        {8 * 3600, "+08:00"}, {0, "+00:00"}, {-(3 * 3600 + 1800), "-03:30"}, {5 * 3600 + 45 * 60, "+05:45"}, {-12 * 3600, "-12:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(UtcOffsetText(seconds), QString::fromUtf8(text)) << seconds;
}

// Offsets may have one or two hour digits, an optional colon and surrounding spaces. Out-of-range
// values and unsigned numbers are rejected.
TEST(LocalTime, AZoneIsAnIanaNameOrAFixedOffset)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"+08:00", 8 * 3600},
        {"-5:30", -(5 * 3600 + 1800)},
        {"+0545", 5 * 3600 + 45 * 60},
        {"+8", 8 * 3600},
        {" -03:00 ", -3 * 3600},
        {"+15:00", std::nullopt},
        {"+08:75", std::nullopt},
        {"Asia/Kolkata", 5 * 3600 + 1800},
        {"Etc/GMT-8", 8 * 3600},
        {"Mars/Olympus_Mons", std::nullopt},
        {"", std::nullopt},
        {"8", std::nullopt},
    };
    // A named zone is checked at this one instant. Etc/GMT-8 follows the tz rule that Etc/GMT-N is
    // N hours ahead.
    const QDateTime summer(QDate(2017, 8, 5), QTime(6, 0), Qt::UTC);
    for (const auto& [text, offset] : cases) {
        const std::optional<QTimeZone> zone = ParseTimeZone(QString::fromUtf8(text));
        EXPECT_EQ(zone.has_value(), offset.has_value()) << text;
        if (zone && offset) {
            EXPECT_EQ(zone->offsetFromUtc(summer), *offset) << text;
        }
    }
}

} // namespace
