#include "app/BarGeometry.h"

#include "platform/ui/Geometry.h"

#include <algorithm>

namespace qm {

float BarHeight(int pictureHeight, float ratio)
{
    return float(pictureHeight) * ratio;
}

int ComposedHeight(int pictureWidth, int pictureHeight, float barHeight)
{
    const float rows = RoundHalfEven(float(pictureHeight) + barHeight);
    const long long byPixels = kMaxComposedPixels / std::max(1, pictureWidth);
    const float limit = float(std::min<long long>(kMaxComposedRows, byPixels));
    if (!(rows >= 1)) // also a ratio that is not a number
        return 1;
    return int(std::min(rows, std::max(limit, 1.0f)));
}

} // namespace qm
