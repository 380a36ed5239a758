/*
 * Finds the bounding box of the pixels that pass a colour test, and paints a caption's bar into an
 * image of its own so that tests can measure its ink.
 */
#include "app/support/CaptionImages.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qm::test {
namespace {

template <typename Is>
QRect InkWhere(const QImage& image, Is is)
{
    // After this conversion each scan line is an array of QRgb whatever format came in, which the
    // cast below relies on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QRect ink;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < rgb.width(); ++x)
            if (is(line[x])) {
                if (first < 0)
                    first = x;
                last = x;
            }
        // A row without a hit adds nothing, so an image without one returns a null QRect.
        if (first >= 0)
            ink |= QRect(first, y, last - first + 1, 1);
    }
    return ink;
}

} // namespace

QRect Ink(const QImage& image)
{
    return InkWhere(image, [](QRgb c) { return qGray(c) < 128; });
}

QRect ColourInk(const QImage& image)
{
    return InkWhere(image, [](QRgb c) {
        const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
        const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
        // Greys have a spread of 0 and pure red one of 255.
        return hi - lo > 96;
    });
}

TPaintedBar PaintedBar(const TCaptionLayout& layout, int border)
{
    const QRect bar = layout.Bar.toAlignedRect();
    TPaintedBar painted{QImage(bar.width(), bar.height() + 2 * border, QImage::Format_ARGB32_Premultiplied), {}};
    painted.Image.fill(Qt::white);
    QPainter p(&painted.Image);
    // Moves the bar's top to row `border`: for a top of 100 and a border of 3, y = 100 lands on
    // row 3.
    p.translate(-bar.left(), border - bar.top());
    painted.Fit = PaintCaption(p, layout);
    return painted;
}

TCaptionLayout BarBelow(int w, int h, float ratio, const QString& text, float scale)
{
    // Rounds to whole rows: 48 at a ratio of 0.2 is 9.6, which gives 10.
    const int bar = int(std::lround(double(h) * double(ratio)));
    return TCaptionLayout{QSize(w, h), QRectF(0, h, w, bar), text, scale, 2.0f, 0};
}

} // namespace qm::test
