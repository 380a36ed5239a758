// The whole window without the mouse: Tab through the caption and every
// control, each control changed from the keyboard, undo and redo in the
// caption, the shortcuts shown in the tool tips, and a name and description
// for a screen reader on every control.

#include "app/support/Session.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QAccessible>
#include <QLabel>
#include <QSet>
#include <QSlider>

#include <cmath>
#include <vector>

namespace qm::test {
namespace {

using Keyboard = SessionTest;

// The focus order from the caption, through the status bar left to right.
std::vector<QWidget*> TabOrder(TForm1& f)
{
    // Stands for the sliders inside the track bars, since those are what take the focus.
    // TrackBar2, the margins, comes before TrackBar1, the text size. The tab test walks this list
    // in order, while the screen reader test uses it only as a set of controls.
    return {f.btnPrevious, f.btnNext, f.TrackBar2->Slider(), f.TrackBar1->Slider(), f.btnLoad,
            f.btnSave,     f.btnPlace, f.btnAlignLeft,       f.btnAlignCenter,      f.btnAlignRight};
}

TEST_F(Keyboard, TabAndShiftTabGoRoundTheCaptionAndEveryControl)
{
    Form().Memo1->setFocus();
    Type("Harbour");
    const std::vector<QWidget*> order = TabOrder(Form());
    // Stops at the first wrong stop, because each later press starts from wherever the last one
    // landed.
    for (QWidget* expected : order) {
        Type(Qt::Key_Tab);
        ASSERT_EQ(Focused(), expected) << (Focused() ? Focused()->objectName().toStdString() : "nothing");
    }
    // With ten stops behind it, the eleventh Tab must close the ring at the caption.
    Type(Qt::Key_Tab);
    EXPECT_EQ(Focused(), Form().Memo1);
    Type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), order.back());
    Type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), order[order.size() - 2]);
    // Tab is also a character the caption can hold, so the unchanged text shows that neither
    // leaving nor re-entering it typed one.
    EXPECT_EQ(Form().Memo1->Text(), "Harbour");
}

TEST_F(Keyboard, CtrlTabTypesATabIntoTheCaption)
{
    Form().Memo1->setFocus();
    Type("a");
    Type(Qt::Key_Tab, Qt::ControlModifier);
    Type("b");
    EXPECT_EQ(Form().Memo1->Text(), "a\tb");
    EXPECT_EQ(Focused(), Form().Memo1);
}

TEST_F(Keyboard, UndoAndRedoInTheCaption)
{
    Form().Memo1->setFocus();
    Type("Harbour");
    Type(Qt::Key_Z, Qt::ControlModifier);
    // How much one undo takes back is left open: it may be a letter or the whole word. The single
    // redo must then restore all of it.
    EXPECT_NE(Form().Memo1->Text(), "Harbour");
    Type(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Form().Memo1->Text(), "Harbour");
}

// What the window shows that a key can change.
struct Seen {
    // The stored number of the bar's side: 0 is below the picture, 1 above.
    int place;
    // 0 is left, 1 centre, 2 right.
    int align;
    float ratio;
    float scale;
    float margins;
};

Seen SeenIn(const TForm1& f)
{
    const DescriptionSettings& s = f.FDocument.Settings;
    // The first three values come from the document's settings, the last two from the track bars
    // themselves.
    return Seen{StoredBarPosition(s.BarPosition), s.TextAlign, s.BarRatio, f.TrackBar1->Value(), f.TrackBar2->Value()};
}

// One key press from the start state. The expected values cover the whole state, so a key that
// also moves another control fails its row.
struct KeyCase {
    const char* name;
    // A function rather than a widget, because the table is built before any window exists; each
    // test calls it on its own form.
    QWidget* (*focus)(TForm1&); // null: the caption has the focus
    int key;
    Qt::KeyboardModifiers modifiers;
    Seen expected;
};

// From the start: bar below, left, ratio 0.2, text size 50, margins 2.
const KeyCase kKeys[] = {
    {"PlaceShortcut", nullptr, Qt::Key_B, Qt::ControlModifier, {1, 0, 0.2f, 50, 2}},
    {"CentreShortcut", nullptr, Qt::Key_E, Qt::ControlModifier, {0, 1, 0.2f, 50, 2}},
    {"RightShortcut", nullptr, Qt::Key_R, Qt::ControlModifier, {0, 2, 0.2f, 50, 2}},
    {"BarTaller", nullptr, Qt::Key_Up, Qt::AltModifier, {0, 0, 0.21f, 50, 2}},
    {"BarShorter", nullptr, Qt::Key_Down, Qt::AltModifier, {0, 0, 0.19f, 50, 2}},
    {"TextLarger", nullptr, Qt::Key_Equal, Qt::ControlModifier, {0, 0, 0.2f, 55, 2}},
    {"TextSmaller", nullptr, Qt::Key_Minus, Qt::ControlModifier, {0, 0, 0.2f, 45, 2}},
    {"MarginsWider", nullptr, Qt::Key_BracketRight, Qt::ControlModifier, {0, 0, 0.2f, 50, 3}},
    {"MarginsNarrower", nullptr, Qt::Key_BracketLeft, Qt::ControlModifier, {0, 0, 0.2f, 50, 1}},
    {"PlaceButtonSpace", [](TForm1& f) -> QWidget* { return f.btnPlace; }, Qt::Key_Space, {}, {1, 0, 0.2f, 50, 2}},
    {"CentreButtonSpace", [](TForm1& f) -> QWidget* { return f.btnAlignCenter; }, Qt::Key_Space, {},
     {0, 1, 0.2f, 50, 2}},
    {"TextSizeSlider", [](TForm1& f) -> QWidget* { return f.TrackBar1->Slider(); }, Qt::Key_Right, {},
     {0, 0, 0.2f, 51, 2}},
    {"MarginsSlider", [](TForm1& f) -> QWidget* { return f.TrackBar2->Slider(); }, Qt::Key_Left, {},
     {0, 0, 0.2f, 50, 1}},
};

class KeyChanges : public SessionTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyChanges, ChangeTheirControlAndNothingElse)
{
    const KeyCase& c = GetParam();
    (c.focus != nullptr ? c.focus(Form()) : static_cast<QWidget*>(Form().Memo1))->setFocus();
    Type(c.key, c.modifiers);
    const Seen seen = SeenIn(Form());
    EXPECT_EQ(seen.place, c.expected.place);
    EXPECT_EQ(seen.align, c.expected.align);
    // A ratio reached by adding a step in float need not equal the literal 0.21f bit for bit. The
    // slider values are small whole numbers, which float holds exactly, so they are compared
    // exactly.
    EXPECT_NEAR(seen.ratio, c.expected.ratio, 1e-6);
    EXPECT_EQ(seen.scale, c.expected.scale);
    EXPECT_EQ(seen.margins, c.expected.margins);
    // Holds for every row because each one moves something away from the start state. A new row
    // needs to do so too.
    EXPECT_TRUE(Form().FModified);
    // Nothing of the key went into the caption.
    EXPECT_EQ(Form().Memo1->Text(), "");
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyChanges, testing::ValuesIn(kKeys),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Keyboard, TheBarStopsWhereItVanishes)
{
    Form().Memo1->setFocus();
    // From 0.2 at 0.01 a press, 20 presses reach zero; the other five push against the stop.
    for (int i = 0; i < 25; ++i)
        Type(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Form().FDocument.Settings.BarRatio, 0.0f);
    // One press up must show at once. Had the five extra presses been counted, the ratio would go
    // from -0.05 to -0.04 instead of 0.01.
    Type(Qt::Key_Up, Qt::AltModifier);
    EXPECT_NEAR(Form().FDocument.Settings.BarRatio, 0.01f, 1e-6);
}

TEST_F(Keyboard, ToolTipsShowTheShortcuts)
{
    const struct {
        TSpeedButton* button;
        const char* tip;
    } buttons[] = {
        {Form().btnLoad, "Load Image (Ctrl+O)"},
        {Form().btnSave, "Save Image (Ctrl+S)"},
        {Form().btnPlace, "Description Bar on Bottom (Ctrl+B)"},
        {Form().btnAlignLeft, "Text Align to Left (Ctrl+L)"},
        {Form().btnAlignCenter, "Text Align to Center (Ctrl+E)"},
        {Form().btnAlignRight, "Text Align to right (Ctrl+R)"},
        {Form().btnPrevious, "Previous Picture in the Folder (PgUp)"},
        {Form().btnNext, "Next Picture in the Folder (PgDown)"},
    };
    for (const auto& b : buttons)
        EXPECT_EQ(b.button->toolTip(), QLatin1String(b.tip));
    // The hint follows the bar's side; the shortcut stays in the tip.
    Form().btnPlace->click();
    EXPECT_EQ(Form().btnPlace->toolTip(), "Description Bar on Top (Ctrl+B)");
    EXPECT_EQ(Form().TrackBar1->toolTip(), "Text Size (Ctrl+= larger, Ctrl+- smaller)");
    EXPECT_EQ(Form().TrackBar2->toolTip(), "Text Margins (Ctrl+] wider, Ctrl+[ narrower)");
}

TEST_F(Keyboard, EveryControlHasANameAndADescriptionForScreenReaders)
{
    std::vector<QWidget*> controls = TabOrder(Form());
    controls.push_back(Form().Memo1);
    controls.push_back(Form().Image);
    controls.push_back(Form().Label1);
    QSet<QString> names;
    for (QWidget* w : controls) {
        SCOPED_TRACE(w->objectName().toStdString());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        // Asserted, not expected, because the next lines call through the pointer.
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty());
        names << a->text(QAccessible::Name);
    }
    // The set keeps equal names once, so two controls with the same name make it smaller than the
    // list of 13.
    EXPECT_EQ(names.size(), qsizetype(controls.size())) << "two controls share a name";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form().Memo1)->text(QAccessible::Name), "Caption");
    // Asked of the inner slider, which holds the focus, not of the track bar around it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form().TrackBar1->Slider())->text(QAccessible::Name), "Text size");
    // The position button's name follows its side.
    Form().btnPlace->click();
    // Asked again after the click. Unlike the tool tip, the name carries no shortcut.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form().btnPlace)->text(QAccessible::Name),
              "Description Bar on Top");
}

} // namespace
} // namespace qm::test
