#include "platform/ui/ImageView.h"

#include <QPainter>

namespace qm {

TImageView::TImageView(QWidget* parent) : QWidget(parent) {}

void TImageView::SetBitmap(const QImage& bitmap)
{
    bitmap_ = bitmap;
    update();
}

float TImageView::CanvasScale() const
{
    return float(devicePixelRatioF());
}

TRectF TImageView::DisplayRectIn(const QImage& bitmap, const TRectF& bounds) const
{
    const float scale = float(bitmap.devicePixelRatio());
    const float w = float(bitmap.width()) / scale;
    const float h = float(bitmap.height()) / scale;
    return DisplayRect(w, h, bounds, CanvasScale());
}

void TImageView::paintEvent(QPaintEvent*)
{
    if (bitmap_.isNull())
        return;
    const TRectF r = DisplayRectIn(bitmap_, TRectF{0, 0, float(width()), float(height())});
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(r.Left, r.Top, r.Width(), r.Height()), bitmap_,
                QRectF(0, 0, bitmap_.width(), bitmap_.height()));
}

void TImageView::SetViewGeometry(const QRect& geometry)
{
    const QSize before = size();
    setGeometry(geometry);
    if (size() != before)
        emit Resized();
}

} // namespace qm
