#include "platform/ui/Memo.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>
#include <memory>

namespace qm {

TMemo::TMemo(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // Lines break only where the text has a line break. The layout stays as
    // wide as the memo, so that centred and right-aligned lines align to it.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::NoWrap);
    setFrameShape(QFrame::NoFrame);
    baseFont_ = font();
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

void TMemo::ApplyScale()
{
    // Qt fonts need a positive size; a scale of zero or less draws nothing.
    const qreal s = scale_ > 0 && std::isfinite(scale_) ? qreal(scale_) : 0;
    QFont f = baseFont_;
    if (s > 0) {
        if (baseFont_.pointSizeF() > 0)
            f.setPointSizeF(baseFont_.pointSizeF() * s);
        else
            f.setPixelSize(std::max(1, int(std::lround(baseFont_.pixelSize() * s))));
    }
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

void TMemo::PaintTo(QPainter& painter, const QRectF& dest) const
{
    if (width() <= 0 || height() <= 0 || dest.isEmpty())
        return;
    // A copy laid out at the width the memo shows, so that painting does not
    // depend on whether the memo has been shown yet.
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setTextWidth(isVisible() ? viewport()->width() : width());

    painter.save();
    painter.translate(dest.topLeft());
    painter.scale(dest.width() / width(), dest.height() / height());
    painter.setClipRect(QRectF(0, 0, width(), height()), Qt::IntersectClip);
    const QPoint origin = isVisible() ? viewport()->pos() : QPoint();
    painter.translate(origin.x() - horizontalScrollBar()->value(), origin.y() - verticalScrollBar()->value());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace qm
