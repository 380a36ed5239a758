// Composing the picture with its bar, where the view shows it, and the text box
// with its handles laid over the bar.

#include "app/support/Window.h"

#include "files/StartPicture.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TrackBar.h"

#include <QCoreApplication>

#include <cmath>
#include <utility>

namespace qm::test {
namespace {

using Layout = WindowTest;

QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

TRectF DisplayRectOf(const TForm1& form)
{
    TRectF r;
    EXPECT_TRUE(form.GetImageDisplayRect(&form.Image->Bitmap(), r));
    return r;
}

void ExpectRect(const TRectF& r, float left, float top, float right, float bottom)
{
    EXPECT_EQ(r.Left, left);
    EXPECT_EQ(r.Top, top);
    EXPECT_EQ(r.Right, right);
    EXPECT_EQ(r.Bottom, bottom);
}

TEST_F(Layout, WorkedRelayoutToTheNumber)
{
    TForm1& f = Form();
    f.Image->SetBitmap(MakeStartPicture());
    f.Rectangle1->SetHeight(50);
    ASSERT_EQ(f.FDocument.Settings.BarRatio, 0.2f);
    ASSERT_EQ(f.FDocument.Settings.BarPosition, EBarPosition::Below);
    ExpectRect(DisplayRectOf(f), 0, 35, 640, 515);

    f.ImageResized(f.Image);
    EXPECT_EQ(f.Image->Bitmap().size(), QSize(1600, 1440));
    ExpectRect(DisplayRectOf(f), 14, 0, 625, 550);
    // The bar's 240 of 1440 rows, shown 550 rows high: whatever the box was.
    const float top = 1200 * 550 / 1440.0f;
    const float height = 550 - top;
    EXPECT_FLOAT_EQ(f.Rectangle1->Height(), height);
    EXPECT_EQ(f.Rectangle1->Width(), 611.0f);
    EXPECT_EQ(f.Rectangle1->X(), 14.0f);
    EXPECT_FLOAT_EQ(f.Rectangle1->Y(), top);

    // Centred on the frame; the bottom row moved up to lie whole in the view,
    // the side handles midway between the rows.
    const float bottomRow = 550 - 6 - f.Rectangle1->Y();
    const float middleRow = (bottomRow - 3) / 2;
    const struct {
        TRectangleShape* edge;
        float x, y;
    } handles[] = {
        {f.Edge1, -3, -3},        {f.Edge2, 302.5f, -3},       {f.Edge3, 608, -3},
        {f.Edge4, 608, middleRow}, {f.Edge5, 608, bottomRow}, {f.Edge6, 302.5f, bottomRow},
        {f.Edge7, -3, bottomRow}, {f.Edge8, -3, middleRow},
    };
    for (const auto& h : handles) {
        SCOPED_TRACE(h.edge->objectName().toStdString());
        EXPECT_EQ(h.edge->X(), h.x);
        EXPECT_FLOAT_EQ(h.edge->Y(), h.y);
    }

    // Nothing carries over from one relayout to the next.
    f.StatusBar1Click(f.StatusBar1);
    for (int i = 0; i < 3; ++i) {
        f.ImageResized(f.Image);
        EXPECT_FLOAT_EQ(f.Rectangle1->Y(), top);
        EXPECT_FLOAT_EQ(f.Rectangle1->Height(), height);
    }
}

// Rows of the grabbed view, down its middle column, that are the bar's white
// on an opaque black picture: the first and one past the last.
std::pair<int, int> WhiteRowsShown(TForm1& f)
{
    // The view alone, without the text box over it.
    QImage view(f.Image->size(), QImage::Format_ARGB32_Premultiplied);
    view.fill(0xFFFF00FF);
    f.Image->render(&view, QPoint(), QRegion(), QWidget::RenderFlags());
    const int x = view.width() / 2;
    int first = -1, end = -1;
    for (int y = 0; y < view.height(); ++y)
        if (view.pixel(x, y) == 0xFFFFFFFFu) {
            if (first < 0)
                first = y;
            end = y + 1;
        }
    return {first, end};
}

// The text box lies on the bar as the view shows it, at every window size,
// ratio (also 1 and more) and bar place, whatever came before.
TEST_F(Layout, TextBoxLiesOnTheShownBarAfterAnyHistory)
{
    TForm1& f = Form();
    f.FDocument.OriginalPicture = Solid(1600, 1200, 0xFF000000);
    const struct {
        QSize window;
        float ratio;
        int place;
    } cases[] = {
        {{1000, 700}, 0.2f, 0}, {{1000, 700}, 0.2f, 1}, {{800, 600}, 2.5f, 0}, {{800, 600}, 2.5f, 1},
        {{640, 572}, 1.0f, 0},  {{1200, 400}, 0.05f, 0}, {{400, 900}, 0.6f, 1}, {{640, 572}, 0.2f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " ratio " << c.ratio
                                        << " place " << c.place);
        f.FDocument.Settings.BarRatio = c.ratio;
        f.SetBarPlace(*BarPositionFromStored(c.place));
        // A history: a larger window, a scale change, the old size again.
        f.resize(c.window + QSize(300, 200));
        QCoreApplication::processEvents();
        f.TrackBar1->SetValue(f.TrackBar1->Value() + 1);
        f.resize(c.window);
        QCoreApplication::processEvents();

        const auto [first, end] = WhiteRowsShown(f);
        ASSERT_GE(first, 0);
        EXPECT_NEAR(f.Rectangle1->Y(), first, 1);
        EXPECT_NEAR(f.Rectangle1->Y() + f.Rectangle1->Height(), end, 1);
        const TRectF r = DisplayRectOf(f);
        EXPECT_EQ(f.Rectangle1->X(), r.Left);
        EXPECT_EQ(f.Rectangle1->Width(), r.Width());
        // Settled: a relayout more changes nothing.
        const float y = f.Rectangle1->Y();
        const float h = f.Rectangle1->Height();
        f.ImageResized(f.Image);
        EXPECT_EQ(f.Rectangle1->Y(), y);
        EXPECT_EQ(f.Rectangle1->Height(), h);
    }
}

TEST_F(Layout, BarAboveThePictureTakesTheTopOfTheDisplayRectangle)
{
    TForm1& f = Form();
    f.SetBarPlace(EBarPosition::Above);
    EXPECT_EQ(f.Rectangle1->Y(), 0.0f);
    EXPECT_EQ(f.Rectangle1->X(), 14.0f);
    // The top row of handles moved down to lie whole in the view.
    EXPECT_EQ(f.Edge1->Y(), 0.0f);
}

struct ComposeCase {
    int w, h;
    float ratio;
    int position;
    int composedHeight;
    int firstBarRow, endBarRow; // white rows [first, end)
};

TEST_F(Layout, ComposedBitmapSizesAndRows)
{
    const QRgb picture = 0xFF204080;
    const ComposeCase cases[] = {
        {1600, 1200, 0.2f, 0, 1440, 1200, 1440},
        {1600, 1200, 0.2f, 1, 1440, 0, 240},
        {1000, 1001, 0.2f, 0, 1201, 1001, 1201},
        {40, 30, 0.5f, 1, 45, 0, 15},
        // A negative ratio makes no bar and never cuts the picture.
        {100, 100, -0.25f, 0, 100, 0, 0},
        {100, 100, -0.25f, 1, 100, 0, 0},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio << " position " << c.position);
        Form().FDocument.OriginalPicture = Solid(c.w, c.h, picture);
        Form().FDocument.Settings.BarRatio = c.ratio;
        Form().ComposeBarImage(*BarPositionFromStored(c.position));
        const QImage& composed = Form().Image->Bitmap();
        ASSERT_EQ(composed.size(), QSize(c.w, c.composedHeight));
        for (int y = 0; y < c.composedHeight; ++y) {
            const bool bar = y >= c.firstBarRow && y < c.endBarRow;
            for (int x : {0, c.w / 2, c.w - 1})
                ASSERT_EQ(composed.pixel(x, y), bar ? 0xFFFFFFFFu : picture) << "row " << y << " column " << x;
        }
    }
}

TEST_F(Layout, NegativeRatioComposesThePictureWholeWithoutABar)
{
    // Rows numbered by colour: every row of the picture is shown.
    QImage rows(4, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 4; ++x)
            rows.setPixel(x, y, qRgb(y, 0, 0));
    Form().FDocument.OriginalPicture = rows;
    Form().FDocument.Settings.BarRatio = -0.25f;
    for (const int position : {0, 1}) {
        Form().ComposeBarImage(*BarPositionFromStored(position));
        ASSERT_EQ(Form().Image->Bitmap().height(), 100) << position;
        EXPECT_EQ(qRed(Form().Image->Bitmap().pixel(1, 0)), 0) << position;
        EXPECT_EQ(qRed(Form().Image->Bitmap().pixel(1, 99)), 99) << position;
    }
}

TEST_F(Layout, TransparentPixelsComeOutWhite)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    picture.setPixel(1, 1, 0xFFFF0000);
    picture.setPixel(2, 2, 0x80000000); // half-transparent black
    Form().FDocument.OriginalPicture = picture;
    Form().FDocument.Settings.BarRatio = 0.5f;
    Form().ComposeBarImage(EBarPosition::Below);
    const QImage& composed = Form().Image->Bitmap();
    ASSERT_EQ(composed.size(), QSize(4, 6));
    EXPECT_EQ(composed.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(composed.pixel(1, 1), 0xFFFF0000u);
    const QRgb half = composed.pixel(2, 2);
    EXPECT_EQ(qAlpha(half), 255);
    EXPECT_NEAR(qRed(half), 127, 2);
    EXPECT_EQ(composed.pixel(3, 5), 0xFFFFFFFFu);
}

TEST_F(Layout, FractionalTopDrawsAPartialRow)
{
    // 1001 x 0.2 = 200.2: with the bar above, the picture starts 0.2 into row 200.
    Form().FDocument.OriginalPicture = Solid(1000, 1001, 0xFF000000);
    Form().FDocument.Settings.BarRatio = 0.2f;
    Form().ComposeBarImage(EBarPosition::Above);
    const QImage& composed = Form().Image->Bitmap();
    ASSERT_EQ(composed.size(), QSize(1000, 1201));
    EXPECT_EQ(composed.pixel(500, 199), 0xFFFFFFFFu);
    const int partial = qGray(composed.pixel(500, 200));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 255);
    EXPECT_EQ(composed.pixel(500, 201), 0xFF000000u);
    EXPECT_EQ(composed.pixel(500, 1200), 0xFF000000u);
}

TEST_F(Layout, NoOriginalPictureComposesNothing)
{
    const qint64 shown = Form().Image->Bitmap().cacheKey();
    Form().FDocument.OriginalPicture = QImage();
    Form().ComposeBarImage(EBarPosition::Below);
    EXPECT_EQ(Form().Image->Bitmap().cacheKey(), shown);
}

TEST_F(Layout, ViewWithoutAreaShowsTheBitmapAtItsOwnSize)
{
    Form().Image->SetViewGeometry(QRect(0, 0, 0, 550));
    QImage bitmap = Solid(300, 200, 0xFF000000);
    TRectF r;
    ASSERT_TRUE(Form().GetImageDisplayRect(&bitmap, r));
    ExpectRect(r, 0, 0, 300, 200);
    // A bitmap of scale 2 shows at half its pixel size.
    bitmap.setDevicePixelRatio(2);
    ASSERT_TRUE(Form().GetImageDisplayRect(&bitmap, r));
    ExpectRect(r, 0, 0, 150, 100);
    EXPECT_FALSE(Form().GetImageDisplayRect(nullptr, r));
    ExpectRect(r, 0, 0, 150, 100); // left as it was
}

TEST_F(Layout, ResizingTheViewRunsTheRelayout)
{
    Form().resize(800, 522);
    QCoreApplication::processEvents();
    // 1600 x 1440 in 800 x 500: 555.5... x 500, centred.
    const TRectF r = DisplayRectOf(Form());
    EXPECT_EQ(r.Top, 0.0f);
    EXPECT_EQ(r.Height(), 500.0f);
    EXPECT_EQ(Form().Rectangle1->Width(), r.Width());
    EXPECT_FLOAT_EQ(Form().Rectangle1->Y() + Form().Rectangle1->Height(), 500.0f);
    EXPECT_FLOAT_EQ(Form().Rectangle1->Height(), 240 * 500 / 1440.0f);
}

// The view draws the bitmap exactly into the display rectangle, and the text
// box's frame appears on the bar's edges.
TEST_F(Layout, ViewAndFrameAgreeWithTheDisplayRectangleOnScreen)
{
    Form().FDocument.OriginalPicture = Solid(1600, 1200, 0xFF000000);
    Form().ImageResized(Form().Image);
    const TRectF r = DisplayRectOf(Form());
    ASSERT_EQ(r.Left, 14.0f);
    ASSERT_EQ(r.Right, 625.0f);

    QImage view(Form().Image->size(), QImage::Format_ARGB32_Premultiplied);
    view.fill(0xFFFF00FF);
    Form().Image->render(&view, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y : {10, 300, 540}) {
        EXPECT_EQ(view.pixel(13, y), 0xFFFF00FFu) << y;
        EXPECT_NE(view.pixel(14, y), 0xFFFF00FFu) << y;
        EXPECT_NE(view.pixel(624, y), 0xFFFF00FFu) << y;
        EXPECT_EQ(view.pixel(625, y), 0xFFFF00FFu) << y;
    }
    EXPECT_EQ(view.pixel(320, 545), 0xFFFFFFFFu); // the bar

    // The frame: dark pixels in columns 14 and 624 beside the bar's white
    // (rows of the side handles left out).
    const QImage window = Form().grab().toImage();
    const QRect side(Form().Edge8->mapTo(&Form(), QPoint()), Form().Edge8->size());
    auto darkInColumn = [&](int x) {
        int dark = 0;
        for (int y = int(Form().Rectangle1->Y()) + 8; y < 540; ++y)
            if (y < side.top() || y > side.bottom())
                dark += qGray(window.pixel(x, y)) < 64 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(darkInColumn(14), 10);
    EXPECT_GT(darkInColumn(624), 10);
    EXPECT_EQ(darkInColumn(15), 0);
    EXPECT_EQ(darkInColumn(623), 0);
}

} // namespace
} // namespace qm::test
