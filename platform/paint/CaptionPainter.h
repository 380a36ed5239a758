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
//
// The text wraps at word boundaries within the bar's width. Where the wrapped
// text with its margins would be taller than the bar, or a word wider, text
// and margins are painted smaller together, just small enough to lie in the
// bar whole: the text scale and margins stay the user's settings and are what
// a record stores, so a caption that fits is painted as it always was, and
// one that would not is never cut.

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextOption>

#include <memory>

class QPainter;
class QPaintDevice;
class QTextDocument;

namespace qm {

// The view that a caption unit refers to.
inline constexpr QSize kCaptionReferenceView(640, 550);
// Height of the caption font, in caption units, at a text scale of 1.
inline constexpr float kCaptionTextPixels = 12;

// The text scale track bar's value at which the caption has its normal
// size: TCaptionLayout::TextScale is that value over this unit.
inline constexpr float kTextScaleUnit = 50;

// Below this many pixels of font height the text cannot be read on the
// picture at its own size.
inline constexpr float kLegibleTextPixels = 8;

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

// How a caption went into its bar.
struct TCaptionFit {
    // 1 when painted at the size its scale and margins ask for; less when
    // shrunk to fit the bar; 0 when nothing of it could be painted.
    qreal Factor = 1;
    // Height of the font painted, in the target's pixels.
    qreal FontPixels = 0;
    // Why nothing was painted of a caption that has text; empty otherwise.
    QString Blank;
    // Characters that no installed font has, each once, in text order.
    QString Missing;
};

// How the lines of a caption with this alignment lie in its bar: 0 left,
// 1 centred, 2 right (below 0 as 0, above 2 as 2).
Qt::Alignment CaptionAlignment(int textAlign);

// Picture pixels per caption unit for a composed picture of this size.
float CaptionUnit(QSize composed);

// The caption font, `pixels` high on `device`. Unhinted, so that its advances
// scale with its size and a preview lays the lines out as the save does.
QFont CaptionFont(float pixels, const QPaintDevice& device);

// A caption's text as it is set: its font, the space around it (the bar's
// margins and the text box's own inner margin together) at the size asked
// for, and its lines' alignment.
struct TCaptionText {
    QString Text;
    QFont Font;
    qreal Margin = 0;
    Qt::Alignment Align = Qt::AlignLeft;
};

// The text laid out at `factor` times its font and margin, wrapped within
// `width` less the margin, with `wrap`; laid out for `device`, or for the
// screen without one.
std::unique_ptr<QTextDocument> LaidOutCaption(const TCaptionText& text, qreal factor, qreal width,
                                              QTextOption::WrapMode wrap, QPaintDevice* device);

// The largest factor, at most 1, at which the text and its margin, wrapped at
// word boundaries, lie whole in `area`: no word wider, no more lines than it
// holds; 1 for no text. 0 when it fits at no size.
qreal CaptionFitFactor(const TCaptionText& text, QSizeF area, QPaintDevice* device);

// The characters of the text that neither the font nor any font that it
// falls back on has, each once; spacing and formatting characters aside.
QString MissingCharacters(const QString& text, const QFont& font);

// Lays the caption out into the bar, as PaintCaption paints it, without
// painting: what a save reports before or after painting.
TCaptionFit FitCaption(const TCaptionLayout& layout, QPaintDevice& device);

// Paints the caption's text into the bar: black, wrapped at word boundaries
// within the bar less its margins, each line aligned as TextAlign says,
// shrunk with its margins where it would not fit. Colour glyphs keep their
// colours.
TCaptionFit PaintCaption(QPainter& painter, const TCaptionLayout& layout);

// What a fit leaves the user to know, one sentence each: characters painted
// as boxes, a text shrunk too small to read, a caption not painted at all.
QStringList CaptionFitWarnings(const TCaptionFit& fit);

} // namespace qm
