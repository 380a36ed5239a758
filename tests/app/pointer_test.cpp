// Dragging the bar with the text box's handles, through real pointer events.

#include "app/support/Window.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/StatusBar.h"

#include <cmath>
#include <optional>

namespace qm::test {
namespace {

constexpr QRgb kGrey = 0xFFE0E0E0;
constexpr QRgb kGreen = 0xFF008000;

class Drag : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        pointer_ = std::make_unique<Pointer>(Form());
        // Start-up leaves the bar shown in a display rectangle 550 high, the
        // text box on its bottom 91.67 units.
        ASSERT_FLOAT_EQ(Form().Rectangle1->Y() + Form().Rectangle1->Height(), 550.0f);
    }
    void TearDown() override
    {
        pointer_.reset();
        WindowTest::TearDown();
    }

    Pointer& P() { return *pointer_; }

    // The centre of the handle, where the user presses it.
    QPointF Grip(const TRectangleShape& edge) { return HandleCentre(Form(), edge); }

private:
    std::unique_ptr<Pointer> pointer_;
};

TEST_F(Drag, WorkedExampleEdge2Up55)
{
    TForm1& f = Form();
    // The press lands on the handle; the screen pointer reads y 464.
    P().Press(Grip(*f.Edge2), Qt::LeftButton, QPointF(320, 464));
    EXPECT_EQ(f.FPickedEdge, f.Edge2);
    EXPECT_EQ(f.FPressPos.Y, 464.0f);
    EXPECT_EQ(f.FHoldRatio, 0.2f);
    P().Move(QPointF(320, 409)); // over the picture view
    EXPECT_EQ(f.FDocument.Settings.BarRatio, 0.2f + 55.0f / 550.0f);
    EXPECT_FLOAT_EQ(f.FDocument.Settings.BarRatio, 0.3f);
    // The relayout ran: the picture is 1600 x round(1200 x 1.3).
    EXPECT_EQ(f.Image->Bitmap().size(), QSize(1600, 1560));
    P().Release(QPointF(320, 200));
    EXPECT_EQ(f.FPickedEdge, nullptr);
    EXPECT_EQ(f.Edge2->Fill(), kGrey);
}

struct HandleCase {
    int number;
    float factor;
};

class HandleDrag : public Drag, public testing::WithParamInterface<HandleCase> {};

TEST_P(HandleDrag, MovesTheRatioByItsFactor)
{
    TForm1& f = Form();
    auto* edge = f.findChild<TRectangleShape*>(QStringLiteral("Edge%1").arg(GetParam().number));
    ASSERT_NE(edge, nullptr);
    // Away from the view's edges every handle can be reached.
    f.StatusBar1Click(f.StatusBar1);
    const QPointF at = Grip(*edge);
    P().Press(at);
    EXPECT_EQ(f.FPickedEdge, edge);
    EXPECT_EQ(edge->Fill(), kGreen);
    const float heightBefore = f.Rectangle1->Height();

    // 55 units upwards, over the picture view (the display rectangle of the
    // bitmap shown is still 550 high).
    P().Move(QPointF(320, at.y() - 55));
    EXPECT_EQ(f.FDocument.Settings.BarRatio, 0.2f + (-55.0f) * GetParam().factor / 550.0f);
    // The relayout runs on every move, also when the ratio stays.
    EXPECT_NE(f.Rectangle1->Height(), heightBefore);
    EXPECT_EQ(edge->Fill(), kGreen);
    P().Release(QPointF(320, 20));
    EXPECT_EQ(edge->Fill(), kGrey);
}

INSTANTIATE_TEST_SUITE_P(Edges, HandleDrag,
                         testing::Values(HandleCase{1, -1}, HandleCase{2, -1}, HandleCase{3, -1}, HandleCase{4, 0},
                                         HandleCase{5, 1}, HandleCase{6, 1}, HandleCase{7, 1}, HandleCase{8, 0}),
                         [](const testing::TestParamInfo<HandleCase>& param) {
                             return "Edge" + std::to_string(param.param.number);
                         });

TEST_F(Drag, MovesWithoutLeftButtonOrWithoutPickChangeNothing)
{
    TForm1& f = Form();
    const float height = f.Rectangle1->Height();

    // No button held.
    P().Move(QPointF(320, 300));
    // Left held, but the press was on the picture view: nothing picked.
    P().Press(QPointF(320, 300));
    EXPECT_EQ(f.FPressPos.Y, 300.0f);
    P().Move(QPointF(320, 200));
    P().Release(QPointF(320, 200));
    EXPECT_EQ(f.FDocument.Settings.BarRatio, 0.2f);
    EXPECT_EQ(f.Rectangle1->Height(), height);

    // Right button on a handle: picks it and sets the reference.
    P().Press(Grip(*f.Edge2), Qt::RightButton);
    EXPECT_EQ(f.FPickedEdge, f.Edge2);
    EXPECT_EQ(f.Edge2->Fill(), kGreen);
    EXPECT_EQ(f.FPressPos.Y, float(Grip(*f.Edge2).y()));
    P().Move(QPointF(320, 200));
    EXPECT_EQ(f.FDocument.Settings.BarRatio, 0.2f);
    EXPECT_EQ(f.Rectangle1->Height(), height);
    P().Release(QPointF(320, 200), Qt::RightButton); // over the picture view
    EXPECT_EQ(f.FPickedEdge, nullptr);
    EXPECT_EQ(f.Edge2->Fill(), kGrey);
}

TEST_F(Drag, PickingAnotherHandleReleasesTheFirst)
{
    TForm1& f = Form();
    P().Press(Grip(*f.Edge1));
    P().Release(Grip(*f.Edge1)); // over the handle: stays picked
    EXPECT_EQ(f.FPickedEdge, f.Edge1);
    P().Press(Grip(*f.Edge3));
    EXPECT_EQ(f.Edge1->Fill(), kGrey);
    EXPECT_EQ(f.Edge3->Fill(), kGreen);
    EXPECT_EQ(f.FPickedEdge, f.Edge3);
}

TEST_F(Drag, ReleaseOverTheMemoKeepsThePickAndLaterDragsUseTheLastReference)
{
    TForm1& f = Form();
    P().Press(Grip(*f.Edge2), Qt::LeftButton, QPointF(320, 464));
    P().Move(QPointF(320, 409));
    // Away from the handles, which lie over the memo.
    const QPointF overMemo(200, 530);
    P().Release(overMemo);
    ASSERT_EQ(f.childAt(overMemo.toPoint())->parentWidget(), f.Memo1);
    EXPECT_EQ(f.FPickedEdge, f.Edge2);
    EXPECT_EQ(f.Edge2->Fill(), kGreen);

    // A press in the memo belongs to the memo: the reference stays (464, 0.2).
    P().Press(overMemo);
    auto expected = [&](float y, float height) { return 0.2f + (y - 464.0f) * -1.0f / height; };
    struct Step {
        QPointF at;
        const char* over;
    } steps[] = {
        {{320, 409}, "picture view"},
        {{200, 520}, "memo"},
        {{320, -20}, "window (outside its client area)"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.over);
        TRectF r;
        ASSERT_TRUE(f.GetImageDisplayRect(&f.Image->Bitmap(), r));
        P().Move(s.at);
        EXPECT_EQ(f.FDocument.Settings.BarRatio, expected(float(s.at.y()), r.Height()));
    }
    P().Release(QPointF(320, 100));
    EXPECT_EQ(f.FPickedEdge, nullptr);
}

TEST_F(Drag, MovesOverTheStatusBarOrAHandleChangeNothing)
{
    TForm1& f = Form();
    P().Press(Grip(*f.Edge2));
    const float ratio = f.FDocument.Settings.BarRatio;
    const float height = f.Rectangle1->Height();
    P().Move(QPointF(200, 561)); // status bar
    P().Move(Grip(*f.Edge8));    // a handle
    EXPECT_EQ(f.FDocument.Settings.BarRatio, ratio);
    EXPECT_EQ(f.Rectangle1->Height(), height);
}

// Where a press on the handle lands on the handle itself, in the window's
// client coordinates; none when no pixel of it can be pressed.
std::optional<QPoint> PressablePoint(TForm1& f, TRectangleShape& edge)
{
    const QRect area(edge.mapTo(&f, QPoint(0, 0)), edge.size());
    const QPoint centre = area.center();
    std::optional<QPoint> best;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint p(x, y);
            if (f.rect().contains(p) && f.childAt(p) == &edge &&
                (!best || (p - centre).manhattanLength() < (*best - centre).manhattanLength()))
                best = p;
        }
    return best;
}

// Every handle can be pressed and dragged in every layout: on the view's
// edges, on a bar that has vanished, with the picture filling the view.
TEST_F(Drag, EveryHandleCanBePressedInEveryLayout)
{
    TForm1& f = Form();
    const struct {
        QSize picture;
        float ratio;
        int place;
        const char* what;
    } cases[] = {
        {{1600, 1200}, 0.2f, 0, "as tall as the view, bar below"},
        {{1600, 1200}, 0.2f, 1, "as tall as the view, bar above"},
        {{1600, 1200}, 0.0f, 0, "no bar, below"},
        {{1600, 1200}, 0.0f, 1, "no bar, above"},
        {{3000, 500}, 0.1f, 0, "as wide as the view"},
        {{3000, 500}, 0.0f, 1, "as wide as the view, no bar, above"},
        {{500, 1000}, 6.0f, 0, "a bar far taller than the picture"},
        {{1000, 1001}, 0.002f, 0, "a bar of two rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(0xFF336699);
        f.FDocument.OriginalPicture = picture;
        f.FDocument.Settings.BarRatio = c.ratio;
        f.SetBarPlace(*BarPositionFromStored(c.place));
        for (TRectangleShape* e : {f.Edge1, f.Edge2, f.Edge3, f.Edge4, f.Edge5, f.Edge6, f.Edge7, f.Edge8}) {
            SCOPED_TRACE(e->objectName().toStdString());
            const std::optional<QPoint> at = PressablePoint(f, *e);
            ASSERT_TRUE(at.has_value());
            // Within the picture view, whole.
            const QRect onView(e->mapTo(f.Image, QPoint(0, 0)), e->size());
            EXPECT_TRUE(f.Image->rect().contains(onView));
            P().Press(*at);
            EXPECT_EQ(f.FPickedEdge, e);
            P().Release(*at);
        }
    }
}

// A top handle dragged down past the bottom of the window: the bar vanishes
// and the drag stops there; the picture keeps every row, and the handles stay
// where they can be grabbed to bring the bar back.
TEST_F(Drag, ABarDraggedAwayStopsAtNoBar)
{
    TForm1& f = Form();
    QImage picture(1000, 1001, QImage::Format_RGB32);
    picture.fill(0xFF336699);
    f.FDocument.OriginalPicture = picture;
    f.ImageResized(f.Image);
    const QPointF grip = Grip(*f.Edge2);
    P().Press(grip);
    for (double y : {grip.y() + 40, 600.0, 700.0, 2000.0}) {
        P().Move(QPointF(320, y));
        EXPECT_GE(f.FDocument.Settings.BarRatio, 0.0f) << y;
    }
    EXPECT_EQ(f.FDocument.Settings.BarRatio, 0.0f);
    EXPECT_EQ(f.Image->Bitmap().size(), QSize(1000, 1001));
    P().Release(QPointF(320, 300));
    for (TRectangleShape* e : {f.Edge1, f.Edge2, f.Edge3, f.Edge5, f.Edge6, f.Edge7})
        EXPECT_TRUE(PressablePoint(f, *e).has_value()) << e->objectName().toStdString();

    // The bottom handle pulls the bar back out.
    const QPoint bottom = *PressablePoint(f, *f.Edge6);
    P().Press(bottom);
    P().Move(QPointF(bottom) + QPointF(0, 30));
    EXPECT_GT(f.FDocument.Settings.BarRatio, 0.0f);
    P().Release(QPointF(320, 300));
}

TEST_F(Drag, StatusBarClickPutsTheTextBoxAtAFixedPlace)
{
    TForm1& f = Form();
    const qint64 bitmap = f.Image->Bitmap().cacheKey();
    P().Click(QPointF(200, 561)); // on the status label, which passes clicks on
    EXPECT_EQ(f.Rectangle1->X(), 100.0f);
    EXPECT_EQ(f.Rectangle1->Y(), 100.0f);
    EXPECT_EQ(f.Rectangle1->Width(), 300.0f);
    EXPECT_EQ(f.Rectangle1->Height(), 100.0f);
    EXPECT_EQ(f.Edge5->X(), 297.0f);
    EXPECT_EQ(f.Edge5->Y(), 97.0f);
    EXPECT_EQ(f.Edge2->X(), 147.0f);
    EXPECT_EQ(f.Image->Bitmap().cacheKey(), bitmap);

    // The next relayout puts the box back on the bar.
    f.ImageResized(f.Image);
    EXPECT_FLOAT_EQ(f.Rectangle1->Height(), 240 * 550 / 1440.0f);
    EXPECT_FLOAT_EQ(f.Rectangle1->Y() + f.Rectangle1->Height(), 550.0f);
}

} // namespace
} // namespace qm::test
