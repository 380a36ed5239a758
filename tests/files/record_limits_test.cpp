// The bounds within which a stored bar ratio and original height are applied.

#include "files/RecordLimits.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm {
namespace {

struct RatioCase {
    float ratio;
    int width;
    int rows;
    bool applied;
};

const RatioCase kRatios[] = {
    {0.2f, 1600, 1200, true},
    {0.0f, 100, 100, true},     // no bar
    {-0.001f, 100, 100, false}, // would cut the picture
    {-1.0f, 100, 100, false},
    {-std::numeric_limits<float>::infinity(), 64, 60, false},
    {653.99f, 10, 100, true},    // 65499 rows
    {654.0f, 10, 100, true},     // 65500 rows, the tallest composition
    {654.01f, 10, 100, false},   // 65501 rows
    {1.0f, 32768, 16384, true},  // 2^30 pixels exactly
    {1.001f, 32768, 16384, false},
    {std::numeric_limits<float>::infinity(), 64, 60, false},
    {std::numeric_limits<float>::quiet_NaN(), 64, 60, false},
};

class BarRatioBound : public ::testing::TestWithParam<RatioCase> {};

TEST_P(BarRatioBound, AppliesOnlyWhatAddsABarWithinTheBounds)
{
    const RatioCase& c = GetParam();
    const std::optional<std::string> refused = RefuseBarRatio(c.ratio, c.width, c.rows);
    EXPECT_EQ(!refused, c.applied) << c.ratio << " on " << c.width << " x " << c.rows << ": "
                                   << refused.value_or("applied");
}

INSTANTIATE_TEST_SUITE_P(Ratios, BarRatioBound, ::testing::ValuesIn(kRatios));

struct HeightCase {
    int originalHeight;
    float barTop;
    int loadedRows;
    bool cut;
};

const HeightCase kHeights[] = {
    {1200, 0, 1440, true},
    {1200, 240, 1440, true},       // bar above: rows 240 to 1440
    {1001, 200.2f, 1201, true},    // the composed height rounded 1201.2 down
    {1001, 200.6f, 1201, false},   // more than half a row beyond the picture
    {1440, 0, 1440, true},         // all of it
    {1441, 0, 1440, false},
    {0, 0, 1440, false},
    {-5, 0, 1440, false},
    {50, -0.4f, 60, true},
    {50, -2.5f, 60, false},        // a negative bar above: rows before the first
    {50, std::numeric_limits<float>::infinity(), 60, false},
    {50, std::numeric_limits<float>::quiet_NaN(), 60, false},
};

class OriginalHeightBound : public ::testing::TestWithParam<HeightCase> {};

TEST_P(OriginalHeightBound, CutsOnlyRowsThatTheLoadedPictureHolds)
{
    const HeightCase& c = GetParam();
    const std::optional<std::string> refused = RefuseOriginalHeight(c.originalHeight, c.barTop, c.loadedRows);
    EXPECT_EQ(!refused, c.cut) << c.originalHeight << " rows from " << c.barTop << " of " << c.loadedRows;
}

INSTANTIATE_TEST_SUITE_P(Heights, OriginalHeightBound, ::testing::ValuesIn(kHeights));

struct WrittenCase {
    const char* fileName;
    int width;
    long long rows;
    bool written;
};

const WrittenCase kWritten[] = {
    {"a.jpg", 8, 32767, true},        // the longest side a JPEG opens with
    {"a.jpg", 8, 32768, false},
    {"a.JPEG", 32768, 1, false},
    {"a.png", 16384, 8192, true},     // 2^27 pixels exactly
    {"a.png", 16384, 8193, false},
    {"a.bmp", 4096, 32767, true},
    {"a.bmp", 4097, 32767, false},    // sides that fit, too many pixels
    {"a.jpg", 100, 1000000000000000LL, false}, // a ratio far beyond any bound
};

class CaptionedSizeBound : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(CaptionedSizeBound, WritesOnlyWhatItsFormatOpens)
{
    const WrittenCase& c = GetParam();
    const std::optional<std::string> refused = RefuseCaptionedSize(c.width, c.rows, QString::fromLatin1(c.fileName));
    EXPECT_EQ(!refused, c.written) << c.fileName << " " << c.width << " x " << c.rows;
    if (refused) {
        EXPECT_NE(refused->find(std::to_string(c.width) + " x " + std::to_string(c.rows) + " pixels"),
                  std::string::npos)
            << *refused;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CaptionedSizeBound, ::testing::ValuesIn(kWritten));

} // namespace
} // namespace qm
