#pragma once
// A status bar that lines up its controls: right-aligned ones from the right
// edge leftwards in the order they were added, each with its margins, and
// left-aligned ones from the left edge. It shows a size grip and reports a
// click on its own area (not on its controls).

#include <QMargins>
#include <QWidget>

#include <vector>

class QSizeGrip;

namespace qm {

class TStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent);

    void AddRight(QWidget* control, QSize size, QMargins margins);
    void AddLeft(QWidget* control, QSize size, QMargins margins);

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
    };
    void Arrange();

    std::vector<Slot> right_;
    std::vector<Slot> left_;
    QSizeGrip* grip_;
    bool pressed_ = false;
};

} // namespace qm
