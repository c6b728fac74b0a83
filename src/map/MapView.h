#pragma once
// The map on screen: paints its scene over the place data's outlines, zooms around the cursor with
// the wheel, pans with a drag, shows a photo's thumbnail when the mouse rests on its pin, and
// tells its owner what a click or a double-click found.

#include "map/CardMap.h"
#include "map/MapProjection.h"

#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class PlaceData;
class QLabel;

class MapView : public QWidget {
public:
    explicit MapView(QWidget* parent = nullptr);

    // What it draws. A new scene keeps the view; FitAll shows all of it.
    void SetScene(MapScene scene);
    const MapScene& Scene() const { return scene_; }
    void SetPlaces(std::shared_ptr<const PlaceData> places);
    // The view that shows every position of the scene ("全部").
    void FitAll();
    // The playing drone's position (none: no marker). A marker leaving the view brings the view
    // along, centred on it; it is repainted only when it moved.
    void SetMarker(std::optional<GeoPoint> at);

    const MapProjection& Projection() const { return map_; }
    void SetProjection(const MapProjection& map);
    // The view as a picture of its size (保存图片).
    QImage Picture() const;

    // What a click (a press and release without a drag) and a double-click found.
    std::function<void(const MapHit& hit)> clicked;
    std::function<void(const MapHit& hit)> doubleClicked;
    // The file of a photo's row, for its thumbnail; empty for a row that is no photo.
    std::function<QString(int row)> photoPathOf;

    // Zooms by wheel steps (120 a notch) around pixel, as the wheel does.
    void ZoomAt(QPointF pixel, int wheelDelta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void ShowThumbnail();
    void HideThumbnail();

    MapProjection map_;
    MapScene scene_;
    std::shared_ptr<const PlaceData> places_;
    bool fitted_ = false; // the view has been fitted to a scene once
    // A drag: where the press was and the last position the map followed.
    std::optional<QPointF> pressedAt_;
    QPointF draggedTo_;
    bool dragging_ = false;
    // The thumbnail of the photo under the resting mouse.
    QTimer hoverRest_;
    QPointF hoverAt_;
    QLabel* thumbnail_;
    QHash<QString, QImage> thumbnails_; // by path, the last few decoded
};
