#pragma once
// Drives the real window headless: one application object for the test
// program, a fresh window per test, and pointer events delivered the way the
// windowing system delivers them (press, moves, release through the window,
// so that Qt's own routing and mouse grab take part).

#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QPointF>

#include <memory>

namespace qm::test {

// The application object, made on first use.
void EnsureApplication();

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TForm1& Form() { return *form_; }

private:
    std::unique_ptr<TForm1> form_;
};

// Pointer gestures in the window's client coordinates. The screen pointer that
// the window reads follows each event unless told otherwise.
class Pointer {
public:
    explicit Pointer(TForm1& form);
    ~Pointer();
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    void Press(QPointF at, Qt::MouseButton button = Qt::LeftButton);
    // The event reports `at` while the screen pointer reads `pointerNow`.
    void Press(QPointF at, Qt::MouseButton button, QPointF pointerNow);
    void Move(QPointF at);
    void Release(QPointF at, Qt::MouseButton button = Qt::LeftButton);
    void Click(QPointF at) { Press(at); Release(at); }

private:
    void Send(QEvent::Type type, QPointF at, Qt::MouseButton button);

    TForm1& form_;
    QPointF screen_;
    Qt::MouseButtons held_;
};

// The centre of a handle in the window's client coordinates, from the float
// places of the text box and the handle.
QPointF HandleCentre(const TForm1& form, const TRectangleShape& edge);

} // namespace qm::test
