#pragma once
// Wall-clock times on a real clock: the offset from UTC a time read off a drone's or camera's
// clock had where it was taken, and the texts of such offsets.

#include <QDateTime>
#include <QTimeZone>
#include <optional>

// The offset from UTC, in seconds, of a wall-clock time in a zone. A time the zone skips (when
// clocks go forward) takes the offset before the change: a clock that was not yet put forward
// shows it. A time that happens twice (when clocks go back) takes the first, summer, offset.
int UtcOffsetOfWallClock(const QTimeZone& zone, const QDate& date, const QTime& time);

// "+08:00", "-03:30", "+00:00": an offset of whole minutes as ISO 8601 writes it.
QString UtcOffsetText(int seconds);

// A zone given by the user: an IANA name ("Asia/Shanghai") or a fixed offset ("+08:00",
// "-5:30", "+0545"). None when the text is neither.
std::optional<QTimeZone> ParseTimeZone(const QString& text);
