/*
 * Scales a size to fit bounds, then snaps the result to device pixels, all in float without shared
 * state.
 */
#include "platform/Geometry.h"

#include <cmath>

namespace qm {

float RoundHalfEven(float value)
{
    return std::nearbyint(value);
}

TRectF FitInto(float width, float height, const TRectF& bounds)
{
    const TRectF own{0, 0, width, height};
    if (bounds.Width() <= 0 || bounds.Height() <= 0)
        return own;
    const float kx = width / bounds.Width();
    const float ky = height / bounds.Height();
    // The larger ratio is the tighter side, so dividing both by it keeps the aspect: 200x100 in
    // 100x100 gives k = 2, hence 100x50 with Top 25.
    const float k = kx > ky ? kx : ky;
    if (k == 0)
        return own;
    const float fittedWidth = width / k;
    const float fittedHeight = height / k;
    TRectF r;
    r.Left = bounds.Left + bounds.Width() / 2 - fittedWidth / 2;
    r.Top = bounds.Top + bounds.Height() / 2 - fittedHeight / 2;
    r.Right = r.Left + fittedWidth;
    r.Bottom = r.Top + fittedHeight;
    return r;
}

TRectF SnapToPixels(const TRectF& rect, float scale)
{
    const float s = scale > 0 ? scale : 1.0f;
    // Size is rounded apart from position, so moving the origin alone cannot change it: width
    // 10.25 at scale 2 is 20.5 pixels, rounded to 20, giving 10.
    const float width = RoundHalfEven(rect.Width() * s) / s;
    const float height = RoundHalfEven(rect.Height() * s) / s;
    TRectF r;
    r.Left = std::trunc(rect.Left * s) / s;
    r.Top = std::trunc(rect.Top * s) / s;
    r.Right = r.Left + width;
    r.Bottom = r.Top + height;
    return r;
}

TRectF DisplayRect(float width, float height, const TRectF& bounds, float scale)
{
    return SnapToPixels(FitInto(width, height, bounds), scale);
}

} // namespace qm
