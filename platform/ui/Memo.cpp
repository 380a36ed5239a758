#include "platform/ui/Memo.h"

#include "platform/paint/CaptionPainter.h"

#include <QCoreApplication>
#include <QPalette>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace qm {

TMemo::TMemo(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // Lines wrap within the memo as the painted caption's wrap within the
    // bar; the text shrinks where it would not fit, so nothing scrolls.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextEdit::textChanged, this, &TMemo::ApplyScale);
    baseFont_ = CaptionFont(kCaptionTextPixels, *this);
    baseDocumentMargin_ = document()->documentMargin();
    SetTextAlign(Qt::AlignLeft);
}

QString TMemo::Text() const
{
    return toPlainText();
}

void TMemo::SetText(const QString& text)
{
    setPlainText(text);
}

void TMemo::SetScale(float scale)
{
    scale_ = scale;
    ApplyScale();
}

void TMemo::SetZoom(float zoom)
{
    zoom_ = zoom > 0 && std::isfinite(zoom) ? zoom : 1;
    SetMargins(margins_);
}

void TMemo::ApplyScale()
{
    // Qt fonts need a positive size; a scale of zero or less draws nothing.
    const qreal s = scale_ > 0 && std::isfinite(scale_) ? qreal(scale_) * qreal(zoom_) : 0;
    QFont f = baseFont_;
    if (s > 0)
        f.setPointSizeF(baseFont_.pointSizeF() * s);
    // Text and margins shrink together into the control that the memo fills,
    // as the painted caption shrinks into its bar.
    const TCaptionText text{toPlainText(), f, margins_.left() * qreal(zoom_) + baseDocumentMargin_ * s, align_};
    // A long caption takes a dozen layouts to fit; the memo is resized far
    // more often than any of these change.
    const TLastFit inputs{text.Text, f.pointSizeF(), text.Margin, FrameSize()};
    if (s > 0 && !(inputs == fitted_)) {
        fitted_ = inputs;
        fitted_.Factor = CaptionFitFactor(text, inputs.Frame, nullptr);
    }
    const qreal fit = s > 0 ? fitted_.Factor : 0;
    if (fit > 0)
        f.setPointSizeF(f.pointSizeF() * fit);
    if (f != font())
        setFont(f);
    document()->setDocumentMargin(baseDocumentMargin_ * s * (fit > 0 ? fit : 1));
    viewport()->setVisible(s > 0);
    const qreal shrink = fit > 0 ? fit : 1;
    if (shrink != fit_) {
        fit_ = shrink;
        RequestLayout();
    }
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    ApplyScale();
}

void TMemo::SetMargins(const QMarginsF& margins)
{
    margins_ = margins;
    ApplyScale();
    RequestLayout();
}

QSizeF TMemo::FrameSize() const
{
    if (const auto* shape = qobject_cast<const TRectangleShape*>(parentWidget()))
        return QSizeF(shape->Width(), shape->Height());
    // Placed by hand: its own size is all it has.
    return QSizeF(size());
}

void TMemo::RequestLayout()
{
    if (QWidget* parent = parentWidget()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(parent, &request);
    }
}

void TMemo::SetTextAlign(Qt::Alignment align)
{
    align_ = align;
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(align);
    document()->setDefaultTextOption(option);
}

void TMemo::ApplyStyle(const QString& name, const TMemoStyle& style)
{
    styleLookup_ = name;
    style_ = style;
    QPalette pal = palette();
    const QColor text = QColor::fromRgba(style.TextColor);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::HighlightedText, text);
    pal.setColor(QPalette::Highlight, QColor::fromRgba(style.SelectionColor));
    if (!style.Background)
        pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    setAutoFillBackground(style.Background);
    viewport()->setAutoFillBackground(style.Background);
}

} // namespace qm
