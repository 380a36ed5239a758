#pragma once
// Captions painted into bars, and the ink that they leave, for the tests
// that judge what a save would paint.

#include "platform/paint/CaptionPainter.h"

#include <QImage>
#include <QRect>

namespace qm::test {

// The box around the dark pixels of an image.
QRect Ink(const QImage& image);

// The box around the pixels of strong colour: what a colour glyph leaves and
// black text never does.
QRect ColourInk(const QImage& image);

// The bar of `layout` with rows `border` above and below it: white, the
// caption painted. Row 0 is `border` rows above the bar's top.
struct TPaintedBar {
    QImage Image;
    TCaptionFit Fit;
};
TPaintedBar PaintedBar(const TCaptionLayout& layout, int border);

// A layout of the caption in a bar below a picture of w x h, `ratio` of its
// height, with the given text scale, margins 2 and the text left-aligned.
TCaptionLayout BarBelow(int w, int h, float ratio, const QString& text, float scale = 1);

} // namespace qm::test
