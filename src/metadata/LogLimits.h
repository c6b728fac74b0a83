#pragma once
// What a flight log may be, and the words for one that is damaged. A log past these limits is
// damaged (or made to harm): reading stops there and says so, so that no file makes a reader
// take unbounded memory or time.

#include <QString>
#include <QtGlobal>

// A line of a real log is under 200 bytes.
constexpr qint64 kMaxFlightLogLineBytes = 64 * 1024;
// A real log is ~300 bytes per video frame, ~70 MB for an hour at 60 fps; no battery lasts an hour.
constexpr qint64 kMaxFlightLogBytes = 128 * 1024 * 1024;

// "文件已损坏：" and what could not be read: the words for a log or video that is damaged, as
// against one that has no log ("没有飞行记录").
QString DamagedFileText(const QString& what);
// A limit in the user's words: "64 KiB", "128 MiB".
QString LimitText(qint64 bytes);
