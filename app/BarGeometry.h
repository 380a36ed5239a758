#pragma once
// The sizes of a picture with its description bar, in single precision.

#include "platform/ui/Geometry.h"

namespace qm {

// The tallest composed bitmap, in rows and in pixels: far beyond any real
// bar, yet a bound on what a stored or dragged ratio can make us allocate.
inline constexpr int kMaxComposedRows = 65535;
inline constexpr long long kMaxComposedPixels = 1LL << 28;

// b := H x ratio, in single precision; not rounded to whole pixels.
float BarHeight(int pictureHeight, float ratio);

// The bar's rows of a composed picture: rows H to the composed height with
// the bar below (position 0), rows 0 to the composed height less H above.
TRectF BarRect(int pictureWidth, int pictureHeight, int composedHeight, int position);

// round(H + b) in single precision, halves to even, kept within one row and
// the bounds above (a ratio of -1 or less would leave no rows; a huge one,
// more than a bitmap holds).
int ComposedHeight(int pictureWidth, int pictureHeight, float barHeight);

} // namespace qm
