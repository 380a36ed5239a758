#pragma once
// A multi-line plain-text editor with the settings of a caption memo: a scale
// at which it draws itself, margins inside the control that it fills, a
// horizontal text alignment for all of its lines, a named style, and a zoom at
// which it previews the caption that PaintCaption paints at full size: wrapped
// within the memo and shrunk where it would not fit, as the bar's caption is.

#include "platform/ui/Shape.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextEdit>

namespace qm {

// The look of a memo that a style book holds under a name.
struct TMemoStyle {
    QRgb TextColor = 0xFF000000;
    QRgb SelectionColor = 0x7F2A96FF;
    // Without a background of its own, whatever lies below shows through.
    bool Background = false;
};

class TMemo : public QTextEdit, public TClientAligned {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent);

    // The text, lines joined by line feeds.
    QString Text() const;
    void SetText(const QString& text);

    // The memo and its text are drawn `scale` times their normal size while the
    // memo keeps filling its place.
    float Scale() const { return scale_; }
    void SetScale(float scale);

    // Space between the memo and the frame of the control that it fills.
    QMarginsF Margins() const { return margins_; }
    void SetMargins(const QMarginsF& margins);
    // Zoomed, and shrunk with the text where it would not fit.
    QMarginsF ClientMargins() const override { return margins_ * qreal(zoom_) * fit_; }

    // The memo previews a larger canvas: its text, inner margin and margins
    // show `zoom` times their size (scale and margins read back unzoomed).
    float Zoom() const { return zoom_; }
    void SetZoom(float zoom);

    // Qt::AlignLeft (leading), Qt::AlignHCenter or Qt::AlignRight (trailing).
    Qt::Alignment TextAlign() const { return align_; }
    void SetTextAlign(Qt::Alignment align);

    const QString& StyleLookup() const { return styleLookup_; }
    void ApplyStyle(const QString& name, const TMemoStyle& style);
    const TMemoStyle& Style() const { return style_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The font and inner margin at the scale and zoom, shrunk to fit.
    void ApplyScale();
    void RequestLayout();
    // What text and margins must fit in: the shape that the memo fills, or
    // the memo itself where it is placed by hand.
    QSizeF FrameSize() const;

    float scale_ = 1;
    float zoom_ = 1;
    // The share of its size that the text is shown at to fit.
    qreal fit_ = 1;
    // What the last fit was found for, and what it found.
    struct TLastFit {
        QString Text;
        qreal Points = 0;
        qreal Margin = 0;
        QSizeF Frame;
        qreal Factor = 0;
        bool operator==(const TLastFit& o) const
        {
            return Text == o.Text && Points == o.Points && Margin == o.Margin && Frame == o.Frame;
        }
    };
    TLastFit fitted_;
    QMarginsF margins_;
    Qt::Alignment align_ = Qt::AlignLeft;
    QString styleLookup_;
    TMemoStyle style_;
    QFont baseFont_;
    qreal baseDocumentMargin_ = 0;
};

} // namespace qm
