// Alignment, bar position, text scale and margins from the status bar.

#include "app/support/Window.h"

#include "platform/Exceptions.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QSlider>

#include <limits>
#include <vector>

namespace qm::test {
namespace {

using Styling = WindowTest;

// These tests change the caption's look through the controls in the status bar and check that the
// settings, the buttons, the memo and the composed picture agree afterwards. Alignment and bar
// position come from buttons, text scale and margins from two track bars. A new text scale
// composes the picture again, while new margins leave it alone, and the picture's cache key is
// used to tell the two apart. Where the effect can only be seen, the memo is drawn into an image
// and searched for dark pixels.
TEST_F(Styling, AlignmentClicksLeaveExactlyTheChosenButtonPressed)
{
    struct Case {
        // The tags are also the indexes into the test's array of buttons, which is why that array
        // has to be ordered left, centre, right.
        std::vector<int> clicks; // button tags in click order
        int chosen;
        Qt::Alignment align;
    };
    const Case cases[] = {
        {{1}, 1, Qt::AlignHCenter},
        {{1, 1}, 1, Qt::AlignHCenter}, // a click on the chosen button keeps it
        {{2}, 2, Qt::AlignRight},
        {{0}, 0, Qt::AlignLeft},
        {{2, 1, 0}, 0, Qt::AlignLeft},
    };
    for (const Case& c : cases) {
        // Every case gets a new window, so the clicks of one do not carry over to the next. The
        // framework also calls SetUp before the test body and TearDown after it, so the fixture
        // has to bear each of them twice in a row.
        SetUp();
        TForm1& f = Form();
        TSpeedButton* buttons[] = {f.btnAlignLeft, f.btnAlignCenter, f.btnAlignRight};
        for (int tag : c.clicks)
            buttons[tag]->click();
        SCOPED_TRACE(testing::Message() << "last click " << c.clicks.back());
        EXPECT_EQ(f.FDocument.Settings.TextAlign, c.chosen);
        // The buttons behave as one group: the chosen one is down and the others are up. The case
        // with two clicks on the centre shows that a second click does not release it, as it would
        // with a plain toggle.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(buttons[i]->IsPressed(), i == c.chosen) << i;
        EXPECT_EQ(f.Memo1->TextAlign(), c.align);
        TearDown();
    }
}

TEST_F(Styling, AlignmentMovesTheTextInTheMemo)
{
    TForm1& f = Form();
    f.Memo1->SetText(QStringLiteral("Caption"));
    // Columns are searched from the left and each one from top to bottom, so the first dark pixel
    // found gives the left edge of the text. Without any text the result is -1, which the first
    // expectation below rules out.
    auto textLeft = [&] {
        const QImage shot = f.Memo1->viewport()->grab().toImage();
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (qGray(shot.pixel(x, y)) < 128)
                    return x;
        return -1;
    };
    const int left = textLeft();
    f.SelectTextAlign(1);
    const int centre = textLeft();
    f.SelectTextAlign(2);
    const int right = textLeft();
    EXPECT_GE(left, 0);
    EXPECT_LT(left, centre);
    EXPECT_LT(centre, right);
}

TEST_F(Styling, PlaceButtonFlipsTheBarBetweenBelowAndAbove)
{
    TForm1& f = Form();
    // An opaque picture, so that the bar shows as white rows.
    f.FDocument.OriginalPicture = QImage(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    // The colour is opaque, so its premultiplied form is the same value and can be compared
    // exactly with the composed pixels later.
    f.FDocument.OriginalPicture.fill(0xFF102030);

    struct State {
        int tag;
        const char* text;
        const char* image;
        const char* hint;
        // One row near each end is enough. With the bar above, row 0 is white and row 1439 belongs
        // to the picture; with the bar below it is the other way round.
        int whiteRow, pictureRow;
        float boxY;
    };
    const State above{1, "Place Up", "down", "Description Bar on Top", 0, 1439, 0};
    const State below{0, "Place Down", "up", "Description Bar on Bottom", 1439, 0, 0};
    // The order matters: the window starts with the bar below, so the first click leads to above
    // and the second one back.
    for (const State& s : {above, below}) {
        f.btnPlace->click();
        SCOPED_TRACE(s.text);
        EXPECT_EQ(StoredBarPosition(f.FDocument.Settings.BarPosition), s.tag);
        EXPECT_EQ(f.btnPlace->text(), QLatin1String(s.text));
        // The list begins with down at 0 and up at 1, so the picture's index is the opposite of
        // the position: above (1) shows down, below (0) shows up.
        EXPECT_EQ(f.btnPlace->ImageIndex(), s.tag ^ 1);
        EXPECT_EQ(f.ImageList1->Name(f.btnPlace->ImageIndex()), QLatin1String(s.image));
        EXPECT_EQ(f.btnPlace->Hint(), QLatin1String(s.hint));
        const QImage& shown = f.Image->Bitmap();
        ASSERT_EQ(shown.size(), QSize(1600, 1440));
        EXPECT_EQ(shown.pixel(800, s.whiteRow), 0xFFFFFFFFu);
        EXPECT_EQ(shown.pixel(800, s.pictureRow), 0xFF102030u);
        // The text box lies on the bar's side of the display rectangle.
        const float boxTop = f.Rectangle1->Y();
        if (s.tag == 1)
            EXPECT_EQ(boxTop, 0.0f);
        else
            EXPECT_EQ(boxTop + f.Rectangle1->Height(), 550.0f);
    }
    // The toggle flips its pressed state on each press; the position does not set it.
    EXPECT_FALSE(f.btnPlace->IsPressed());
}

TEST_F(Styling, OutOfRangeValuesAreRefusedAndChangeNothing)
{
    TForm1& f = Form();
    // The valid alignments are 0 to 2, so -1 and 3 are the nearest wrong values on both sides.
    for (int bad : {-1, 3, 1000})
        EXPECT_THROW(f.SelectTextAlign(bad), Exception) << bad;
    // The refusal has to come before anything is stored or any button changes, so the start state
    // must still be complete.
    EXPECT_EQ(f.FDocument.Settings.TextAlign, 0);
    EXPECT_TRUE(f.btnAlignLeft->IsPressed());
    EXPECT_EQ(f.FDocument.Settings.BarPosition, EBarPosition::Below);
    EXPECT_EQ(f.btnPlace->text(), "Place Down");
}

TEST_F(Styling, TextScaleFollowsTrackBar1AndKeepsTheTextBoxHeight)
{
    // The scale is the value divided by 50, after the value has been held to the track bar's range
    // of 1 to 200. So 500 counts as 200 and gives 4, and -3 counts as 1 and gives 0.02. A value
    // set by code may be a fraction, such as 37.5.
    const struct {
        float value;
        float scale;
    } cases[] = {{100, 2}, {1, 0.02f}, {200, 4}, {37.5f, 0.75f}, {50, 1}, {500, 4}, {-3, 0.02f}};
    TForm1& f = Form();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The height is read anew before each change, so every step is compared with the one
        // before it.
        const float height = f.Rectangle1->Height();
        f.TrackBar1->SetValue(c.value);
        EXPECT_EQ(f.Memo1->Scale(), c.scale);
        EXPECT_EQ(f.Rectangle1->Height(), height);
        // The memo keeps filling the box less its margins.
        const QMarginsF m = f.Memo1->ClientMargins();
        // The memo has whole pixels while the box has fractions, hence the tolerance of 1.
        EXPECT_NEAR(f.Memo1->height(), f.Rectangle1->Height() - m.top() - m.bottom(), 1);
    }
}

TEST_F(Styling, ScaleDrawsTheTextLarger)
{
    TForm1& f = Form();
    f.Memo1->SetText(QStringLiteral("MMMM"));
    auto inkWidth = [&] {
        const QImage shot = f.Memo1->viewport()->grab().toImage();
        int first = -1, last = -1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y)
                if (qGray(shot.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        // Without any ink both ends are -1 and the width is 0, which the check for more than zero
        // catches.
        return last - first;
    };
    const int normal = inkWidth();
    f.TrackBar1->SetValue(100);
    const int doubled = inkWidth();
    EXPECT_GT(normal, 0);
    // A quarter of the normal width is allowed, since glyphs of another size are not exactly twice
    // as wide.
    EXPECT_NEAR(doubled, 2 * normal, normal / 4);
}

TEST_F(Styling, ChangeHandlersRunOnlyWhenTheValueDiffers)
{
    TForm1& f = Form();
    // The cache key changes when the image is replaced or altered. An unchanged key therefore
    // shows that the picture was not composed again.
    const qint64 shown = f.Image->Bitmap().cacheKey();
    f.TrackBar1->SetValue(50);                                   // the value it has
    // Not-a-number is unequal to every value, even to itself, so a plain test for a difference
    // would take it for a change.
    f.TrackBar1->SetValue(std::numeric_limits<float>::quiet_NaN()); // not a number
    EXPECT_EQ(f.Image->Bitmap().cacheKey(), shown);             // no relayout ran
    f.TrackBar1->SetValue(51);
    EXPECT_NE(f.Image->Bitmap().cacheKey(), shown);
    EXPECT_EQ(f.Memo1->Scale(), 51.0f / 50.0f);

    f.TrackBar2->SetValue(7);
    EXPECT_EQ(f.Memo1->Margins(), QMarginsF(7, 7, 7, 7));
    // The margins are cleared without the track bar's knowledge. If the handler ran for the
    // repeated 7, it would bring them back, so margins that stay empty show that it did not.
    f.Memo1->SetMargins(QMarginsF());
    f.TrackBar2->SetValue(7); // shows 7 already: the handler does not run
    EXPECT_EQ(f.Memo1->Margins(), QMarginsF());
}

TEST_F(Styling, MarginsFollowTrackBar2WithoutMovingTheBar)
{
    TForm1& f = Form();
    const qint64 shown = f.Image->Bitmap().cacheKey();
    const QRect box = f.Rectangle1->geometry();
    // All three values can be held exactly in binary, so the margins can be compared without a
    // tolerance.
    for (float m : {3.0f, 30.0f, 12.5f}) {
        f.TrackBar2->SetValue(m);
        EXPECT_EQ(f.Memo1->Margins(), QMarginsF(m, m, m, m)) << m;
    }
    // The loop ends at 12.5, and the measurements below are made for 30.
    f.TrackBar2->SetValue(30);
    EXPECT_EQ(f.Image->Bitmap().cacheKey(), shown);
    EXPECT_EQ(f.Rectangle1->geometry(), box);
    // The memo fills the box less 30 on each side.
    const QRect memo = f.Memo1->geometry().translated(f.Rectangle1->geometry().topLeft());
    // The memo's position was moved into the coordinates of the box's parent, and the frame has to
    // be expressed there as well. Its origin is added to the widget's corner because the drawn
    // frame need not start exactly there.
    const QPointF frame = f.Rectangle1->FrameOrigin() + QPointF(f.Rectangle1->geometry().topLeft());
    EXPECT_NEAR(memo.left() - frame.x(), 30, 1);
    EXPECT_NEAR(memo.top() - frame.y(), 30, 1);
    // 60 is the margin of 30 on both sides.
    EXPECT_NEAR(f.Memo1->width(), f.Rectangle1->Width() - 60, 1);
    EXPECT_NEAR(f.Memo1->height(), f.Rectangle1->Height() - 60, 1);
}

TEST_F(Styling, TheUserMovesTrackBarsInWholeSteps)
{
    TForm1& f = Form();
    // QSlider holds whole numbers only, so a change made there arrives as a whole step. The checks
    // show that it takes effect just like a value set by code: 100 gives the scale 2.
    f.TrackBar1->Slider()->setValue(100);
    EXPECT_EQ(f.TrackBar1->Value(), 100.0f);
    EXPECT_EQ(f.Memo1->Scale(), 2.0f);
    f.TrackBar2->Slider()->setValue(7);
    EXPECT_EQ(f.Memo1->Margins(), QMarginsF(7, 7, 7, 7));
}

} // namespace
} // namespace qm::test
