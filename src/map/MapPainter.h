#pragma once
// Draws the map of a view with QPainter: the outlines and names of the offline place data
// around what is shown, the card's flight tracks coloured by height with their home points, its
// photos as pins (gathered where they would overlap), the playing video's drone, a scale bar
// and a north arrow.

#include "map/MapProjection.h"
#include "map/MapScene.h"

#include <QColor>

class PlaceData;
class QPainter;

// The colours a test or a legend can look for.
namespace MapColours {
inline const QColor kBackground{0xF3, 0xF1, 0xEC};
inline const QColor kPin{0xE0, 0x4A, 0x2F};
inline const QColor kSelected{0x1E, 0x6F, 0xE8};
inline const QColor kMarker{0x12, 0x9B, 0x6F};
// A track's colour at a height above the take-off point: blue near the ground to red at 120 m.
QColor TrackAt(double height);
} // namespace MapColours

// Pixels within which pins are drawn as one.
constexpr double kPinClusterPixels = 28;

// Paints the whole view (map.View(), from the painter's origin). places may be null: no outlines.
void PaintMap(QPainter& painter, const MapProjection& map, const PlaceData* places, const MapScene& scene);
