/*
 * Checks the arithmetic that places a picture and its caption bar in one composed image. The bar's
 * height is a share of the picture's height, and the total row count follows from picture plus
 * bar, rounded and limited. The tests call the height functions alone first, then the combined
 * geometry with the bar below and above. Floats are compared exactly, so a change in the order of
 * the arithmetic can fail a test.
 */
#include "description/BarGeometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm::test {
namespace {

void ExpectRect(const TRectF& r, float left, float top, float right, float bottom)
{
    EXPECT_EQ(r.Left, left);
    EXPECT_EQ(r.Top, top);
    EXPECT_EQ(r.Right, right);
    EXPECT_EQ(r.Bottom, bottom);
}

TEST(BarGeometry, ComposedHeightRoundsHalvesToEvenStaysAllocatableAndKeepsThePicture)
{
    // Two limits apply to a huge bar: a fixed row count, and for wide pictures the pixel limit
    // divided by the width, as in the 65536-wide case.
    const struct {
        int w, h;
        float bar;
        int rows;
    } cases[] = {
        {1600, 1200, 240.0f, 1440},
        {1000, 1001, 200.2f, 1201},
        {10, 1, 0.5f, 2},  // 1.5 -> 2
        {10, 2, 0.5f, 2},  // 2.5 -> 2
        {10, 3, 0.5f, 4},  // 3.5 -> 4
        {10, 100, -99.6f, 100}, // a negative bar never cuts the picture
        {10, 100, -1e30f, 100},
        {10, 100, std::numeric_limits<float>::quiet_NaN(), 100},
        {10, 100, std::numeric_limits<float>::infinity(), kMaxComposedRows},
        {10, 100, 1e9f, kMaxComposedRows},
        {1 << 16, 100, 1e9f, int(kMaxComposedPixels / (1 << 16))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposedHeight(c.w, c.h, c.bar), c.rows) << c.w << "x" << c.h << " bar " << c.bar;
    EXPECT_EQ(BarHeight(1001, 0.2f), 200.2f);
}

TEST(BarGeometry, PlacesPictureBarAndPaintRectangle)
{
    DescriptionSettings s;
    s.BarRatio = 0.2f;
    s.Margins = 2;
    const TBarGeometry below = BarGeometryOf(1600, 1200, s);
    EXPECT_EQ(below.BarRows, 240.0f);
    EXPECT_EQ(below.ComposedRows, 1440);
    EXPECT_EQ(below.PictureTop, 0.0f);
    ExpectRect(below.Bar, 0, 1200, 1600, 1440);
    s.BarPosition = EBarPosition::Above;
    const TBarGeometry above = BarGeometryOf(1600, 1200, s);
    EXPECT_EQ(above.PictureTop, 240.0f);
    ExpectRect(above.Bar, 0, 0, 1600, 240);
    // A fractional bar above: the picture starts inside a row.
    s.BarRatio = 0.2f;
    // The bar is still above here: 1001 * 0.2 = 200.2 stays fractional in PictureTop, while the
    // total 1201.2 rounds to 1201 rows.
    const TBarGeometry fractional = BarGeometryOf(1000, 1001, s);
    EXPECT_EQ(fractional.PictureTop, 200.2f);
    EXPECT_EQ(fractional.ComposedRows, 1201);
    // A ratio that would cut the picture makes no bar.
    for (const float bad : {-0.25f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity()}) {
        s.BarRatio = bad;
        const TBarGeometry none = BarGeometryOf(1600, 1200, s);
        EXPECT_EQ(none.BarRows, 0.0f) << bad;
        EXPECT_EQ(none.ComposedRows, 1200) << bad;
        EXPECT_EQ(none.PictureTop, 0.0f) << bad;
    }
}

} // namespace
} // namespace qm::test
