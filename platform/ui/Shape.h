#pragma once
// A rectangle shape with float bounds: optional fill, a solid or dashed
// outline, and room outside its frame for children that sit half outside it
// (the handles on a text box's frame).
//
// Its bounds are logical units relative to its logical parent: the parent
// widget, or the frame of a parent shape. Qt places widgets on whole units,
// so the widget covers the enclosing whole-unit rectangle grown by the
// overhang, and paints the frame at its exact place, snapped to device pixels
// the way the picture view snaps the bitmap under it.

#include <QColor>
#include <QMarginsF>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace qm {

// A child that a shape keeps filling its frame less the child's margins.
class TClientAligned {
public:
    virtual ~TClientAligned() = default;
    virtual QMarginsF ClientMargins() const = 0;

protected:
    TClientAligned() = default;
    TClientAligned(const TClientAligned&) = default;
    TClientAligned& operator=(const TClientAligned&) = default;
};

class TRectangleShape : public QWidget {
    Q_OBJECT

public:
    explicit TRectangleShape(QWidget* parent);

    float X() const { return x_; }
    float Y() const { return y_; }
    float Width() const { return width_; }
    float Height() const { return height_; }

    void SetPosition(float x, float y);
    void SetWidth(float width);
    void SetHeight(float height);
    void SetBounds(float x, float y, float width, float height);

    // No value: no fill.
    std::optional<QRgb> Fill() const { return fill_; }
    void SetFill(std::optional<QRgb> fill);
    bool StrokeDashed() const { return dashed_; }
    void SetStrokeDashed(bool dashed);

    // Whether a press on the shape itself is taken; without, it goes on to the
    // control below (the parent), and only the shape's children take presses.
    bool HitTest() const { return hitTest_; }
    void SetHitTest(bool hitTest) { hitTest_ = hitTest; }

    // Room, in whole units, kept around the frame for children that overhang it.
    void SetOverhang(int units);

    // Where the frame's origin lies in this widget's own coordinates.
    QPointF FrameOrigin() const { return origin_; }

    // Places the shape children by their bounds and fills the frame with the
    // client-aligned ones.
    void LayoutChildren();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void UpdateGeometry();
    QPointF ParentFrameOrigin() const;

    // Kept apart, not as edges, so that a size reads back as it was set.
    float x_ = 0;
    float y_ = 0;
    float width_ = 0;
    float height_ = 0;
    std::optional<QRgb> fill_;
    bool dashed_ = false;
    bool hitTest_ = true;
    int overhang_ = 0;
    QPointF origin_;
};

} // namespace qm
