#pragma once
// A status bar that lines up its controls: right-aligned ones from the right
// edge leftwards in the order they were added, each with its margins, and
// left-aligned ones from the left edge up to the right-aligned ones. In a bar
// too short for all of them, right-aligned controls that may narrow give up
// width down to their least, so that left-aligned ones keep their least
// width; what is still missing narrows the left-aligned ones, so that none
// lies under another. It shows a size grip and reports a click on its own
// area (not on its controls).

#include <QMargins>
#include <QWidget>

#include <vector>

class QSizeGrip;

namespace qm {

class TStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent);

    // `leastWidth`: how narrow the control may get in a short bar; its width
    // when not given.
    void AddRight(QWidget* control, QSize size, QMargins margins, int leastWidth = -1);
    void AddLeft(QWidget* control, QSize size, QMargins margins, int leastWidth = -1);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Slot {
        QWidget* control;
        QSize size;
        QMargins margins;
        int leastWidth;
    };
    void Arrange();

    std::vector<Slot> right_;
    std::vector<Slot> left_;
    QSizeGrip* grip_;
    bool pressed_ = false;
};

} // namespace qm
