// The window without the mouse: the focus order, the shortcuts of every
// control (shown in its tool tip) and the names a screen reader reads.

#include "app/Unit1.h"

#include "platform/ui/ErrorHandler.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QSlider>

#include <algorithm>
#include <functional>

namespace qm {
namespace {

// A key press grows or shrinks the bar by this share of the picture's height.
constexpr float kBarRatioStep = 0.01f;
// A key press moves the text size this far (a twentieth of its default).
constexpr float kTextScaleStep = 5;
constexpr float kMarginStep = 1;

QString Shown(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

void TForm1::BindKeyboard()
{
    // Tab leaves the caption for the controls; a tab character, which no
    // caption needs, is still there with Ctrl+Tab (KeyFilter).
    Memo1->setTabChangesFocus(true);

    struct ButtonKeys {
        TSpeedButton* button;
        QKeySequence keys;
        const char* description;
    };
    const ButtonKeys buttons[] = {
        {btnPrevious, QKeySequence(Qt::Key_PageUp), "Opens the previous picture of the folder, by name"},
        {btnNext, QKeySequence(Qt::Key_PageDown), "Opens the next picture of the folder, by name"},
        {btnLoad, QKeySequence(Qt::CTRL | Qt::Key_O), "Opens a picture"},
        {btnSave, QKeySequence(Qt::CTRL | Qt::Key_S), "Saves the picture with its caption"},
        {btnPlace, QKeySequence(Qt::CTRL | Qt::Key_B), "Puts the caption bar below or above the picture"},
        {btnAlignLeft, QKeySequence(Qt::CTRL | Qt::Key_L), "Aligns the caption to the left"},
        {btnAlignCenter, QKeySequence(Qt::CTRL | Qt::Key_E), "Centres the caption"},
        {btnAlignRight, QKeySequence(Qt::CTRL | Qt::Key_R), "Aligns the caption to the right"},
    };
    for (const ButtonKeys& b : buttons) {
        b.button->SetShortcut(b.keys);
        b.button->setAccessibleDescription(QLatin1String(b.description) + QStringLiteral(" (") + Shown(b.keys) +
                                           QLatin1Char(')'));
    }

    // Shortcuts for what has no button: the bar's height (the handles' drag)
    // and the two track bars, whose sliders also take the arrow keys.
    struct StepKeys {
        QList<QKeySequence> keys;
        std::function<void()> step;
    };
    const QKeySequence taller(Qt::ALT | Qt::Key_Up), shorter(Qt::ALT | Qt::Key_Down);
    const QKeySequence larger(Qt::CTRL | Qt::Key_Equal), largerPlus(Qt::CTRL | Qt::Key_Plus),
        smaller(Qt::CTRL | Qt::Key_Minus);
    const QKeySequence wider(Qt::CTRL | Qt::Key_BracketRight), narrower(Qt::CTRL | Qt::Key_BracketLeft);
    const StepKeys steps[] = {
        {{taller}, [this] { StepBarRatio(kBarRatioStep); }},
        {{shorter}, [this] { StepBarRatio(-kBarRatioStep); }},
        {{larger, largerPlus}, [this] { TrackBar1->SetValue(TrackBar1->Value() + kTextScaleStep); }},
        {{smaller}, [this] { TrackBar1->SetValue(TrackBar1->Value() - kTextScaleStep); }},
        {{wider}, [this] { TrackBar2->SetValue(TrackBar2->Value() + kMarginStep); }},
        {{narrower}, [this] { TrackBar2->SetValue(TrackBar2->Value() - kMarginStep); }},
    };
    for (const StepKeys& s : steps) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(s.keys);
        connect(shortcut, &QShortcut::activated, this, [step = s.step] { RunHandler(step); });
    }
    TrackBar1->setToolTip(QStringLiteral("Text Size (%1 larger, %2 smaller)").arg(Shown(larger), Shown(smaller)));
    TrackBar2->setToolTip(QStringLiteral("Text Margins (%1 wider, %2 narrower)").arg(Shown(wider), Shown(narrower)));

    // The names a screen reader gives each control; the sliders take the
    // focus for their track bars.
    struct Named {
        QWidget* widget;
        const char* name;
        QString description;
    };
    const Named named[] = {
        {Memo1, "Caption",
         QStringLiteral("The caption painted into the bar. Tab moves to the controls, Ctrl+Tab types a tab; "
                        "%1 and %2 make the bar taller or shorter")
             .arg(Shown(taller), Shown(shorter))},
        {TrackBar1->Slider(), "Text size", TrackBar1->toolTip()},
        {TrackBar2->Slider(), "Text margins", TrackBar2->toolTip()},
        {Image, "Picture", QStringLiteral("The picture with its caption bar")},
        {Label1, "Status", QStringLiteral("What the last command did")},
    };
    for (const Named& n : named) {
        n.widget->setAccessibleName(QLatin1String(n.name));
        n.widget->setAccessibleDescription(n.description);
    }

    // Tab goes from the caption through the status bar from left to right.
    QWidget* const order[] = {Memo1,   btnPrevious, btnNext,  TrackBar2->Slider(), TrackBar1->Slider(), btnLoad,
                              btnSave, btnPlace,    btnAlignLeft, btnAlignCenter,  btnAlignRight};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

bool TForm1::KeyFilter(QObject* watched, QEvent* event)
{
    if (watched != Memo1 || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier)
        return false;
    Memo1->textCursor().insertText(QStringLiteral("\t"));
    return true;
}

void TForm1::StepBarRatio(float Step)
{
    // As a drag does, the bar stops where it vanishes.
    float& shown = FDocument.Settings.BarRatio;
    const float ratio = std::max(0.0f, shown + Step);
    if (ratio == shown)
        return;
    shown = ratio;
    SetModified(true);
    ImageResized(this);
}

} // namespace qm
