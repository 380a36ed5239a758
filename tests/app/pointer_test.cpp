// Dragging the bar with the text box's handles, through real pointer events.

#include "app/support/Window.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/StatusBar.h"

#include <cmath>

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
        // text box from y 464 to the bottom.
        ASSERT_EQ(Form().Rectangle1->Y(), 464.0f);
    }
    void TearDown() override
    {
        pointer_.reset();
        WindowTest::TearDown();
    }

    Pointer& P() { return *pointer_; }

    // A point of the handle that no other control covers: the memo lies over
    // the inner quarter of each handle, so take the outer half.
    QPointF Grip(const TRectangleShape& edge)
    {
        const QPointF c = HandleCentre(Form(), edge);
        const float fx = (edge.X() + 3) / Form().Rectangle1->Width();
        const float fy = (edge.Y() + 3) / Form().Rectangle1->Height();
        auto outwards = [](float f) { return f < 0.25f ? -1.5 : f > 0.75f ? 1.5 : 0.0; };
        return c + QPointF(outwards(fx), outwards(fy));
    }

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
    EXPECT_EQ(f.FRatio, 0.2f + 55.0f / 550.0f);
    EXPECT_FLOAT_EQ(f.FRatio, 0.3f);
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
    EXPECT_EQ(f.FRatio, 0.2f + (-55.0f) * GetParam().factor / 550.0f);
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
    EXPECT_EQ(f.FRatio, 0.2f);
    EXPECT_EQ(f.Rectangle1->Height(), height);

    // Right button on a handle: picks it and sets the reference.
    P().Press(Grip(*f.Edge2), Qt::RightButton);
    EXPECT_EQ(f.FPickedEdge, f.Edge2);
    EXPECT_EQ(f.Edge2->Fill(), kGreen);
    EXPECT_EQ(f.FPressPos.Y, float(Grip(*f.Edge2).y()));
    P().Move(QPointF(320, 200));
    EXPECT_EQ(f.FRatio, 0.2f);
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
    const QPointF overMemo(320, 530);
    ASSERT_EQ(f.childAt(overMemo.toPoint())->parentWidget(), f.Memo1);
    P().Release(overMemo);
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
        {{320, 520}, "memo"},
        {{320, -20}, "window (outside its client area)"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.over);
        TRectF r;
        ASSERT_TRUE(f.GetImageDisplayRect(&f.Image->Bitmap(), r));
        P().Move(s.at);
        EXPECT_EQ(f.FRatio, expected(float(s.at.y()), r.Height()));
    }
    P().Release(QPointF(320, 100));
    EXPECT_EQ(f.FPickedEdge, nullptr);
}

TEST_F(Drag, MovesOverTheStatusBarOrAHandleChangeNothing)
{
    TForm1& f = Form();
    P().Press(Grip(*f.Edge2));
    const float ratio = f.FRatio;
    const float height = f.Rectangle1->Height();
    P().Move(QPointF(200, 561)); // status bar
    P().Move(Grip(*f.Edge8));    // a handle
    EXPECT_EQ(f.FRatio, ratio);
    EXPECT_EQ(f.Rectangle1->Height(), height);
}

TEST_F(Drag, TopHandleDraggedDownDrivesTheRatioBelowZero)
{
    TForm1& f = Form();
    P().Press(Grip(*f.Edge2), Qt::LeftButton, QPointF(320, 464));
    P().Move(QPointF(320, 664)); // below the window
    const float ratio = 0.2f + 200.0f * -1.0f / 550.0f;
    EXPECT_EQ(f.FRatio, ratio);
    EXPECT_LT(f.FRatio, 0.0f);
    // Below 0 the bar is gone; the picture is never cut.
    EXPECT_EQ(f.Image->Bitmap().height(), 1200);

    // Far enough that no row is left: the drag can still bring the bar back.
    P().Move(QPointF(320, 2000));
    EXPECT_TRUE(std::isfinite(f.FRatio));
    EXPECT_GE(f.Image->Bitmap().height(), 1);
    P().Move(QPointF(320, 464));
    EXPECT_EQ(f.FRatio, 0.2f);
    EXPECT_EQ(f.Image->Bitmap().size(), QSize(1600, 1440));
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

    // The next relayout takes 100 as the box's height.
    f.ImageResized(f.Image);
    EXPECT_EQ(f.Rectangle1->Height(), (550.0f - 100.0f) * 0.2f);
}

} // namespace
} // namespace qm::test
