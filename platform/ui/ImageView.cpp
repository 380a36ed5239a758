#include "platform/ui/ImageView.h"

#include <QPainter>

namespace qm {

TImageView::TImageView(QWidget* parent) : QWidget(parent) {}

const QImage& TImageView::Bitmap() const
{
    if (bitmap_.isNull() && !composed_.IsNull())
        bitmap_ = composed_.Pixels();
    return bitmap_;
}

void TImageView::SetBitmap(const QImage& bitmap)
{
    composed_ = TComposedBitmap();
    band_ = QImage();
    bitmap_ = bitmap;
    update();
}

void TImageView::SetBitmap(const TComposedBitmap& bitmap)
{
    composed_ = bitmap;
    bitmap_ = QImage();
    update();
}

bool TImageView::HasBitmap() const
{
    return !composed_.IsNull() || !bitmap_.isNull();
}

QSize TImageView::BitmapSize() const
{
    return composed_.IsNull() ? bitmap_.size() : composed_.Size();
}

float TImageView::BitmapScale() const
{
    // A composed bitmap is one that this program creates: one pixel a unit.
    return composed_.IsNull() ? float(bitmap_.devicePixelRatio()) : 1.0f;
}

float TImageView::CanvasScale() const
{
    return float(devicePixelRatioF());
}

TRectF TImageView::DisplayRectOfSize(float width, float height, float scale, const TRectF& bounds) const
{
    return DisplayRect(width / scale, height / scale, bounds, CanvasScale());
}

TRectF TImageView::DisplayRectIn(const QImage& bitmap, const TRectF& bounds) const
{
    return DisplayRectOfSize(float(bitmap.width()), float(bitmap.height()), float(bitmap.devicePixelRatio()), bounds);
}

TRectF TImageView::DisplayRectOfBitmap(const TRectF& bounds) const
{
    const QSize size = BitmapSize();
    return DisplayRectOfSize(float(size.width()), float(size.height()), BitmapScale(), bounds);
}

void TImageView::PaintComposed(QPainter& p, const TRectF& target, const TComposedBitmap& composed)
{
    const TComposedBitmap::BandKey key = composed.KeyOfBand();
    int firstRow = composed.FirstRowOfBand();
    if (band_.isNull() || !(key == bandKey_)) {
        band_ = composed.Band(&firstRow);
        bandKey_ = key;
    }
    const QSize size = composed.Size();
    p.fillRect(QRectF(target.Left, target.Top, target.Width(), target.Height()), Qt::white);
    if (band_.isNull())
        return;
    // The band's rows land where the same rows of the full bitmap would, so
    // the smoothing samples the same pixels; outside the band every sample
    // is white.
    const double rowHeight = double(target.Height()) / size.height();
    p.drawImage(QRectF(target.Left, target.Top + firstRow * rowHeight, target.Width(),
                       band_.height() * rowHeight),
                band_, QRectF(0, 0, band_.width(), band_.height()));
}

void TImageView::paintEvent(QPaintEvent*)
{
    if (!HasBitmap())
        return;
    const TRectF r = DisplayRectOfBitmap(TRectF{0, 0, float(width()), float(height())});
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A fractional top would need the picture composed at full resolution
    // for every step of a drag; a save composes it exactly.
    const TComposedBitmap shown = composed_.OnWholeRows() ? composed_ : composed_.OnNearestRows();
    if (shown.OnWholeRows()) {
        PaintComposed(p, r, shown);
        return;
    }
    const QImage& bitmap = Bitmap();
    p.drawImage(QRectF(r.Left, r.Top, r.Width(), r.Height()), bitmap, QRectF(0, 0, bitmap.width(), bitmap.height()));
}

void TImageView::SetViewGeometry(const QRect& geometry)
{
    const QSize before = size();
    setGeometry(geometry);
    if (size() != before)
        emit Resized();
}

} // namespace qm
