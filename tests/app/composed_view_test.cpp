// The picture view shows a composed bitmap held as its parts exactly as it
// would show the same bitmap's full-resolution pixels.

#include "app/support/Window.h"

#include "description/BarGeometry.h"
#include "platform/paint/ComposedBitmap.h"
#include "platform/ui/ImageView.h"

#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace qm::test {
namespace {

// Fine noise: any shift of the smoothing's samples shows as large changes.
QImage Noise(int w, int h, bool withAlpha)
{
    QImage image(w, h, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::minstd_rand random(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = random();
            image.setPixel(x, y, qRgba(int(v & 255), int((v >> 8) & 255), int((v >> 16) & 255),
                                       withAlpha ? int((v >> 24) & 255) : 255));
        }
    return image;
}

QImage Shown(TImageView& view)
{
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int LargestChannelDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

struct ViewCase {
    int w, h;
    float ratio;
    int position;
    bool withAlpha;
    int viewWidth, viewHeight;
};

TEST(ComposedView, ShowsThePictureItsFullPixelsWouldShowFromTheNearestWholeRow)
{
    EnsureApplication();
    const ViewCase cases[] = {
        {1600, 1200, 0.2f, 0, false, 640, 550},  // shrunk
        {1600, 1200, 0.2f, 1, false, 640, 550},  // bar above, whole rows
        {1000, 1001, 0.3f, 0, true, 333, 470},   // odd sizes, see-through picture
        {120, 100, 0.25f, 1, false, 640, 550},   // enlarged
        {300, 200, -0.25f, 0, false, 200, 200},  // cut at the bottom
        {300, 200, -0.25f, 1, false, 200, 200},  // cut at the top
        {1000, 1001, 0.2f, 1, false, 400, 400},  // fractional top: shown from row 200
        {1000, 1001, 0.2f, 1, true, 1000, 1300}, // enlarged, and row 200.2 shown from row 200
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " ratio " << c.ratio << " position " << c.position);
        const float bar = BarHeight(c.h, c.ratio);
        const TComposedBitmap composed(Noise(c.w, c.h, c.withAlpha), float(c.position) * bar,
                                       ComposedHeight(c.w, c.h, bar));
        TImageView view(nullptr);
        view.resize(c.viewWidth, c.viewHeight);
        view.SetBitmap(composed);
        EXPECT_EQ(view.BitmapSize(), composed.Size());
        const QImage fast = Shown(view);
        // The view shows a fractional top from the nearest whole row.
        const TComposedBitmap nearest(Noise(c.w, c.h, c.withAlpha), std::nearbyint(float(c.position) * bar),
                                      ComposedHeight(c.w, c.h, bar));
        view.SetBitmap(nearest.Pixels());
        const QImage full = Shown(view);
        ASSERT_EQ(fast.size(), full.size());
        EXPECT_LE(LargestChannelDifference(fast, full), 1);
    }
}

TEST(ComposedView, OpaquePictureOnWholeRowsGivesThePaintedPixels)
{
    // The same picture with an alpha channel always goes through the painter.
    const QImage opaque = Noise(50, 40, false);
    const QImage painted = opaque.convertToFormat(QImage::Format_ARGB32);
    const struct {
        float top;
        int rows;
    } cases[] = {{0, 52}, {12, 52}, {0, 30}, {-10, 30}, {3.5f, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " rows " << c.rows);
        EXPECT_EQ(TComposedBitmap(opaque, c.top, c.rows).Pixels(), TComposedBitmap(painted, c.top, c.rows).Pixels());
    }
}

// A drag with the bar above moves the picture by whole rows on every step:
// its band stays the same, so the view keeps the one it made.
TEST(ComposedView, MovingThePictureByWholeRowsKeepsItsBand)
{
    const QImage picture = Noise(30, 20, true);
    const TComposedBitmap a(picture, 5, 26), b(picture, 9.4f, 30);
    const TComposedBitmap c = b.OnNearestRows();
    ASSERT_TRUE(c.OnWholeRows());
    EXPECT_FALSE(b.OnWholeRows());
    EXPECT_EQ(a.KeyOfBand(), c.KeyOfBand());
    int firstA = -1, firstC = -1;
    EXPECT_EQ(a.Band(&firstA), c.Band(&firstC));
    EXPECT_EQ(firstA, 4);
    EXPECT_EQ(firstC, 8);
    EXPECT_EQ(c.Band(&firstC), c.Pixels().copy(0, 8, 30, 22));

    // Where the band differs, so does its key: no white row above, or the
    // picture cut at the bottom.
    EXPECT_FALSE(TComposedBitmap(picture, 0, 26).KeyOfBand() == a.KeyOfBand());
    EXPECT_FALSE(TComposedBitmap(picture, 5, 24).KeyOfBand() == a.KeyOfBand());
}

TEST(ComposedView, PixelsAreMadeOnlyWhenAskedForAndKeptUntilTheNextBitmap)
{
    EnsureApplication();
    TImageView view(nullptr);
    const TComposedBitmap composed(Noise(40, 30, false), 0, 36);
    view.SetBitmap(composed);
    const qint64 first = view.Bitmap().cacheKey();
    EXPECT_EQ(view.Bitmap().cacheKey(), first);
    EXPECT_EQ(view.Bitmap(), composed.Pixels());
    view.SetBitmap(composed);
    EXPECT_NE(view.Bitmap().cacheKey(), first);
}

} // namespace
} // namespace qm::test
