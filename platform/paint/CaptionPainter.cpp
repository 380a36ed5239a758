#include "platform/paint/CaptionPainter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPainter>
#include <QSet>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace qm {
namespace {

// A fitted text is searched for down to lines this many pixels high: below,
// nothing of it shows, and text layout slows to a crawl. The search stops once
// it has the largest fitting size to within this share.
constexpr qreal kSmallestLinePixels = 1;
constexpr qreal kFactorPrecision = 1.01;
// Text layout rounds its sizes to 1/64 pixel; a text as high as its area
// still fits.
constexpr qreal kLayoutSlack = 1.0 / 32;

// Points are what a font size survives in with a fraction; a device with no
// resolution of its own is taken at the usual 96 per inch.
qreal PointsFor(float pixels, const QPaintDevice& device)
{
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 96;
    return qreal(pixels) * 72.0 / dpi;
}

// Characters that stand for no glyph of their own: spaces, line ends, joiners
// and direction marks, variation selectors.
bool DrawsNothing(char32_t c)
{
    if (QChar::isSpace(c) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Whether shaping the character alone, through the font's fallbacks, gives it
// a glyph: a font that has none maps it to glyph 0, the empty box.
bool HasGlyph(char32_t c, const QFont& font)
{
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty())
        return false;
    for (const QGlyphRun& run : runs)
        if (run.glyphIndexes().contains(0))
            return false;
    return true;
}

bool Fits(const QTextDocument& doc, QSizeF area)
{
    return doc.size().height() <= area.height() + kLayoutSlack && doc.idealWidth() <= area.width() + kLayoutSlack;
}

// Everything about a caption in its bar but the painting.
struct TCaptionSetting {
    TCaptionFit Fit;
    TCaptionText Text;
    // The bar's margins at the size asked for, in pixels.
    qreal Margins = 0;
};

TCaptionSetting SetCaption(const TCaptionLayout& layout, QPaintDevice& device)
{
    TCaptionSetting s;
    if (layout.Text.isEmpty())
        return s;
    s.Fit.Missing = MissingCharacters(layout.Text, CaptionFont(kCaptionTextPixels, device));
    s.Fit.Factor = 0;
    const float scale = layout.TextScale;
    if (!(scale > 0) || !std::isfinite(scale)) {
        s.Fit.Blank = QStringLiteral("its text size is zero");
        return s;
    }
    if (layout.Bar.isEmpty()) {
        s.Fit.Blank = QStringLiteral("the picture has no bar to paint it into");
        return s;
    }
    const QSize composed(layout.Picture.width(), layout.Picture.height() + int(std::lround(layout.Bar.height())));
    const qreal unit = CaptionUnit(composed);
    s.Margins = std::max(0.0f, std::isfinite(layout.Margins) ? layout.Margins : 0.0f) * unit;
    const qreal pixels = qreal(kCaptionTextPixels) * scale * unit;
    // The text box's own inner margin, grown with the text as the box does.
    s.Text = TCaptionText{layout.Text, CaptionFont(float(pixels), device),
                          s.Margins + QTextDocument().documentMargin() * scale * unit,
                          CaptionAlignment(layout.TextAlign)};
    s.Fit.Factor = CaptionFitFactor(s.Text, layout.Bar.size(), &device);
    s.Fit.FontPixels = pixels * s.Fit.Factor;
    if (s.Fit.Factor <= 0)
        s.Fit.Blank = QStringLiteral("it does not fit its bar at any size");
    return s;
}

} // namespace

Qt::Alignment CaptionAlignment(int textAlign)
{
    constexpr Qt::AlignmentFlag kAlignments[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    return kAlignments[std::clamp(textAlign, 0, 2)];
}

float CaptionUnit(QSize composed)
{
    const float byWidth = float(composed.width()) / float(kCaptionReferenceView.width());
    const float byHeight = float(composed.height()) / float(kCaptionReferenceView.height());
    return std::max({byWidth, byHeight, 0.0f});
}

QFont CaptionFont(float pixels, const QPaintDevice& device)
{
    QFont font;
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // Qt refuses a size of zero; the caller draws nothing at that size.
    font.setPointSizeF(std::max(PointsFor(pixels, device), 0.01));
    return font;
}

std::unique_ptr<QTextDocument> LaidOutCaption(const TCaptionText& text, qreal factor, qreal width,
                                              QTextOption::WrapMode wrap, QPaintDevice* device)
{
    auto doc = std::make_unique<QTextDocument>();
    if (device != nullptr)
        doc->documentLayout()->setPaintDevice(device);
    QFont font = text.Font;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(font.pointSizeF() * factor, 0.01));
    else
        font.setPixelSize(std::max(int(std::lround(font.pixelSize() * factor)), 1));
    doc->setDefaultFont(font);
    doc->setDocumentMargin(text.Margin * factor);
    QTextOption option;
    option.setAlignment(text.Align);
    option.setWrapMode(wrap);
    doc->setDefaultTextOption(option);
    doc->setPlainText(text.Text);
    doc->setTextWidth(width);
    return doc;
}

qreal CaptionFitFactor(const TCaptionText& text, QSizeF area, QPaintDevice* device)
{
    if (text.Text.isEmpty())
        return 1;
    if (area.isEmpty())
        return 0;
    // Word wrap leaves a word wider than the area whole, where the ideal
    // width sees it.
    const auto laid = [&](qreal factor) {
        return LaidOutCaption(text, factor, area.width(), QTextOption::WordWrap, device);
    };
    const auto whole = laid(1);
    if (Fits(*whole, area))
        return 1;
    // Shrunk by this much, the lines as they break at full size would fit; they
    // break no worse in the wider room that the smaller text has. Glyph sizes
    // are not quite proportional, so the size steps down until it fits.
    const qreal smallest = kSmallestLinePixels / std::max(QFontMetricsF(text.Font, device).height(), 1e-9);
    if (smallest >= 1)
        return 0;
    qreal lo = std::max(smallest, std::min({area.height() / std::max(whole->size().height(), 1e-9),
                                            area.width() / std::max(whole->idealWidth(), 1e-9), qreal(1)}));
    while (!Fits(*laid(lo), area)) {
        if (lo <= smallest)
            return 0;
        lo = std::max(lo * 0.8, smallest);
    }
    qreal hi = 1;
    while (hi / lo > kFactorPrecision) {
        const qreal mid = std::sqrt(lo * hi);
        (Fits(*laid(mid), area) ? lo : hi) = mid;
    }
    return lo;
}

QString MissingCharacters(const QString& text, const QFont& font)
{
    QString missing;
    QSet<char32_t> seen;
    for (const char32_t c : text.toUcs4()) {
        if (seen.contains(c) || DrawsNothing(c))
            continue;
        seen.insert(c);
        if (!HasGlyph(c, font))
            missing += QString::fromUcs4(&c, 1);
    }
    return missing;
}

TCaptionFit FitCaption(const TCaptionLayout& layout, QPaintDevice& device)
{
    return SetCaption(layout, device).Fit;
}

TCaptionFit PaintCaption(QPainter& painter, const TCaptionLayout& layout)
{
    if (painter.device() == nullptr)
        return TCaptionFit{0, 0, QStringLiteral("there is nothing to paint it on"), QString()};
    const TCaptionSetting s = SetCaption(layout, *painter.device());
    if (s.Fit.Factor <= 0 || layout.Text.isEmpty())
        return s.Fit;
    // Every word fits at this size, so breaking anywhere changes nothing; it
    // only keeps a word that rounding made a hair too wide inside the bar.
    const auto doc = LaidOutCaption(s.Text, s.Fit.Factor, layout.Bar.width(), QTextOption::WrapAtWordBoundaryOrAnywhere,
                                    painter.device());
    const qreal margin = s.Margins * s.Fit.Factor;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRect(layout.Bar.adjusted(margin, margin, -margin, -margin), Qt::IntersectClip);
    painter.translate(layout.Bar.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    doc->documentLayout()->draw(&painter, context);
    painter.restore();
    return s.Fit;
}

QStringList CaptionFitWarnings(const TCaptionFit& fit)
{
    QStringList warnings;
    if (!fit.Blank.isEmpty())
        warnings << QStringLiteral("the caption is not painted: ") + fit.Blank;
    else if (fit.FontPixels > 0 && fit.FontPixels < kLegibleTextPixels)
        warnings << QStringLiteral("the caption's text is only %1 pixels high, too small to read%2")
                        .arg(fit.FontPixels, 0, 'f', 1)
                        .arg(fit.Factor < 1 ? QStringLiteral(" (shrunk to fit its bar: a taller bar or a shorter "
                                                             "caption makes it larger)")
                                            : QString());
    if (!fit.Missing.isEmpty())
        warnings << QStringLiteral("no installed font has %1, painted as empty boxes")
                        .arg(fit.Missing.toUcs4().size() == 1 ? QStringLiteral("the character \"%1\"").arg(fit.Missing)
                                                     : QStringLiteral("the characters \"%1\"").arg(fit.Missing));
    return warnings;
}

} // namespace qm
