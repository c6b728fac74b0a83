/*
 * Gathers the scene's pins in two passes. Each pin whose pixel lies in the view, widened by one
 * cell on every side, joins the cluster of the grid square it falls in. Then each cluster still
 * standing takes in the clusters of its eight neighbouring squares whose centres lie less than a
 * cell away. Only clusters that were not taken in are returned, in the order their squares were
 * first reached.
 */
#include "map/MapScene.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <vector>

QList<PinCluster> ClusterPins(const QList<MapPin>& pins, const MapProjection& map, double cell)
{
    // The squares of the view (and of a square to spare around it) as a grid of cluster indexes.
    const QRectF reach = QRectF(QPointF(0, 0), map.View()).adjusted(-cell, -cell, cell, cell);
    // With a 640 by 480 view and a cell of 28, the reach is 696 by 536, giving ceil(24.86) = 25
    // columns and ceil(19.14) = 20 rows.
    const int columns = int(std::ceil(reach.width() / cell));
    const int rows = int(std::ceil(reach.height() / cell));
    std::vector<int> clusterOfSquare(size_t(columns) * size_t(rows), -1);
    std::vector<std::pair<int, int>> squareOfCluster; // column, row
    QList<PinCluster> clusters;
    for (qsizetype i = 0; i < pins.size(); ++i) {
        const QPointF pixel = map.ToPixel(pins[i].at);
        if (!reach.contains(pixel))
            continue;
        // QRectF::contains accepts a pixel on the reach's right or bottom edge, so the min keeps
        // such a pixel in the last column or row instead of one past the grid.
        const int column = std::min(int((pixel.x() - reach.left()) / cell), columns - 1);
        const int row = std::min(int((pixel.y() - reach.top()) / cell), rows - 1);
        int& found = clusterOfSquare[size_t(row) * size_t(columns) + size_t(column)];
        if (found < 0) {
            found = int(clusters.size());
            clusters.append(PinCluster());
            squareOfCluster.emplace_back(column, row);
        }
        PinCluster& cluster = clusters[found];
        // The centre starts at (0, 0), so the first pin sets it to its pixel (divided by 1) and
        // the second moves it halfway towards its own.
        cluster.centre += (pixel - cluster.centre) / double(cluster.pins.size() + 1); // running mean
        cluster.pins.append(int(i));
        cluster.selected = cluster.selected || pins[i].selected;
    }

    // Pins on either side of a square's edge would still be drawn over each other: a cluster takes
    // in those of the squares around it whose middle lies closer than a square.
    std::vector<bool> merged(size_t(clusters.size()), false);
    // Distances are measured from the centre as it moves with each merge, and a cluster taken in
    // earlier is skipped here. Merging is therefore one step, not transitive, and depends on the
    // order clusters were created.
    for (qsizetype c = 0; c < clusters.size(); ++c) {
        if (merged[size_t(c)])
            continue;
        PinCluster& cluster = clusters[c];
        const auto [column, row] = squareOfCluster[size_t(c)];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = column + dx;
                const int y = row + dy;
                if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= columns || y >= rows)
                    continue;
                const int other = clusterOfSquare[size_t(y) * size_t(columns) + size_t(x)];
                if (other < 0 || other == c || merged[size_t(other)])
                    continue;
                PinCluster& near = clusters[other];
                const QPointF apart = near.centre - cluster.centre;
                if (std::hypot(apart.x(), apart.y()) >= cell)
                    continue;
                // The centre moves by the pin-weighted share. For example, 3 pins taking in 1
                // gives a share of 1/4, which lands on the mean pixel of all four.
                const double share = double(near.pins.size()) / double(cluster.pins.size() + near.pins.size());
                cluster.centre += apart * share;
                cluster.pins += near.pins;
                cluster.selected = cluster.selected || near.selected;
                merged[size_t(other)] = true;
            }
    }
    // The clusters can be moved out because the working list is discarded.
    QList<PinCluster> drawn;
    for (qsizetype c = 0; c < clusters.size(); ++c)
        if (!merged[size_t(c)])
            drawn.append(std::move(clusters[c]));
    return drawn;
}
