#include "platform/ui/Memo.h"

#include "platform/ui/CaptionPainter.h"

#include <QCoreApplication>
#include <QPalette>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace qm {

TMemo::TMemo(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // Lines break only where the text has a line break. The layout stays as
    // wide as the memo, so that centred and right-aligned lines align to it.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::NoWrap);
    setFrameShape(QFrame::NoFrame);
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
    ApplyScale();
    SetMargins(margins_);
}

void TMemo::ApplyScale()
{
    // Qt fonts need a positive size; a scale of zero or less draws nothing.
    const qreal s = scale_ > 0 && std::isfinite(scale_) ? qreal(scale_) * qreal(zoom_) : 0;
    QFont f = baseFont_;
    if (s > 0)
        f.setPointSizeF(baseFont_.pointSizeF() * s);
    setFont(f);
    document()->setDocumentMargin(baseDocumentMargin_ * s);
    viewport()->setVisible(s > 0);
}

void TMemo::SetMargins(const QMarginsF& margins)
{
    margins_ = margins;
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
