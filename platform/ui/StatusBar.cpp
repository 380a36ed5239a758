#include "platform/ui/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>

namespace qm {

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), grip_(new QSizeGrip(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TStatusBar::AddRight(QWidget* control, QSize size, QMargins margins)
{
    right_.push_back(Slot{control, size, margins});
    Arrange();
}

void TStatusBar::AddLeft(QWidget* control, QSize size, QMargins margins)
{
    left_.push_back(Slot{control, size, margins});
    Arrange();
}

void TStatusBar::Arrange()
{
    // Controls keep their height unless their margins leave less room; they
    // are centred vertically in what the margins leave.
    auto place = [this](const Slot& s, int x) {
        const int room = height() - s.margins.top() - s.margins.bottom();
        const int h = std::min(s.size.height(), std::max(0, room));
        const int y = s.margins.top() + (room - h) / 2;
        s.control->setGeometry(x, y, s.size.width(), h);
    };
    int right = width();
    for (const Slot& s : right_) {
        right -= s.margins.right() + s.size.width();
        place(s, right);
        right -= s.margins.left();
    }
    int left = 0;
    for (const Slot& s : left_) {
        left += s.margins.left();
        place(s, left);
        left += s.size.width() + s.margins.right();
    }
    const QSize grip = grip_->sizeHint();
    grip_->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
    grip_->lower();
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
}

void TStatusBar::resizeEvent(QResizeEvent*)
{
    Arrange();
}

void TStatusBar::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void TStatusBar::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click)
        emit Clicked();
}

} // namespace qm
