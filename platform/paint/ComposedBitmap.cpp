#include "platform/paint/ComposedBitmap.h"

#include "platform/paint/ImageMemory.h"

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

void TComposedBitmap::Paint(QImage& target, float top) const
{
    if (picture_.format() == QImage::Format_RGB32 && std::trunc(top) == top) {
        // An opaque picture on whole rows covers the white with its own
        // pixels, which are already premultiplied with full alpha: the
        // painting below gives these very bytes, only slower, and writes
        // every pixel twice.
        const auto width = size_t(picture_.width());
        for (int y = 0; y < target.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
            const int row = y - int(top);
            if (row >= 0 && row < picture_.height())
                std::memcpy(line, picture_.constScanLine(row), width * sizeof(QRgb));
            else
                std::fill_n(line, width, QRgb(0xFFFFFFFF));
        }
        return;
    }
    target.fill(0xFFFFFFFF);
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
    return Rows(0, rows_);
}

QImage TComposedBitmap::Rows(int first, int end) const
{
    first = std::clamp(first, 0, rows_);
    end = std::clamp(end, first, rows_);
    if (IsNull() || end == first)
        return QImage();
    QImage composed = NewLargeImage(QSize(picture_.width(), end - first), QImage::Format_ARGB32_Premultiplied);
    if (composed.isNull())
        return composed; // out of memory
    // Moved up by whole rows, the painting gives the same pixels.
    Paint(composed, top_ - float(first));
    return composed;
}

bool TComposedBitmap::OnWholeRows() const
{
    return !IsNull() && std::trunc(top_) == top_ && std::abs(top_) <= float(rows_);
}

TComposedBitmap TComposedBitmap::OnNearestRows() const
{
    TComposedBitmap rounded = *this;
    rounded.top_ = std::nearbyint(top_);
    return rounded;
}

int TComposedBitmap::FirstRowOfBand() const
{
    return std::clamp(int(top_) - 1, 0, rows_);
}

TComposedBitmap::BandKey TComposedBitmap::KeyOfBand() const
{
    const int top = int(top_);
    const int first = FirstRowOfBand();
    const int end = std::clamp(top + picture_.height() + 1, first, rows_);
    return BandKey{picture_.cacheKey(), top - first, end - first};
}

QImage TComposedBitmap::Band(int* firstRow) const
{
    const BandKey key = KeyOfBand();
    *firstRow = FirstRowOfBand();
    if (key.rows <= 0)
        return QImage();
    QImage band(picture_.width(), key.rows, QImage::Format_ARGB32_Premultiplied);
    if (band.isNull())
        return band;
    // The same painting as Pixels(), moved up by whole rows: the same pixels.
    Paint(band, float(key.pictureTop));
    return band;
}

} // namespace qm
