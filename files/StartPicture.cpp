/*
 * Paints a folder with a camera in front of it onto a transparent image. The shapes are laid out
 * in fixed pixel coordinates and painted from back to front, so a later shape covers earlier ones.
 * The folder and camera share one painter, and transforms are kept between save and restore so
 * that they do not shift what follows.
 */
#include "files/StartPicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace qm {
namespace {

void DrawFolder(QPainter& p)
{
    // Back panel with its tab.
    QPainterPath back;
    back.moveTo(210, 230);
    back.lineTo(600, 230);
    back.quadTo(630, 230, 650, 260);
    back.lineTo(690, 320);
    back.lineTo(1370, 320);
    back.quadTo(1400, 320, 1400, 350);
    back.lineTo(1400, 940);
    back.lineTo(180, 940);
    back.lineTo(180, 260);
    back.quadTo(180, 230, 210, 230);
    QLinearGradient backFill(0, 230, 0, 940);
    backFill.setColorAt(0, QColor(0xE0, 0x98, 0x2C));
    backFill.setColorAt(1, QColor(0xC2, 0x7A, 0x16));
    p.fillPath(back, backFill);

    // Two sheets of paper inside.
    p.save();
    // The origin moves to the middle of the sheets, so they turn about their centre. The rotations
    // add up: the first sheet lies at -3 degrees, the second at -3 + 5 = 2.
    p.translate(800, 560);
    p.rotate(-3);
    p.fillRect(QRectF(-520, -250, 1040, 500), QColor(0xF4, 0xF4, 0xEF));
    p.rotate(5);
    p.fillRect(QRectF(-500, -230, 1000, 480), Qt::white);
    p.restore();

    // Front panel, a little wider at the top, as if the folder were open.
    QPainterPath front;
    // Painted after the sheets, this panel hides them from y = 440 down, so just their upper edges
    // show.
    front.moveTo(150, 440);
    front.lineTo(1450, 440);
    front.lineTo(1400, 990);
    front.quadTo(1397, 1010, 1375, 1010);
    front.lineTo(225, 1010);
    front.quadTo(203, 1010, 200, 990);
    front.closeSubpath();
    QLinearGradient frontFill(0, 440, 0, 1010);
    frontFill.setColorAt(0, QColor(0xFF, 0xD2, 0x5E));
    frontFill.setColorAt(1, QColor(0xF0, 0xA6, 0x30));
    p.fillPath(front, frontFill);
    p.setPen(QPen(QColor(0xC8, 0x84, 0x1E), 6));
    p.drawLine(QPointF(150, 440), QPointF(1450, 440));
}

void DrawCamera(QPainter& p)
{
    // Drops the pen DrawFolder left set, which would outline each camera shape in brown.
    p.setPen(Qt::NoPen);

    // Shadow on the folder.
    QRadialGradient shadow(QPointF(1010, 1075), 380);
    shadow.setColorAt(0, QColor(0, 0, 0, 110));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    // Flattens the circle about its own centre: the radius of 380 stays across but becomes 380 *
    // 0.12 = 45.6 down. The gradient is squeezed along with it.
    p.translate(1010, 1075);
    p.scale(1, 0.12);
    p.translate(-1010, -1075);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(1010, 1075), 380, 380);
    p.restore();

    // Viewfinder hump and shutter button.
    p.setBrush(QColor(0x2A, 0x2E, 0x35));
    // Reaches down to y = 620, so the body, painted later from y = 580, hides its lower rounded
    // corners.
    p.drawRoundedRect(QRectF(860, 500, 260, 120), 30, 30);
    p.setBrush(QColor(0xC8, 0x32, 0x2E));
    p.drawRoundedRect(QRectF(1190, 540, 110, 50), 14, 14);

    // Body.
    QLinearGradient body(0, 580, 0, 1060);
    body.setColorAt(0, QColor(0x4A, 0x50, 0x5A));
    body.setColorAt(1, QColor(0x1E, 0x22, 0x28));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(640, 580, 740, 480), 60, 60);
    // Grip.
    p.setBrush(QColor(0x16, 0x19, 0x1D));
    p.drawRoundedRect(QRectF(640, 650, 110, 340), 40, 40);
    // Flash window.
    p.setBrush(QColor(0xE4, 0xEC, 0xF4));
    p.drawRoundedRect(QRectF(1230, 630, 100, 56), 10, 10);

    // Lens: barrel, ring, glass and a highlight.
    const QPointF c(1010, 820);
    p.setBrush(QColor(0x9C, 0xA5, 0xB0));
    // Each smaller disc leaves a rim of the one below: 205 - 175 = 30 pixels of barrel, then 175 -
    // 130 = 45 of ring.
    p.drawEllipse(c, 205, 205);
    p.setBrush(QColor(0x2B, 0x30, 0x37));
    p.drawEllipse(c, 175, 175);
    QRadialGradient glass(c - QPointF(40, 40), 170);
    glass.setColorAt(0, QColor(0x4F, 0x8F, 0xD0));
    glass.setColorAt(0.6, QColor(0x1C, 0x3E, 0x68));
    glass.setColorAt(1, QColor(0x08, 0x12, 0x20));
    p.setBrush(glass);
    p.drawEllipse(c, 130, 130);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(c - QPointF(50, 55), 34, 24);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(c + QPointF(55, 60), 14, 10);
}

} // namespace

QImage MakeStartPicture()
{
    QImage picture(kStartPictureWidth, kStartPictureHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFolder(p);
    DrawCamera(p);
    return picture;
}

} // namespace qm
