#pragma once
// The flight-log command for the user and for scripts: a log's per-second track printed as
// tab-separated lines and, when asked, written as a GPX track.

#include "preview/FlightLogTable.h"

#include <QString>
#include <QTimeZone>
#include <optional>

class QTextStream;

// Reads the log at logPath (for a video, its log: the ".SRT" beside it, else the one inside it)
// and writes one line per play second with a position (see
// FlightTrackTsvLine) to out, each with the full place name of its cell from lookup; with a
// gpxPath, also writes the track there as GPX 1.1 (replacing the file whole or not at all).
// Times carry their offset from UTC in zone, the zone the drone's clock kept; without one, in
// the zone of the first fix (from the offline place data; when that cannot be had, err says
// so and the times go without an offset). Messages go to err; a damaged log or video
// ("文件已损坏：…") is said apart from a video without a log ("没有飞行记录"), and what could be
// read before the damage is printed (and written as GPX). Returns the exit code: 0; 1 when the
// log is damaged, holds no position or the GPX file cannot be written; 2 when the log cannot be
// read.
int RunFlightLogCommand(const QString& logPath, const QString& gpxPath, const PlaceLookup& lookup,
                        std::optional<QTimeZone> zone, QTextStream& out, QTextStream& err);
