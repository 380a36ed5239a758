#pragma once
// The picture view: holds one bitmap and draws it fitted into the view with its
// aspect ratio kept, centred, snapped to device pixels and smoothed.
//
// Holding and drawing are apart: whoever sets the bitmap composes it at full
// resolution; the view only decides where and how it appears on screen.

#include "platform/ui/Geometry.h"

#include <QImage>
#include <QRect>
#include <QWidget>

namespace qm {

class TImageView : public QWidget {
    Q_OBJECT

public:
    explicit TImageView(QWidget* parent);

    const QImage& Bitmap() const { return bitmap_; }
    // Takes a copy of the bitmap: its size, pixels and scale.
    void SetBitmap(const QImage& bitmap);

    // Device pixels per logical unit of the canvas that the view is drawn on.
    float CanvasScale() const;

    // Where the view shows `bitmap` when its bounds are `bounds`.
    TRectF DisplayRectIn(const QImage& bitmap, const TRectF& bounds) const;

    // Places the view; reports Resized when its size changed. (Qt's own resize
    // event also comes when a hidden widget is first shown at the size it
    // already had, which is no change.)
    void SetViewGeometry(const QRect& geometry);

signals:
    void Resized();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage bitmap_;
};

} // namespace qm
