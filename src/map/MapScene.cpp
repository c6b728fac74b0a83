#include "map/MapScene.h"

#include <QHash>
#include <QRectF>
#include <cmath>

QList<PinCluster> ClusterPins(const QList<MapPin>& pins, const MapProjection& map, double cell)
{
    const QRectF reach = QRectF(QPointF(0, 0), map.View()).adjusted(-cell, -cell, cell, cell);
    QHash<quint64, qsizetype> clusterOfSquare;
    QList<PinCluster> clusters;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const QPointF pixel = map.ToPixel(pins[i].at);
        if (!reach.contains(pixel))
            continue;
        const auto column = quint32(qint32(std::floor(pixel.x() / cell)));
        const auto row = quint32(qint32(std::floor(pixel.y() / cell)));
        const quint64 square = quint64(column) << 32 | row;
        auto found = clusterOfSquare.constFind(square);
        if (found == clusterOfSquare.constEnd()) {
            found = clusterOfSquare.insert(square, clusters.size());
            clusters.append(PinCluster());
        }
        PinCluster& cluster = clusters[*found];
        cluster.centre += (pixel - cluster.centre) / double(cluster.pins.size() + 1); // running mean
        cluster.pins.append(int(i));
        cluster.selected = cluster.selected || pins[i].selected;
    }
    return clusters;
}
