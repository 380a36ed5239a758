#pragma once
// The caption painted into the description bar of a picture, without any
// widget: what a save writes, what a batch job writes, and what the text box
// on screen previews at the display's zoom.
//
// Sizes are defined in caption units. A caption unit is the picture's pixels
// divided by the size of the reference view (640 x 550, the picture view of a
// window at its design size) that the composed picture would fill: the same
// caption therefore covers the same share of a photo at any resolution, and
// in a window at its design size one caption unit is one logical unit on
// screen. The font keeps its own proportions at every scale.

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;
class QPaintDevice;

namespace qm {

// The view that a caption unit refers to.
inline constexpr QSize kCaptionReferenceView(640, 550);
// Height of the caption font, in caption units, at a text scale of 1.
inline constexpr float kCaptionTextPixels = 12;

// The text scale track bar's value at which the caption has its normal
// size: TCaptionLayout::TextScale is that value over this unit.
inline constexpr float kTextScaleUnit = 50;

struct TCaptionLayout {
    // The picture without its bar, in pixels.
    QSize Picture;
    // The bar in the composed picture's pixels.
    QRectF Bar;
    // Lines joined by line feeds.
    QString Text;
    // 1 is the normal size.
    float TextScale = 1;
    // Space between the bar's edges and the text, in caption units.
    float Margins = 0;
    // 0 left, 1 centred, 2 right.
    int TextAlign = 0;
};

// Picture pixels per caption unit for a composed picture of this size.
float CaptionUnit(QSize composed);

// The caption font, `pixels` high on `device`. Unhinted, so that its advances
// scale with its size and a preview lays the lines out as the save does.
QFont CaptionFont(float pixels, const QPaintDevice& device);

// Paints the caption's text into the bar: black, not wrapped, clipped to the
// bar less its margins, each line aligned as TextAlign says.
void PaintCaption(QPainter& painter, const TCaptionLayout& layout);

} // namespace qm
