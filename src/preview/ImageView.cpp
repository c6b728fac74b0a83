/*
 * Draws one picture in a scroll area, fitted, at full size or zoomed, and keeps the scroll bars,
 * the cursor and the painting in step with the mode. pictureRect alone decides where the picture
 * lies, and both paintEvent and zoomAt read it. The wheel goes through zoomAt, which can switch
 * the mode itself and then emits modeChanged. zoomAt emits wantsFullPicture once the zoom needs
 * more pixels than were decoded.
 */
#include "preview/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

ImageView::ImageView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("Yulanimg"));
    QPalette white = viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(white);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
}

void ImageView::setImage(const QImage& image, QSize naturalSize)
{
    image_ = image;
    // An invalid naturalSize means the image is at its own size: e.g. a 6000x4000 photo decoded at
    // 1/4 comes as a 1500x1000 image with naturalSize 6000x4000.
    naturalSize_ = naturalSize.isValid() ? naturalSize : image.size();
    // The cached fitted copy is of the old picture; paintEvent makes it again.
    fitted_ = QImage();
    // paintEvent draws a message in preference to any picture, so it must go for the new picture
    // to show.
    message_.clear();
    UpdateScrollBars();
    viewport()->update();
}

void ImageView::setMessage(const QString& text)
{
    image_ = QImage();
    fitted_ = QImage();
    message_ = text;
    UpdateScrollBars();
    viewport()->update();
}

void ImageView::setMode(Mode mode)
{
    mode_ = mode;
    // A drag under way ends, so a later mouse move does not pan in the new mode.
    dragging_ = false;
    viewport()->setCursor(mode != Mode::Fitted ? Qt::OpenHandCursor : Qt::ArrowCursor);
    UpdateScrollBars();
    viewport()->update();
}

QRect ImageView::pictureRect() const
{
    if (image_.isNull())
        return {};
    const QSize area = viewport()->size();
    // At full size the picture sits at the scroll offset and is not centred, even when smaller
    // than the view.
    if (mode_ == Mode::FullSize)
        return QRect(QPoint(-horizontalScrollBar()->value(), -verticalScrollBar()->value()), image_.size());
    if (mode_ == Mode::Zoomed) {
        // Centred along a side where it is smaller than the view, scrolled along the others.
        const QSize shown = ShownSize();
        const int left = shown.width() < area.width() ? (area.width() - shown.width()) / 2 : -horizontalScrollBar()->value();
        const int top = shown.height() < area.height() ? (area.height() - shown.height()) / 2 : -verticalScrollBar()->value();
        return QRect(QPoint(left, top), shown);
    }
    // The fitted rect comes from the natural size, not the decoded one: 6000x4000 in an 800x600
    // view gives 800x533 at (0,33), while a 400x300 picture keeps its size, centred at (200,150).
    QSize shown = naturalSize_;
    if (shown.width() > area.width() || shown.height() > area.height())
        shown.scale(area, Qt::KeepAspectRatio); // shrink only
    return QRect(QPoint((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown);
}

double ImageView::FittedScale() const
{
    if (naturalSize_.isEmpty())
        return 1.0;
    const QSize area = viewport()->size();
    // E.g. 6000x4000 in 800x600 gives min(1, 0.133, 0.15) = 0.133.
    return std::min({1.0, double(area.width()) / naturalSize_.width(), double(area.height()) / naturalSize_.height()});
}

QSize ImageView::ShownSize() const
{
    if (mode_ == Mode::FullSize)
        return image_.size();
    return QSize(std::max(1, int(std::lround(naturalSize_.width() * zoom_))),
                 std::max(1, int(std::lround(naturalSize_.height() * zoom_))));
}

void ImageView::zoomAt(QPointF at, int wheelDelta)
{
    if (image_.isNull() || naturalSize_.isEmpty() || wheelDelta == 0)
        return;
    constexpr double kStep = 1.25;    // per notch of the wheel
    constexpr double kLargest = 16.0; // a pixel as 16 of the screen's
    const QRect before = pictureRect();
    // The scale on screen is read from the drawn rect, so zooming starts from what is shown in any
    // mode.
    const double shownScale = double(before.width()) / naturalSize_.width();
    const double fitted = FittedScale();
    // Each notch of 120 multiplies by 1.25 (two give 1.5625) and a negative delta divides, kept
    // between the fitted scale and 16.
    const double next = std::clamp(shownScale * std::pow(kStep, wheelDelta / 120.0), fitted, kLargest);
    // The point of the picture under the pointer, in the picture's own pixels.
    const QPointF onPicture = (at - QPointF(before.topLeft())) / shownScale;
    // The tolerance catches a zoom clamped back to the fitted scale despite rounding.
    if (next <= fitted * 1.0001) {
        setMode(Mode::Fitted);
        emit modeChanged();
        return;
    }
    zoom_ = next;
    const bool changed = mode_ != Mode::Zoomed;
    mode_ = Mode::Zoomed;
    dragging_ = false;
    viewport()->setCursor(Qt::OpenHandCursor);
    // The ranges must match the new zoom before the values are set below, because a scroll bar
    // clamps a value into its range.
    UpdateScrollBars();
    // This brings the picture point back under at: a point 300 natural pixels in, under x=100 at
    // zoom 2, scrolls to 600-100 = 500.
    horizontalScrollBar()->setValue(int(std::lround(onPicture.x() * next - at.x())));
    verticalScrollBar()->setValue(int(std::lround(onPicture.y() * next - at.y())));
    viewport()->update();
    if (changed)
        emit modeChanged();
    // E.g. 1500 pixels decoded of 6000 at zoom 0.3 shows 1800 pixels wide, more than were decoded.
    if (image_.width() < naturalSize_.width() && next * naturalSize_.width() > image_.width())
        emit wantsFullPicture();
}

void ImageView::UpdateScrollBars()
{
    // In Fitted mode or without a picture both ranges are 0.
    const bool scrolls = mode_ != Mode::Fitted && !image_.isNull();
    const QSize area = viewport()->size();
    const QSize shown = scrolls ? ShownSize() : QSize();
    // The range is how far the shown picture exceeds the viewport: 1800 wide in an 800 view gives
    // 0..1000.
    horizontalScrollBar()->setRange(0, scrolls ? std::max(0, shown.width() - area.width()) : 0);
    verticalScrollBar()->setRange(0, scrolls ? std::max(0, shown.height() - area.height()) : 0);
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!message_.isEmpty()) {
        painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (image_.isNull())
        return;
    const QRect target = pictureRect();
    // A rect of the image's own size is drawn unscaled.
    if (mode_ == Mode::FullSize || target.size() == image_.size()) {
        painter.drawImage(target.topLeft(), image_);
        return;
    }
    if (mode_ == Mode::Zoomed) {
        // Only the part in view is scaled: a whole photo at 4x would be hundreds of megabytes.
        const QRect visible = target.intersected(viewport()->rect());
        // sx and sy turn viewport pixels into decoded pixels, so a reduced decode still supplies
        // the right part.
        const double sx = double(image_.width()) / target.width(), sy = double(image_.height()) / target.height();
        const QRectF source((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                            visible.width() * sx, visible.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
        painter.drawImage(QRectF(visible), image_, source);
        return;
    }
    // Smooth scaling is slow, so fitted_ is remade only when the fitted size changes.
    if (fitted_.size() != target.size())
        fitted_ = image_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target.topLeft(), fitted_);
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    emit resized();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && mode_ != Mode::Fitted) {
        dragging_ = true;
        lastPoint_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QPoint at = event->position().toPoint();
    // Dragging right by 10 lowers the horizontal value by 10; setValue keeps it in range.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + lastPoint_.x() - at.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + lastPoint_.y() - at.y());
    lastPoint_ = at;
    // repaint draws at once, so the picture follows the pointer.
    viewport()->repaint();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    viewport()->setCursor(mode_ != Mode::Fitted ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    // The base class's wheel handling is not called, so the wheel only zooms.
    zoomAt(event->position(), event->angleDelta().y());
    event->accept();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent*)
{
    emit doubleClicked();
}

void ImageView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    // The cursor comes back with the next press, release or mode change.
    viewport()->unsetCursor();
}

void ImageView::scrollContentsBy(int, int)
{
    // pictureRect reads the scroll values, so a scroll only needs a redraw.
    viewport()->update();
}
