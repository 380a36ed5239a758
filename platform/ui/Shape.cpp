/*
 * Places a widget on whole units around a frame with float bounds and paints the frame at its
 * exact place inside. Setters of bounds and overhang end in UpdateGeometry, which derives the
 * widget's rectangle and origin_, then calls LayoutChildren; that updates child shapes in turn, so
 * a change runs down the nested shapes. Painting and child placement both start from origin_.
 */
#include "platform/ui/Shape.h"

#include "platform/Geometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace qm {

TRectangleShape::TRectangleShape(QWidget* parent) : QWidget(parent)
{
    UpdateGeometry();
}

void TRectangleShape::SetPosition(float x, float y)
{
    SetBounds(x, y, Width(), Height());
}

void TRectangleShape::SetWidth(float width)
{
    SetBounds(X(), Y(), width, Height());
}

void TRectangleShape::SetHeight(float height)
{
    SetBounds(X(), Y(), Width(), height);
}

void TRectangleShape::SetBounds(float x, float y, float width, float height)
{
    // Stored unclamped, so a negative size reads back as set; UpdateGeometry clamps only what it
    // derives.
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    UpdateGeometry();
}

void TRectangleShape::SetFill(std::optional<QRgb> fill)
{
    fill_ = fill;
    update();
}

void TRectangleShape::SetStrokeDashed(bool dashed)
{
    dashed_ = dashed;
    update();
}

void TRectangleShape::SetOverhang(int units)
{
    overhang_ = std::max(0, units);
    UpdateGeometry();
}

QPointF TRectangleShape::ParentFrameOrigin() const
{
    if (const auto* shape = qobject_cast<const TRectangleShape*>(parentWidget()))
        return shape->FrameOrigin();
    return {};
}

void TRectangleShape::UpdateGeometry()
{
    const QPointF base = ParentFrameOrigin();
    const double left = base.x() + x_;
    const double top = base.y() + y_;
    // A negative size shows as none.
    const double right = left + std::max(0.0, double(width_));
    const double bottom = top + std::max(0.0, double(height_));
    // With left 10.3, width 20.4 and overhang 4, gx = 10 - 4 = 6, gw = 31 + 4 - 6 = 29 and
    // origin_.x() = 4.3.
    const int gx = int(std::floor(left)) - overhang_;
    const int gy = int(std::floor(top)) - overhang_;
    const int gw = int(std::ceil(right)) + overhang_ - gx;
    const int gh = int(std::ceil(bottom)) + overhang_ - gy;
    setGeometry(gx, gy, gw, gh);
    // Must be set before LayoutChildren, because child shapes read it through ParentFrameOrigin.
    origin_ = QPointF(left - gx, top - gy);
    LayoutChildren();
    update();
}

void TRectangleShape::LayoutChildren()
{
    for (QObject* child : children()) {
        if (auto* shape = qobject_cast<TRectangleShape*>(child)) {
            shape->UpdateGeometry();
            continue;
        }
        auto* widget = qobject_cast<QWidget*>(child);
        // TClientAligned is no QObject, hence dynamic_cast; a child that is not a widget gives
        // null here and is skipped.
        if (auto* aligned = dynamic_cast<TClientAligned*>(widget)) {
            const QMarginsF m = aligned->ClientMargins();
            const double left = origin_.x() + m.left();
            const double top = origin_.y() + m.top();
            const double right = origin_.x() + Width() - m.right();
            const double bottom = origin_.y() + Height() - m.bottom();
            // Edges are rounded, not the size: left 4.3 and right 24.7 give 4 and 25, a width of
            // 21, where rounding 20.4 would give 20.
            const int l = int(std::lround(left));
            const int t = int(std::lround(top));
            // Resizing a TMemo can send a LayoutRequest back and nest this call. That settles
            // because the memo's fit depends on the shape's Width and Height, not on the size set
            // here.
            widget->setGeometry(l, t, std::max(0, int(std::lround(right)) - l),
                                std::max(0, int(std::lround(bottom)) - t));
        }
    }
}

bool TRectangleShape::event(QEvent* e)
{
    // A client-aligned child asks for this when its margins change.
    if (e->type() == QEvent::LayoutRequest) {
        LayoutChildren();
        return true;
    }
    return QWidget::event(e);
}

void TRectangleShape::paintEvent(QPaintEvent*)
{
    if (Width() <= 0 || Height() <= 0)
        return;
    // Snap the frame in window coordinates, as the picture view snaps the
    // bitmap, so that a frame laid over the bitmap's edge shows on that edge.
    const float scale = float(devicePixelRatioF());
    const QPointF toWindow = mapTo(window(), QPointF(0, 0));
    const TRectF abs{float(toWindow.x() + origin_.x()), float(toWindow.y() + origin_.y()),
                     float(toWindow.x() + origin_.x() + Width()), float(toWindow.y() + origin_.y() + Height())};
    const TRectF snapped = SnapToPixels(abs, scale);
    const QRectF frame(snapped.Left - toWindow.x(), snapped.Top - toWindow.y(), snapped.Width(), snapped.Height());

    QPainter p(this);
    if (fill_)
        p.fillRect(frame, QColor::fromRgba(*fill_));
    QPen pen(Qt::black, 1.0);
    pen.setStyle(dashed_ ? Qt::DashLine : Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The outline lies inside the frame.
    p.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
}

void TRectangleShape::mousePressEvent(QMouseEvent* e)
{
    if (hitTest_)
        e->accept();
    else
        e->ignore();
}

} // namespace qm
