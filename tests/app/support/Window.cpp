#include "app/support/Window.h"

#include "platform/ui/Shape.h"

#include <QApplication>
#include <QWindow>

// Exported by Qt GUI for its own test library: delivers a mouse event through
// the windowing-system interface, synchronously.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace qm::test {
namespace {

int g_argc = 1;
char g_name[] = "quillmark-test";
char* g_argv[] = {g_name, nullptr};

// Far apart, so that no two presses make a double click.
int NextTimestamp()
{
    static int timestamp = 0;
    timestamp += 10000;
    return timestamp;
}

std::unique_ptr<QApplication> g_application;

// Qt's application object must go before the program's static objects do.
class ApplicationEnvironment : public testing::Environment {
public:
    void TearDown() override { g_application.reset(); }
};

// Registered before main runs; gtest owns the environment.
const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

void EnsureApplication()
{
    if (!g_application)
        g_application = std::make_unique<QApplication>(g_argc, g_argv);
}

void WindowTest::SetUp()
{
    EnsureApplication();
    form_ = std::make_unique<TForm1>();
    form_->show();
    QCoreApplication::processEvents();
}

void WindowTest::TearDown()
{
    form_.reset();
}

Pointer::Pointer(TForm1& form) : form_(form)
{
    form_.SetScreenPointerSource([this] { return screen_; });
}

Pointer::~Pointer()
{
    form_.SetScreenPointerSource({});
}

void Pointer::Press(QPointF at, Qt::MouseButton button)
{
    Press(at, button, at);
}

void Pointer::Press(QPointF at, Qt::MouseButton button, QPointF pointerNow)
{
    held_ |= button;
    screen_ = form_.mapToGlobal(pointerNow);
    Send(QEvent::MouseButtonPress, at, button);
}

void Pointer::Move(QPointF at)
{
    screen_ = form_.mapToGlobal(at);
    Send(QEvent::MouseMove, at, Qt::NoButton);
}

void Pointer::Release(QPointF at, Qt::MouseButton button)
{
    held_ &= ~Qt::MouseButtons(button);
    screen_ = form_.mapToGlobal(at);
    Send(QEvent::MouseButtonRelease, at, button);
}

void Pointer::Send(QEvent::Type type, QPointF at, Qt::MouseButton button)
{
    QWindow* window = form_.windowHandle();
    ASSERT_NE(window, nullptr) << "the window is not shown";
    qt_handleMouseEvent(window, at, form_.mapToGlobal(at), held_, button, type, Qt::NoModifier, NextTimestamp());
}

QPointF HandleCentre(const TForm1& form, const TRectangleShape& edge)
{
    // The picture view, the text box's parent, sits at the client origin.
    return QPointF(double(form.Rectangle1->X()) + double(edge.X()) + double(edge.Width()) / 2,
                   double(form.Rectangle1->Y()) + double(edge.Y()) + double(edge.Height()) / 2);
}

} // namespace qm::test
