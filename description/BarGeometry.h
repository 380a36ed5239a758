#pragma once
// The sizes of a picture with its description bar, in single precision: the
// one place that says how tall the bar is, where the picture and the bar lie
// in the composition, where the caption is painted, and which rows an open
// keeps of a picture saved with its bar. Plain C++, for the window, the
// caption document, the batch and the inspector alike.

#include "description/Settings.h"
#include "platform/Geometry.h"

namespace qm {

// The tallest composed bitmap, in rows and in pixels: the largest picture
// that any format opens (files/PictureBounds.h holds the formats to it), so
// that a stored or dragged ratio never makes us allocate more than a save
// could write.
inline constexpr int kMaxComposedRows = 65500;
inline constexpr long long kMaxComposedPixels = 1LL << 30;

// The ratio a bar is made with: a negative ratio, or one that is not a
// number, would cut the picture instead of adding a bar, so it makes none.
float UsableBarRatio(float ratio);

// b := H x ratio, in single precision; not rounded to whole pixels. A ratio
// that UsableBarRatio refuses gives 0.
float BarHeight(int pictureHeight, float ratio);

// round(H + b) in single precision, halves to even, before any bound: the
// rows a save must be able to write (saturating far beyond every bound).
long long UnboundedComposedHeight(int pictureHeight, float barHeight);

// The same kept within the bounds above and never below H, nor below one
// row.
int ComposedHeight(int pictureWidth, int pictureHeight, float barHeight);

// The bar's rows of a composed picture: rows H to the composed height with
// the bar below, rows 0 to the composed height less H above.
TRectF BarRect(int pictureWidth, int pictureHeight, int composedHeight, EBarPosition position);

struct TBarGeometry {
    float BarRows = 0;    // b, unrounded
    int ComposedRows = 0; // rows of picture and bar together
    float PictureTop = 0; // first row of the picture: b with the bar above, else 0
    // The bar's area of the composition, which the caption is painted into:
    // rows h to H with the bar below, rows 0 to H - h with the bar above.
    TRectF Bar;
};

// The composition of a picture of pictureWidth x pictureHeight with the bar
// that the settings describe (position and ratio).
TBarGeometry BarGeometryOf(int pictureWidth, int pictureHeight, const DescriptionSettings& settings);

} // namespace qm
