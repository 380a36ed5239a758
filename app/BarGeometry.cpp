/*
 * Turns a picture's size and a bar ratio into the bar's height, its rectangle and the total row
 * count, as plain arithmetic without shared state.
 */
#include "app/BarGeometry.h"

#include <algorithm>

namespace qm {

float BarHeight(int pictureHeight, float ratio)
{
    return float(pictureHeight) * ratio;
}

TRectF BarRect(int pictureWidth, int pictureHeight, int composedHeight, int position)
{
    const float top = position == 0 ? float(pictureHeight) : 0.0f;
    const float rows = float(std::max(0, composedHeight - pictureHeight));
    return TRectF{0, top, float(pictureWidth), top + rows};
}

int ComposedHeight(int pictureWidth, int pictureHeight, float barHeight)
{
    const float rows = RoundHalfEven(float(pictureHeight) + barHeight);
    // At a width of 8192 this gives 268435456 / 8192 = 32768 rows, below the row bound; up to 4096
    // the row bound of 65535 decides.
    const long long byPixels = kMaxComposedPixels / std::max(1, pictureWidth);
    const float limit = float(std::min<long long>(kMaxComposedRows, byPixels));
    if (!(rows >= 1)) // also a ratio that is not a number
        return 1;
    return int(std::min(rows, std::max(limit, 1.0f)));
}

} // namespace qm
