// The window on a canvas of 1.5 device pixels per logical unit.

#include "app/support/Window.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Shape.h"

#include <QImage>
#include <QtGlobal>

namespace qm::test {
namespace {

// Before the application object exists.
const bool g_scaled = [] {
    qputenv("QT_SCALE_FACTOR", "1.5");
    return true;
}();

using HighDensity = WindowTest;

TEST_F(HighDensity, DisplayRectangleSnapsToThirdsOfAUnit)
{
    ASSERT_TRUE(g_scaled);
    TForm1& f = Form();
    ASSERT_EQ(f.devicePixelRatioF(), 1.5);

    // 1600 x 1440 fitted into 640 x 550 is 611.11 wide from 14.44: the left
    // edge is cut down to 21 device pixels, the width rounded to 917.
    TRectF r;
    ASSERT_TRUE(f.GetImageDisplayRect(&f.Image->Bitmap(), r));
    EXPECT_EQ(r.Left, 21 / 1.5f);
    EXPECT_EQ(r.Top, 0.0f);
    EXPECT_EQ(r.Width(), 917 / 1.5f);
    EXPECT_EQ(r.Height(), 550.0f);

    // The relayout lays the text box over that rectangle.
    EXPECT_EQ(f.Rectangle1->Width(), r.Width());
    EXPECT_EQ(f.Rectangle1->X(), r.Left);
    EXPECT_EQ(f.Rectangle1->Y() + f.Rectangle1->Height(), 550.0f);

    // And the view draws the bitmap there: device column 21 is the first
    // covered one, 21 + 917 the first uncovered one.
    QImage view(QSize(960, 825), QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(1.5);
    view.fill(0xFFFF00FF);
    f.Image->render(&view, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(view.pixel(20, 400), 0xFFFF00FFu);
    EXPECT_NE(view.pixel(21, 400), 0xFFFF00FFu);
    EXPECT_NE(view.pixel(21 + 916, 400), 0xFFFF00FFu);
    EXPECT_EQ(view.pixel(21 + 917, 400), 0xFFFF00FFu);
}

} // namespace
} // namespace qm::test
