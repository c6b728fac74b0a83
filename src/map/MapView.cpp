/*
 * Holds a MapProjection and a MapScene and paints both through PaintMap, on screen and for
 * Picture. The wheel zooms around the cursor. A left press that moves at least the click slop pans
 * the map, and one released before that reaches clicked with HitAt's result. Each move without the
 * button restarts a single-shot timer whose timeout decodes and shows the first photo hit under
 * the cursor. The first scene with positions fits the view once. After that, the view changes only
 * through the mouse, FitAll, SetProjection, ZoomAt or a marker leaving it.
 */
#include "map/MapView.h"

#include "map/MapPainter.h"
#include "preview/JpegDecoder.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Pixels a view keeps free at its edges when it fits the scene.
constexpr double kFitMargin = 40;
// A press that moves less than this is a click, not a drag.
constexpr double kClickSlop = 4;
// The thumbnail's box, and how many decoded ones are kept.
constexpr QSize kThumbnailBox(200, 150);
constexpr int kThumbnailsKept = 64;

} // namespace

MapView::MapView(QWidget* parent)
    : QWidget(parent), map_(MapProjection::Fitting({}, QSizeF(640, 480), kFitMargin))
{
    // Mouse tracking delivers moves with no button held, which the hover thumbnail depends on.
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    hoverRest_.setSingleShot(true);
    hoverRest_.setInterval(350);
    connect(&hoverRest_, &QTimer::timeout, this, &MapView::ShowThumbnail);
    // The ToolTip flag makes the label its own popup window, so ShowThumbnail places it in global
    // screen coordinates.
    thumbnail_ = new QLabel(this, Qt::ToolTip);
    thumbnail_->setObjectName(QStringLiteral("thumbnail"));
    thumbnail_->setStyleSheet(QStringLiteral("QLabel { background: white; border: 1px solid #888; padding: 3px; }"));
    thumbnail_->hide();
}

void MapView::SetScene(MapScene scene)
{
    // The marker follows playback through SetMarker, not the catalogue, so it survives a new
    // scene.
    scene.marker = scene_.marker;
    scene_ = std::move(scene);
    if (!fitted_ && !ScenePositions(scene_).isEmpty())
        FitAll();
    update();
}

void MapView::SetPlaces(std::shared_ptr<const PlaceData> places)
{
    places_ = std::move(places);
    update();
}

void MapView::FitAll()
{
    map_ = MapProjection::Fitting(ScenePositions(scene_), QSizeF(size()), kFitMargin);
    fitted_ = true;
    update();
}

void MapView::SetMarker(std::optional<GeoPoint> at)
{
    const auto same = [](const std::optional<GeoPoint>& a, const std::optional<GeoPoint>& b) {
        return a.has_value() == b.has_value() && (!a || (a->longitude == b->longitude && a->latitude == b->latitude));
    };
    if (same(at, scene_.marker))
        return;
    scene_.marker = at;
    // A marker outside the view, or within 20 pixels of an edge, recentres the view on it at the
    // same scale.
    if (at && !QRectF(QPointF(0, 0), map_.View()).adjusted(20, 20, -20, -20).contains(map_.ToPixel(*at)))
        map_ = MapProjection(*at, map_.PixelsPerDegree(), map_.View());
    update();
}

void MapView::SetProjection(const MapProjection& map)
{
    // Resized keeps the given centre and scale but uses this widget's size. Setting fitted_ stops
    // an automatic fit from replacing it.
    map_ = map.Resized(QSizeF(size()));
    fitted_ = true;
    update();
}

QImage MapView::Picture() const
{
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    PaintMap(painter, map_, places_.get(), scene_);
    return picture;
}

void MapView::ZoomAt(QPointF pixel, int wheelDelta)
{
    // One notch (120) zooms in by 1.25, -120 zooms out to 0.8, and 240 gives 1.5625. A delta of 0
    // leaves the scale unchanged.
    map_ = map_.ZoomedAt(pixel, std::pow(1.25, wheelDelta / 120.0));
    update();
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintMap(painter, map_, places_.get(), scene_);
}

void MapView::resizeEvent(QResizeEvent*)
{
    // The centre and scale are kept, so a larger widget shows more around the same centre. If no
    // fit has happened yet and the scene has positions, it fits to the new size.
    map_ = map_.Resized(QSizeF(size()));
    if (!fitted_ && !ScenePositions(scene_).isEmpty())
        FitAll();
}

void MapView::wheelEvent(QWheelEvent* event)
{
    HideThumbnail();
    ZoomAt(event->position(), event->angleDelta().y());
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    HideThumbnail();
    if (event->button() != Qt::LeftButton)
        return;
    pressedAt_ = event->position();
    draggedTo_ = event->position();
    dragging_ = false;
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    if (pressedAt_ && (event->buttons() & Qt::LeftButton)) {
        // Until the pointer is 4 pixels from the press, the map stays put and the release still
        // counts as a click.
        if (!dragging_ && QLineF(*pressedAt_, event->position()).length() >= kClickSlop) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) {
            // Each move pans only by the step since the last followed position, so the steps add
            // up to the whole drag.
            map_ = map_.PannedBy(event->position() - draggedTo_);
            draggedTo_ = event->position();
            update();
        }
        return;
    }
    // The mouse rests on a photo's pin: its thumbnail after a moment.
    hoverAt_ = event->position();
    HideThumbnail();
    hoverRest_.start();
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressedAt_)
        return;
    // Clearing pressedAt_ also makes a stray release without a press return early above.
    const bool click = !dragging_;
    pressedAt_.reset();
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    if (click && clicked)
        clicked(HitAt(scene_, map_, event->position()));
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click arrives here instead of mousePressEvent, so pressedAt_
    // stays empty and its release fires no second click; clicked fires once, then doubleClicked.
    if (event->button() == Qt::LeftButton && doubleClicked)
        doubleClicked(HitAt(scene_, map_, event->position()));
}

void MapView::leaveEvent(QEvent*)
{
    hoverRest_.stop();
    HideThumbnail();
}

void MapView::ShowThumbnail()
{
    const MapHit hit = HitAt(scene_, map_, hoverAt_);
    if (hit.rows.isEmpty() || !photoPathOf)
        return;
    const QString path = photoPathOf(hit.rows.front());
    if (path.isEmpty())
        return;
    auto found = thumbnails_.constFind(path);
    if (found == thumbnails_.constEnd()) {
        // The JPEG is decoded at the smallest scale that still fills the box.
        const DecodedPhoto photo = DecodePhoto(path, kThumbnailBox);
        if (photo.image.isNull())
            return;
        // At 64 entries the whole cache is emptied at once rather than dropping the oldest entry.
        if (thumbnails_.size() >= kThumbnailsKept)
            thumbnails_.clear();
        // The cached image is already scaled to fit 200 by 150 with its proportions kept, so reuse
        // needs no rescaling.
        found = thumbnails_.insert(path, photo.image.scaled(kThumbnailBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // The picture with its file name under it (and how many more pins are drawn there).
    QString caption = QFileInfo(path).fileName();
    if (hit.rows.size() > 1)
        caption += QStringLiteral(" 等 %1 个").arg(hit.rows.size());
    const QFontMetrics metrics(font());
    // The width is the larger of the image and the caption plus 8. The height is the image plus
    // one text line plus 6, with the image centred along the top.
    QPixmap shown(std::max(found->width(), metrics.horizontalAdvance(caption) + 8), found->height() + metrics.height() + 6);
    shown.fill(Qt::white);
    {
        QPainter painter(&shown);
        painter.drawImage((shown.width() - found->width()) / 2, 0, *found);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, found->height() + 2, shown.width(), metrics.height() + 4), Qt::AlignCenter, caption);
    }
    thumbnail_->setPixmap(shown);
    thumbnail_->adjustSize();
    // Beside the cursor, inside the screen.
    QRect box(mapToGlobal(hoverAt_.toPoint() + QPoint(16, 16)), thumbnail_->size());
    if (const QScreen* screen = this->screen()) {
        const QRect free = screen->availableGeometry();
        if (box.right() > free.right())
            box.moveRight(mapToGlobal(hoverAt_.toPoint()).x() - 16);
        if (box.bottom() > free.bottom())
            box.moveBottom(mapToGlobal(hoverAt_.toPoint()).y() - 16);
    }
    thumbnail_->move(box.topLeft());
    thumbnail_->show();
}

void MapView::HideThumbnail()
{
    thumbnail_->hide();
}
