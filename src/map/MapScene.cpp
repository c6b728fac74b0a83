#include "map/MapScene.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <vector>

QList<PinCluster> ClusterPins(const QList<MapPin>& pins, const MapProjection& map, double cell)
{
    // The squares of the view (and of a square to spare around it) as a grid of cluster indexes.
    const QRectF reach = QRectF(QPointF(0, 0), map.View()).adjusted(-cell, -cell, cell, cell);
    const int columns = int(std::ceil(reach.width() / cell));
    const int rows = int(std::ceil(reach.height() / cell));
    std::vector<int> clusterOfSquare(size_t(columns) * size_t(rows), -1);
    QList<PinCluster> clusters;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const QPointF pixel = map.ToPixel(pins[i].at);
        if (!reach.contains(pixel))
            continue;
        const int column = std::min(int((pixel.x() - reach.left()) / cell), columns - 1);
        const int row = std::min(int((pixel.y() - reach.top()) / cell), rows - 1);
        int& found = clusterOfSquare[size_t(row) * size_t(columns) + size_t(column)];
        if (found < 0) {
            found = int(clusters.size());
            clusters.append(PinCluster());
        }
        PinCluster& cluster = clusters[found];
        cluster.centre += (pixel - cluster.centre) / double(cluster.pins.size() + 1); // running mean
        cluster.pins.append(int(i));
        cluster.selected = cluster.selected || pins[i].selected;
    }
    return clusters;
}
