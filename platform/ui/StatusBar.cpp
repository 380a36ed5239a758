#include "platform/ui/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace qm {

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), grip_(new QSizeGrip(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TStatusBar::AddRight(QWidget* control, QSize size, QMargins margins, int leastWidth)
{
    right_.push_back(Slot{control, size, margins, leastWidth < 0 ? size.width() : leastWidth});
    Arrange();
}

void TStatusBar::AddLeft(QWidget* control, QSize size, QMargins margins, int leastWidth)
{
    left_.push_back(Slot{control, size, margins, leastWidth < 0 ? size.width() : leastWidth});
    Arrange();
}

void TStatusBar::Arrange()
{
    // Controls keep their height unless their margins leave less room; they
    // are centred vertically in what the margins leave.
    auto place = [this](const Slot& s, int x, int w) {
        const int room = height() - s.margins.top() - s.margins.bottom();
        const int h = std::min(s.size.height(), std::max(0, room));
        const int y = s.margins.top() + (room - h) / 2;
        s.control->setGeometry(x, y, w, h);
    };
    // The width that the right-aligned controls give up, shared out in
    // proportion to what each of them can give.
    int wanted = 0;
    int slack = 0;
    for (const Slot& s : right_) {
        wanted += s.margins.left() + s.size.width() + s.margins.right();
        slack += s.size.width() - s.leastWidth;
    }
    for (const Slot& s : left_)
        wanted += s.margins.left() + s.leastWidth + s.margins.right();
    const int shortage = std::clamp(wanted - width(), 0, slack);
    int given = 0;
    int slackBefore = 0;
    int right = width();
    for (const Slot& s : right_) {
        slackBefore += s.size.width() - s.leastWidth;
        // Rounded on the running total, so that the shares add up exactly.
        const int owed = slack > 0 ? int(qint64(shortage) * slackBefore / slack) : 0;
        const int w = s.size.width() - (owed - given);
        given = owed;
        right -= s.margins.right() + w;
        place(s, right, w);
        right -= s.margins.left();
    }
    // Left-aligned controls end where the right-aligned ones begin, so that
    // in a narrow window none of them lies under another.
    int left = 0;
    for (const Slot& s : left_) {
        left += s.margins.left();
        place(s, left, std::clamp(right - left, 0, s.size.width()));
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
