#pragma once
// The picture view: holds one bitmap and draws it fitted into the view with its
// aspect ratio kept, centred, snapped to device pixels and smoothed.
//
// Holding and drawing are apart: whoever sets the bitmap decides what it is;
// the view only decides where and how it appears on screen. A composed bitmap
// (a picture on white) is held as its parts: the view draws it from the
// picture's rows without making the full-resolution pixels, which are made
// only when someone asks for them.

#include "platform/paint/ComposedBitmap.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace qm {

class TImageView : public QWidget {
    Q_OBJECT

public:
    explicit TImageView(QWidget* parent);

    // The bitmap's pixels; a composed bitmap is made at full resolution on
    // the first call after it was set, and kept until the next bitmap.
    const QImage& Bitmap() const;
    // Takes a copy of the bitmap: its size, pixels and scale.
    void SetBitmap(const QImage& bitmap);
    void SetBitmap(const TComposedBitmap& bitmap);

    // What Bitmap() would give, without making its pixels.
    bool HasBitmap() const;
    QSize BitmapSize() const;
    float BitmapScale() const;

    // Device pixels per logical unit of the canvas that the view is drawn on.
    float CanvasScale() const;

    // Where the view shows `bitmap` when its bounds are `bounds`.
    TRectF DisplayRectIn(const QImage& bitmap, const TRectF& bounds) const;
    // Where the view shows its own bitmap when its bounds are `bounds`.
    TRectF DisplayRectOfBitmap(const TRectF& bounds) const;

    // Places the view; reports Resized when its size changed. (Qt's own resize
    // event also comes when a hidden widget is first shown at the size it
    // already had, which is no change.)
    void SetViewGeometry(const QRect& geometry);

signals:
    void Resized();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TRectF DisplayRectOfSize(float width, float height, float scale, const TRectF& bounds) const;
    // Draws the composed bitmap into `target` as drawing its pixels would:
    // white, and the picture's band at the same place and scale.
    void PaintComposed(QPainter& p, const TRectF& target, const TComposedBitmap& composed);

    // The plain bitmap, or the pixels of the composed one once made.
    mutable QImage bitmap_;
    TComposedBitmap composed_;
    // The composed bitmap's band, kept while the picture and its place stay.
    QImage band_;
    TComposedBitmap::BandKey bandKey_;
};

} // namespace qm
