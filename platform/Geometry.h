#pragma once
// Single-precision geometry of the window: points and rectangles in logical
// units, the fitting of a bitmap into a view and the snapping to device pixels.
//
// Every operation works in float, step by step, so that the text box laid over
// a bitmap and the picture view that draws the bitmap land on the same numbers.

namespace qm {

struct TPointF {
    float X = 0;
    float Y = 0;
};

struct TRectF {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;

    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
};

// Nearest integer, halves to the even one (the default rounding mode).
float RoundHalfEven(float value);

// The largest rectangle with the aspect ratio of width x height that fits into
// bounds, centred in it. Bounds without area, or a size without area, give
// (0, 0, width, height).
TRectF FitInto(float width, float height, const TRectF& bounds);

// Left and top cut down, width and height rounded, to whole device pixels at
// `scale` device pixels per logical unit (1 when scale is 0 or less).
TRectF SnapToPixels(const TRectF& rect, float scale);

// Where a view with the given bounds shows a bitmap of width x height logical
// units on a canvas of the given scale: fitted, centred and snapped.
TRectF DisplayRect(float width, float height, const TRectF& bounds, float scale);

} // namespace qm
