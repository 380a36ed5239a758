#include "platform/ui/CaptionPainter.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace qm {
namespace {

constexpr Qt::AlignmentFlag kAlignments[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};

// Points are what a font size survives in with a fraction; a device with no
// resolution of its own is taken at the usual 96 per inch.
qreal PointsFor(float pixels, const QPaintDevice& device)
{
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 96;
    return qreal(pixels) * 72.0 / dpi;
}

} // namespace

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

void PaintCaption(QPainter& painter, const TCaptionLayout& layout)
{
    const float scale = layout.TextScale;
    if (layout.Text.isEmpty() || !(scale > 0) || !std::isfinite(scale) || layout.Bar.isEmpty() ||
        painter.device() == nullptr)
        return;
    const QSize composed(layout.Picture.width(), layout.Picture.height() + int(std::lround(layout.Bar.height())));
    const qreal unit = CaptionUnit(composed);
    const qreal margin = std::max(0.0f, std::isfinite(layout.Margins) ? layout.Margins : 0.0f) * unit;
    const QRectF area = layout.Bar.adjusted(margin, margin, -margin, -margin);
    if (area.isEmpty())
        return;

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(painter.device());
    doc.setDefaultFont(CaptionFont(float(kCaptionTextPixels * scale * unit), *painter.device()));
    // The text box's own inner margin, grown with the text as the box does.
    doc.setDocumentMargin(doc.documentMargin() * scale * unit);
    QTextOption option;
    option.setAlignment(kAlignments[std::clamp(layout.TextAlign, 0, 2)]);
    option.setWrapMode(QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setPlainText(layout.Text);
    doc.setTextWidth(area.width());

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.translate(area.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace qm
