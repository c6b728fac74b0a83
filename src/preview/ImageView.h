#pragma once
// The photo view of the preview window: the picture fitted into the view (shrunk when larger,
// never enlarged, centred), at full size, or zoomed by the wheel around the pointer; larger than
// the view it has scroll bars and is panned by dragging with the left button.

#include <QAbstractScrollArea>
#include <QImage>

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Mode { Fitted, FullSize, Zoomed };

    explicit ImageView(QWidget* parent = nullptr);

    // naturalSize is the picture's own size when image was decoded smaller (fitted mode).
    void setImage(const QImage& image, QSize naturalSize = {});
    QSize naturalSize() const { return naturalSize_; }
    const QImage& image() const { return image_; }
    void clear() { setImage({}); }
    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    // Where the picture lies in the view's viewport, in viewport coordinates.
    QRect pictureRect() const;
    // The zoom of Mode::Zoomed: the shown size over the picture's own size.
    double zoom() const { return zoom_; }
    // Zooms by steps of the wheel (one notch is 120; up is in) keeping the point of the picture
    // at the viewport point `at` where it is. Zoomed out to the fitted size it is fitted again.
    void zoomAt(QPointF at, int wheelDelta);
    // A message shown instead of a picture (when one could not be shown).
    void setMessage(const QString& text);

signals:
    void doubleClicked();
    void resized();
    // The mode changed by the view itself (the wheel).
    void modeChanged();
    // The picture is shown larger than it was decoded: the window decodes it in full.
    void wantsFullPicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    // The scale a fitted picture is shown at (at most 1).
    double FittedScale() const;
    // The shown size in modes other than Fitted.
    QSize ShownSize() const;

    QImage image_;
    QSize naturalSize_;
    QImage fitted_; // the picture scaled for the fitted mode, made once per size
    Mode mode_ = Mode::Fitted;
    double zoom_ = 1.0;
    QString message_;
    bool dragging_ = false;
    QPoint lastPoint_;
};
