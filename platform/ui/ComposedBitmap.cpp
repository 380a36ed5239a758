#include "platform/ui/ComposedBitmap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qm {

TComposedBitmap::TComposedBitmap(QImage picture, float top, int rows)
    : picture_(std::move(picture)), top_(top), rows_(std::max(rows, 0))
{
}

void TComposedBitmap::DrawPicture(QImage& target, float top) const
{
    if (picture_.format() == QImage::Format_RGB32 && std::trunc(top) == top) {
        // An opaque picture on whole rows covers the white with its own
        // pixels, which are already premultiplied with full alpha: the
        // drawing below would give these very bytes, only slower.
        const int first = std::max(0, int(top));
        const int end = std::min(target.height(), int(top) + picture_.height());
        const auto bytes = size_t(picture_.width()) * sizeof(QRgb);
        for (int y = first; y < end; ++y)
            std::memcpy(target.scanLine(y), picture_.constScanLine(y - int(top)), bytes);
        return;
    }
    // The picture is blended over the white, so its transparent pixels come
    // out white; a fractional top is drawn at that fractional offset.
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const float w = float(picture_.width());
    const float h = float(picture_.height());
    p.drawImage(QRectF(QPointF(0, top), QPointF(w, h + top)), picture_, QRectF(0, 0, w, h));
}

QImage TComposedBitmap::Pixels() const
{
    if (IsNull())
        return QImage();
    QImage composed(picture_.width(), rows_, QImage::Format_ARGB32_Premultiplied);
    if (composed.isNull())
        return composed; // out of memory
    composed.fill(0xFFFFFFFF);
    DrawPicture(composed, top_);
    return composed;
}

bool TComposedBitmap::OnWholeRows() const
{
    return !IsNull() && std::trunc(top_) == top_ && std::abs(top_) <= float(rows_);
}

TComposedBitmap::BandKey TComposedBitmap::KeyOfBand() const
{
    const int top = int(top_);
    BandKey key;
    key.picture = picture_.cacheKey();
    key.top = top;
    key.first = std::clamp(top - 1, 0, rows_);
    key.end = std::clamp(top + picture_.height() + 1, key.first, rows_);
    return key;
}

QImage TComposedBitmap::Band(int* firstRow) const
{
    const BandKey key = KeyOfBand();
    *firstRow = key.first;
    if (key.end <= key.first)
        return QImage();
    QImage band(picture_.width(), key.end - key.first, QImage::Format_ARGB32_Premultiplied);
    if (band.isNull())
        return band;
    band.fill(0xFFFFFFFF);
    // The same drawing as Pixels(), moved up by whole rows: the same pixels.
    DrawPicture(band, float(key.top - key.first));
    return band;
}

} // namespace qm
