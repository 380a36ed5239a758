/*
 * Turns a picture's size and a bar ratio into the layout of picture and bar. BarGeometryOf runs
 * the steps in order: the ratio gives an unrounded bar height, that height gives a bounded whole
 * number of rows, and the bar's rectangle is measured from those rows. Nothing is kept between
 * calls.
 */
#include "description/BarGeometry.h"

#include <algorithm>
#include <cmath>

namespace qm {

float UsableBarRatio(float ratio)
{
    return std::isfinite(ratio) && ratio > 0 ? ratio : 0.0f;
}

float BarHeight(int pictureHeight, float ratio)
{
    return float(pictureHeight) * UsableBarRatio(ratio);
}

long long UnboundedComposedHeight(int pictureHeight, float barHeight)
{
    // Far beyond every bound, and exact in a float.
    constexpr float kSaturated = 1e15f;
    const float bar = std::isfinite(barHeight) || barHeight > 0 ? std::max(barHeight, 0.0f) : 0.0f;
    return (long long)(std::min(RoundHalfEven(float(pictureHeight) + bar), kSaturated));
}

int ComposedHeight(int pictureWidth, int pictureHeight, float barHeight)
{
    const long long rows = UnboundedComposedHeight(pictureHeight, barHeight);
    // A zero width divides by 1 instead. A width of 32768 allows 2^30 / 32768 = 32768 rows, which
    // is below the row bound and so decides.
    const long long byPixels = kMaxComposedPixels / std::max(1, pictureWidth);
    const long long limit = std::max(std::min<long long>(kMaxComposedRows, byPixels), 1LL);
    return int(std::max(std::min(rows, limit), 1LL));
}

TRectF BarRect(int pictureWidth, int pictureHeight, int composedHeight, EBarPosition position)
{
    const float top = position == EBarPosition::Below ? float(pictureHeight) : 0.0f;
    // The bounds can leave fewer rows than the picture has; the bar is then empty, not of negative
    // height.
    const float rows = float(std::max(0, composedHeight - pictureHeight));
    return TRectF{0, top, float(pictureWidth), top + rows};
}

TBarGeometry BarGeometryOf(int pictureWidth, int pictureHeight, const DescriptionSettings& settings)
{
    TBarGeometry g;
    g.BarRows = BarHeight(pictureHeight, settings.BarRatio);
    g.ComposedRows = ComposedHeight(pictureWidth, pictureHeight, g.BarRows);
    g.PictureTop = settings.BarPosition == EBarPosition::Above ? g.BarRows : 0.0f;
    // The bar takes whole rows while PictureTop stays unrounded: 333 rows at ratio 0.25 with the
    // bar above give PictureTop 83.25, 416 composed rows and a bar of 83.
    g.Bar = BarRect(pictureWidth, pictureHeight, g.ComposedRows, settings.BarPosition);
    return g;
}

} // namespace qm
