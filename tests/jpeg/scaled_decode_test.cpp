// A JPEG decoded at an eighth of its size: the scale that covers a view,
// the pixels against the whole decode, and the input it refuses.

#include "jpeg/support/JpegFixtures.h"

#include "jpeg/JpegRows.h"
#include "jpeg/JpegScaled.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::test {
namespace {

struct TCover {
    int Width, Height, ViewWidth, ViewHeight, Eighths;
};

TEST(ScaledDecode, CoversTheViewWithTheSmallestEighth)
{
    const TCover cases[] = {
        {12000, 8000, 1280, 1024, 1}, // 1500 x 1000 covers the 1280 wide view it is fitted to
        {12000, 8000, 1600, 1024, 2}, // 1500 does not cover 1600 any more
        {6000, 4000, 1280, 1024, 2},  // fitted to the width: 1500 x 1000
        {4000, 6000, 1280, 1024, 2},  // fitted to the height: 1000 x 1500
        {2100, 2000, 640, 530, 3},    // 787 x 750 covers 640 x 530; 525 x 500 does not
        {800, 600, 1280, 1024, 8},    // smaller than the view: never enlarged
        {60000, 3000, 1920, 1080, 1}, // a panorama, fitted to its width
        {100, 100, 0, 0, 1},          // a view not laid out yet
    };
    for (const TCover& c : cases) {
        const int eighths = jpeg::CoveringEighths(c.Width, c.Height, c.ViewWidth, c.ViewHeight);
        EXPECT_EQ(eighths, c.Eighths) << c.Width << " x " << c.Height << " in " << c.ViewWidth << " x "
                                      << c.ViewHeight;
        // Covering: the smaller eighth falls short of both sides of the view.
        if (eighths > 1) {
            EXPECT_TRUE(jpeg::ScaledSide(c.Width, eighths - 1) < c.ViewWidth ||
                        jpeg::ScaledSide(c.Height, eighths - 1) < c.ViewHeight);
        }
    }
}

struct TScale {
    const char* Name;
    int Width, Height;
    TJpegOptions Options;
};

std::ostream& operator<<(std::ostream& out, const TScale& c)
{
    return out << c.Name;
}

TJpegOptions Grey()
{
    TJpegOptions options;
    options.LumaH = options.LumaV = 1;
    options.Space = JCS_GRAYSCALE;
    return options;
}

TJpegOptions Progressive()
{
    TJpegOptions options;
    options.Progressive = true;
    options.ForceBaseline = false;
    return options;
}

// Sides that are and are not whole blocks at every scale.
const TScale kScales[] = {
    {"ycc420", 203, 157, TJpegOptions()},
    {"grey", 96, 61, Grey()},
    {"progressive", 130, 90, Progressive()},
};

class Scales : public ::testing::TestWithParam<TScale> {};

// At full size the decode is the rows decoder's, exactly; at every smaller
// eighth it is the size libjpeg makes and as sharp as the whole picture
// averaged down to it (no softer than a full decode scaled down).
TEST_P(Scales, DecodeIsTheWholeDecodeAtFullSizeAndItsAverageBelow)
{
    const TScale& c = GetParam();
    const std::vector<std::uint8_t> jpeg = MakeJpeg(DetailedPicture(c.Width, c.Height, 5), c.Options);
    const jpeg::TScaledHeader header = jpeg::ReadScaledHeader(jpeg.data(), jpeg.size());
    ASSERT_TRUE(header.Decodable);
    ASSERT_EQ(header.Width, c.Width);
    ASSERT_EQ(header.Height, c.Height);
    const std::vector<std::uint8_t> whole = jpeg::DecodeJpegRows(jpeg.data(), jpeg.size(), 0, c.Height);
    for (int eighths = 1; eighths <= 8; ++eighths) {
        const int w = jpeg::ScaledSide(c.Width, eighths);
        const int h = jpeg::ScaledSide(c.Height, eighths);
        std::vector<std::uint8_t> scaled(std::size_t(w) * h * 4 + 4, 0xA5);
        jpeg::DecodeScaled(jpeg.data(), jpeg.size(), eighths, scaled.data(), std::size_t(w) * 4);
        EXPECT_EQ(scaled.back(), 0xA5) << "wrote past " << w << " x " << h;
        scaled.resize(std::size_t(w) * h * 4);
        if (eighths == 8) {
            EXPECT_TRUE(scaled == whole);
            continue;
        }
        // The whole picture averaged down to the same size, as a good
        // scaling of a full decode makes it.
        std::vector<double> box(std::size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int x0 = x * c.Width / w, x1 = std::max(x0 + 1, (x + 1) * c.Width / w);
                    const int y0 = y * c.Height / h, y1 = std::max(y0 + 1, (y + 1) * c.Height / h);
                    double sum = 0;
                    for (int yy = y0; yy < y1; ++yy)
                        for (int xx = x0; xx < x1; ++xx)
                            sum += whole[(std::size_t(yy) * c.Width + xx) * 4 + k];
                    box[(std::size_t(y) * w + x) * 3 + k] = sum / ((x1 - x0) * (y1 - y0));
                }
        const auto at = [&](int x, int y, int k) { return double(scaled[(std::size_t(y) * w + x) * 4 + k]); };
        const auto boxAt = [&](int x, int y, int k) { return box[(std::size_t(y) * w + x) * 3 + k]; };
        // The same picture, in the same place...
        double squared = 0;
        // ... and about as much detail from pixel to pixel or more (at 1/8
        // each pixel is its block's mean, which a box over whole pixels
        // only approximates for sides of part blocks).
        double detail = 0, boxDetail = 0;
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x + 1 < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    squared += std::pow(at(x, y, k) - boxAt(x, y, k), 2);
                    detail += std::pow(at(x + 1, y, k) - at(x, y, k), 2) + std::pow(at(x, y + 1, k) - at(x, y, k), 2);
                    boxDetail += std::pow(boxAt(x + 1, y, k) - boxAt(x, y, k), 2) +
                                 std::pow(boxAt(x, y + 1, k) - boxAt(x, y, k), 2);
                }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (double(w - 1) * (h - 1) * 3)));
        EXPECT_GT(psnr, 16.0) << eighths << "/8";
        EXPECT_GT(detail, 0.75 * boxDetail) << eighths << "/8";
    }
}

INSTANTIATE_TEST_SUITE_P(Jpegs, Scales, ::testing::ValuesIn(kScales),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST(ScaledDecode, RefusesWhatItCannotDecode)
{
    const std::vector<std::uint8_t> jpeg = MakeJpeg(DetailedPicture(64, 48, 3), TJpegOptions());
    std::vector<std::uint8_t> pixels(64 * 48 * 4);
    for (const int eighths : {0, 9})
        EXPECT_THROW(jpeg::DecodeScaled(jpeg.data(), jpeg.size(), eighths, pixels.data(), 64 * 4), jpeg::EJpegError);
    // Cut inside its blocks: libjpeg's warning is an error here.
    const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
    EXPECT_THROW(jpeg::DecodeScaled(cut.data(), cut.size(), 8, pixels.data(), 64 * 4), jpeg::EJpegError);
    const std::vector<std::uint8_t> notJpeg(100, 0x42);
    EXPECT_THROW(jpeg::ReadScaledHeader(notJpeg.data(), notJpeg.size()), jpeg::EJpegError);
    // Four-colour data is converted by whoever decodes it whole.
    TJpegOptions cmyk;
    cmyk.Space = JCS_CMYK;
    cmyk.LumaH = cmyk.LumaV = 1;
    const std::vector<std::uint8_t> four = MakeJpeg(DetailedPicture(32, 32, 3), cmyk);
    EXPECT_FALSE(jpeg::ReadScaledHeader(four.data(), four.size()).Decodable);
    EXPECT_THROW(jpeg::DecodeScaled(four.data(), four.size(), 4, pixels.data(), 32 * 4), jpeg::EJpegError);
}

} // namespace
} // namespace qm::test
