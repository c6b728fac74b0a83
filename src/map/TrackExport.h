#pragma once
// 导出航迹: the flights the map shows written as one file for other map tools, in the format its
// name asks for.

#include <QString>
#include <QStringList>
#include <optional>

enum class TrackFormat { Gpx, Kml, GeoJson };

// The format of a file name's extension (".gpx", ".kml", ".geojson" or ".json", any case); none
// for another.
std::optional<TrackFormat> TrackFormatOfPath(const QString& path);

// The filter of the save dialog, a format per line, GPX first.
QString TrackFileFilter();

// Reads each video's flight from its log and writes the flights with a position as one document
// of path's format (a flight per video, named by the video's file name, its times with the offset
// of the zone of its first fix) to path, replacing the file whole or not at all. Returns what went
// wrong, for the user; empty when the file was written.
QString WriteFlightTracks(const QStringList& videoPaths, const QString& path);
