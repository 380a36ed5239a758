// The handles of the text box and the pointer: picking a handle, dragging the
// bar ratio, the status bar's click.
//
// A pointer event counts for the control under the pointer, whichever widget
// Qt hands it to. Qt gives every move and the release to the widget that took
// the press; here a press on a handle or on the picture view holds nothing,
// so that during a drag moves over the picture view, the memo and the bare
// window all change the ratio, and a release over the memo or a handle does
// not drop the pick.

#include "app/Unit1.h"

#include "platform/ui/ErrorHandler.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/StatusBar.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace qm {
namespace {

// Drag factor of Edge1 to Edge8: the top side grows the bar when dragged up,
// the bottom side when dragged down; the two side handles leave it.
constexpr float kDragFactors[8] = {-1, -1, -1, 0, +1, +1, +1, 0};

// The handle's number: its name with the first "Edge" removed; 0 if that is
// not a number from 1 to 8.
int HandleNumber(const QString& name)
{
    QString digits = name;
    digits.replace(digits.indexOf(QLatin1String("Edge")), 4, QString());
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    return ok && n >= 1 && n <= 8 ? n : 0;
}

enum class PointerTarget { Window, Picture, Memo, Handle, StatusBar };

} // namespace

void TForm1::PickEdge(TRectangleShape* Edge)
{
    if (FPickedEdge != nullptr)
        FPickedEdge->SetFill(kEdgeFill);
    FPickedEdge = Edge;
    if (Edge != nullptr)
        Edge->SetFill(kPickedEdgeFill);
}

void TForm1::Edge1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, float, float)
{
    PickEdge(qobject_cast<TRectangleShape*>(Sender));
    const TPointF p = PointerPosNow();
    FPressPos = p;
    FormMouseDown(Sender, Button, Shift, p.X, p.Y);
}

void TForm1::FormMouseDown(QObject*, Qt::MouseButton, Qt::MouseButtons, float X, float Y)
{
    FPressPos = TPointF{X, Y};
    FHoldRatio = FDocument.Settings.BarRatio;
}

void TForm1::FormMouseMove(QObject* Sender, Qt::MouseButtons Shift, float, float)
{
    if (!(Shift & Qt::LeftButton) || FPickedEdge == nullptr)
        return;
    TRectF r;
    if (GetShownDisplayRect(r)) {
        const TPointF p = PointerPosNow();
        const int n = HandleNumber(FPickedEdge->objectName());
        // A bitmap shown less than a unit high would make the ratio infinite;
        // measure against one unit instead, so that the drag can bring it back.
        const float height = std::max(r.Height(), 1.0f);
        // The drag stops where the bar vanishes: a smaller ratio would cut
        // rows off the picture.
        float& shown = FDocument.Settings.BarRatio;
        const float ratio = n != 0 ? std::max(0.0f, FHoldRatio + (p.Y - FPressPos.Y) * kDragFactors[n - 1] / height)
                                   : shown;
        if (ratio != shown)
            SetModified(true);
        shown = ratio;
    }
    ImageResized(Sender);
}

void TForm1::FormMouseUp(QObject*, Qt::MouseButton, Qt::MouseButtons, float, float)
{
    if (FPickedEdge != nullptr)
        FPickedEdge->SetFill(kEdgeFill);
    FPickedEdge = nullptr;
}

void TForm1::StatusBar1Click(QObject*)
{
    Rectangle1->SetBounds(100, 100, 300, 100);
    AlignMoveEdges();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The memo's keys pass here first (Unit1Keyboard.cpp).
    if (KeyFilter(watched, event))
        return true;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);

    const auto* me = static_cast<QMouseEvent*>(event);
    const QPointF client = mapFromGlobal(me->globalPosition());
    const QPoint pixel(int(std::floor(client.x())), int(std::floor(client.y())));

    // The control under the pointer; outside the window, the window itself
    // (it keeps the pointer while a button is held).
    PointerTarget target = PointerTarget::Window;
    QWidget* control = this;
    if (rect().contains(pixel)) {
        for (QWidget* w = childAt(pixel); w != nullptr && w != this; w = w->parentWidget()) {
            if (w->parentWidget() == Rectangle1 && qobject_cast<TRectangleShape*>(w) != nullptr) {
                target = PointerTarget::Handle;
            } else if (w == Memo1) {
                target = PointerTarget::Memo;
            } else if (w == Image) {
                target = PointerTarget::Picture;
            } else if (w == StatusBar1) {
                target = PointerTarget::StatusBar;
            } else {
                continue;
            }
            control = w;
            break;
        }
    }

    const float x = float(client.x());
    const float y = float(client.y());
    const Qt::MouseButton button = me->button();
    const Qt::MouseButtons held = me->buttons();
    const bool down = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    RunHandler([&] {
        if (down && target == PointerTarget::Handle) {
            const QPointF local = control->mapFrom(this, client);
            Edge1MouseDown(control, button, held, float(local.x()), float(local.y()));
        } else if (down && (target == PointerTarget::Picture || target == PointerTarget::Window)) {
            FormMouseDown(control, button, held, x, y);
        } else if (type == QEvent::MouseMove &&
                   (target == PointerTarget::Picture || target == PointerTarget::Memo ||
                    target == PointerTarget::Window)) {
            FormMouseMove(control, held, x, y);
        } else if (type == QEvent::MouseButtonRelease &&
                   (target == PointerTarget::Picture || target == PointerTarget::Window)) {
            FormMouseUp(control, button, held, x, y);
        }
    });
    // The memo still edits: it places the cursor and selects text.
    const bool memoEvent = watched == Memo1 || watched == Memo1->viewport();
    return !memoEvent;
}

} // namespace qm
