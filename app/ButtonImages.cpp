/*
 * Paints the status bar's button pictures with QPainter and hands them over as icons.
 * FillButtonImages walks the name list and has DrawButtonImage draw each name in several sizes;
 * that function prepares a transparent image, scales the painter to the design grid and picks the
 * drawing by name. The drawing helpers share the colours below and count on the painter being
 * scaled already.
 */
#include "app/ButtonImages.h"

#include "platform/ui/ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace qm {
namespace {

const QColor kInk(0x2B, 0x3A, 0x4F);
const QColor kArrow(0x1F, 0x6F, 0xC5);
const QColor kFolder(0xE8, 0xA8, 0x38);
const QColor kFolderDark(0xB0, 0x78, 0x1C);
const QColor kDisk(0x2D, 0x5A, 0x9E);

// Each drawing works in a 16 x 16 space; whole coordinates are pixel edges.

void DrawArrow(QPainter& p, bool down)
{
    QPolygonF arrow;
    arrow << QPointF(6, 1) << QPointF(10, 1) << QPointF(10, 8) << QPointF(14, 8) << QPointF(8, 15)
          << QPointF(2, 8) << QPointF(6, 8);
    // The up arrow is the down arrow mirrored top to bottom: the tip moves from y = 15 to 16 - 15
    // = 1.
    if (!down) {
        for (QPointF& pt : arrow)
            pt.setY(16 - pt.y());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kArrow);
    p.drawPolygon(arrow);
}

// Five text lines, long and short in turn, set flush left, centred or flush right.
void DrawTextLines(QPainter& p, Qt::Alignment align)
{
    static constexpr int kWidths[] = {14, 9, 14, 9, 12};
    for (int i = 0; i < 5; ++i) {
        const int w = kWidths[i];
        // A 9 wide line starts at 1 flush left, at (16 - 9) / 2 = 3 centred and at 15 - 9 = 6
        // flush right; the 14 wide lines start at 1 in all three.
        int x = 1;
        if (align & Qt::AlignHCenter)
            x = (16 - w) / 2;
        else if (align & Qt::AlignRight)
            x = 15 - w;
        p.fillRect(QRect(x, 2 + i * 3, w, 2), kInk);
    }
}

void DrawOpen(QPainter& p)
{
    // The back of the folder with its tab, then the front flap tilted open.
    p.setPen(Qt::NoPen);
    p.setBrush(kFolderDark);
    QPolygonF back;
    back << QPointF(1, 3) << QPointF(6, 3) << QPointF(7, 5) << QPointF(14, 5) << QPointF(14, 14) << QPointF(1, 14);
    p.drawPolygon(back);
    p.setBrush(kFolder);
    QPolygonF front;
    front << QPointF(3.5, 7) << QPointF(16, 7) << QPointF(13.5, 14) << QPointF(1, 14);
    p.drawPolygon(front);
}

void DrawSave(QPainter& p)
{
    p.setPen(Qt::NoPen);
    QPainterPath body;
    body.moveTo(1, 1);
    body.lineTo(13, 1);
    body.lineTo(15, 3);
    body.lineTo(15, 15);
    body.lineTo(1, 15);
    body.closeSubpath();
    p.fillPath(body, kDisk);
    // Later fills cover earlier ones, so the slot in the shutter and the lines on the label come
    // after what they lie on.
    p.fillRect(QRect(4, 1, 8, 5), QColor(0xD8, 0xE0, 0xEA)); // shutter
    p.fillRect(QRect(9, 2, 2, 3), kDisk);
    p.fillRect(QRect(3, 9, 10, 6), Qt::white); // label
    p.fillRect(QRect(5, 11, 6, 1), QColor(0x9A, 0xA8, 0xBA));
    p.fillRect(QRect(5, 13, 6, 1), QColor(0x9A, 0xA8, 0xBA));
}

} // namespace

QImage DrawButtonImage(const QString& name, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and those that no drawing covers must stay
    // see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / 16.0, pixels / 16.0);
    if (name == QLatin1String("down"))
        DrawArrow(p, true);
    else if (name == QLatin1String("up"))
        DrawArrow(p, false);
    else if (name == QLatin1String("ce"))
        DrawTextLines(p, Qt::AlignHCenter);
    else if (name == QLatin1String("le"))
        DrawTextLines(p, Qt::AlignLeft);
    else if (name == QLatin1String("ri"))
        DrawTextLines(p, Qt::AlignRight);
    else if (name == QLatin1String("open"))
        DrawOpen(p);
    else if (name == QLatin1String("save"))
        DrawSave(p);
    // A name that matches no branch gives a fully transparent image, not an error.
    return image;
}

void FillButtonImages(TImageList& list)
{
    for (const char* name : kButtonImageNames) {
        QIcon icon;
        // Each size is drawn afresh rather than stretched from one bitmap, and QIcon picks among
        // them.
        for (int pixels : {16, 24, 32, 48})
            icon.addPixmap(QPixmap::fromImage(DrawButtonImage(QLatin1String(name), pixels)));
        list.Add(QLatin1String(name), icon);
    }
}

} // namespace qm
