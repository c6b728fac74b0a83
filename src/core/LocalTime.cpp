#include "core/LocalTime.h"

#include <QRegularExpression>
#include <cstdlib>

int UtcOffsetOfWallClock(const QTimeZone& zone, const QDate& date, const QTime& time)
{
    // The wall clock read as if it were UTC; the true instant is that less the offset.
    const QDateTime naive(date, time, Qt::UTC);
    const int before = zone.offsetFromUtc(naive.addSecs(-86400));
    const int after = zone.offsetFromUtc(naive.addSecs(86400));
    const auto holds = [&](int offset) { return zone.offsetFromUtc(naive.addSecs(-offset)) == offset; };
    const bool beforeHolds = holds(before);
    const bool afterHolds = holds(after);
    if (beforeHolds && afterHolds)
        return std::max(before, after); // twice: the first time is the one with the larger offset
    if (afterHolds)
        return after;
    return before; // held before the day, or skipped: the clock was not yet put forward
}

QString UtcOffsetText(int seconds)
{
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(QString(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

std::optional<QTimeZone> ParseTimeZone(const QString& text)
{
    static const QRegularExpression offset(QStringLiteral("^([+-])(\\d{1,2}):?(\\d{2})?$"));
    const QString trimmed = text.trimmed();
    if (const QRegularExpressionMatch m = offset.match(trimmed); m.hasMatch()) {
        const int hours = m.captured(2).toInt();
        const int minutes = m.captured(3).toInt();
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        const int seconds = (hours * 3600 + minutes * 60) * (m.captured(1) == u"-" ? -1 : 1);
        return QTimeZone(seconds);
    }
    // Etc/GMT-8 and the like are valid zones though Qt does not list them as available.
    const QTimeZone named(trimmed.toUtf8());
    if (trimmed.isEmpty() || !named.isValid())
        return std::nullopt;
    return named;
}
