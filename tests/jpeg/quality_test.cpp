// The quality and sampling a re-encoding takes from its source, and the
// fallback encoder that uses them.

#include "common/ScratchFolder.h"
#include "jpeg/JpegWrite.h"
#include "jpeg/support/JpegFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm::test {
namespace {

using jpeg::ESampling;
using jpeg::TJpegBlocks;

// Checks the quality and sampling estimated from a JPEG, and the encoder that takes such settings.
// Files made by libjpeg at a known quality must give that number back, while a table of no such
// quality and a camera file need only land in a plausible range. Encoded pictures are read back
// through the same estimates and compared with libjpeg's own encoding, and further tests cover
// byte order, shared row buffers and refused input.
struct TQualityCase
{
    int Quality;
    int LumaH;
    int LumaV;
    J_COLOR_SPACE Space;
    bool ForceBaseline;
    ESampling Sampling;
};

std::ostream& operator<<(std::ostream& out, const TQualityCase& c)
{
    return out << "q" << c.Quality << " " << c.LumaH << "x" << c.LumaV;
}

class QualityOfIjgFiles : public ::testing::TestWithParam<TQualityCase>
{
};

TEST_P(QualityOfIjgFiles, IsExactAndSamplingIsTheSources)
{
    const TQualityCase& c = GetParam();
    TJpegOptions options;
    options.Quality = c.Quality;
    options.LumaH = c.LumaH;
    options.LumaV = c.LumaV;
    options.Space = c.Space;
    options.ForceBaseline = c.ForceBaseline;
    const std::vector<std::uint8_t> file = MakeJpeg(DetailedPicture(32, 32, 1), options);
    const TJpegBlocks blocks = TJpegBlocks::Read(file.data(), file.size());
    // Exact even at quality 1, where the scaled steps are all clamped to 255: the smallest luma
    // step, 10, still comes to 250 at quality 2, so the two tables differ.
    EXPECT_EQ(jpeg::EstimateQuality(blocks), c.Quality);
    EXPECT_EQ(jpeg::SourceSampling(blocks), c.Sampling);
}

// Layouts without a sampling of their own are pinned here too: 1x2 is expected as S444 and 4x1 as
// S422. In the last row, quality 3 scales the first luma step of 16 to 267, which ForceBaseline
// would have clamped to 255.
INSTANTIATE_TEST_SUITE_P(
    Table, QualityOfIjgFiles,
    ::testing::Values(TQualityCase{1, 2, 2, JCS_YCbCr, true, ESampling::S420},
                      TQualityCase{23, 2, 1, JCS_YCbCr, true, ESampling::S422},
                      TQualityCase{50, 1, 1, JCS_YCbCr, true, ESampling::S444},
                      TQualityCase{75, 2, 2, JCS_YCbCr, true, ESampling::S420},
                      TQualityCase{80, 1, 2, JCS_YCbCr, true, ESampling::S444},
                      TQualityCase{92, 1, 1, JCS_GRAYSCALE, true, ESampling::Grey},
                      TQualityCase{99, 4, 1, JCS_YCbCr, true, ESampling::S422},
                      TQualityCase{100, 1, 1, JCS_YCbCr, true, ESampling::S444},
                      // Steps above 255 in a non-baseline file.
                      TQualityCase{3, 2, 2, JCS_YCbCr, false, ESampling::S420}));

TEST(Quality, OfATableNoIjgQualityMadeIsTheNearest)
{
    jpeg::TQuantTable table;
    table.fill(6);
    table[0] = 5; // the q 80 Annex K table's first step is 6; its others vary
    // The bounds follow from the flat 6: the first luma step, 16, scales to 6 at quality 80, and
    // the last, 99, scales to 6 only at about 97.
    const int quality = jpeg::EstimateQuality(table);
    EXPECT_GE(quality, 80);
    EXPECT_LE(quality, 97);
}

TEST(Quality, OfACameraFileIsSane)
{
    const std::filesystem::path path = std::filesystem::path(QM_CORPUS_DIR) / "exiv2-bug876.jpg";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no corpus";
    const std::vector<std::uint8_t> file = ReadFile(path);
    const TJpegBlocks blocks = TJpegBlocks::Read(file.data(), file.size());
    EXPECT_EQ(blocks.CannotKeepBlocks(), "");
    const int quality = jpeg::EstimateQuality(blocks);
    // A range, since the camera's tables need not be those of any libjpeg quality.
    EXPECT_GE(quality, 75);
    EXPECT_LE(quality, 85);
}

// LumaH and LumaV must spell out the same layout as Sampling, such as 2 and 2 for S420: the
// encoder under test gets the one, libjpeg the others.
struct TEncodeCase
{
    int Quality;
    ESampling Sampling;
    int LumaH;
    int LumaV;
};

std::ostream& operator<<(std::ostream& out, const TEncodeCase& c)
{
    return out << "q" << c.Quality << " " << c.LumaH << "x" << c.LumaV;
}

class EncodePixels : public ::testing::TestWithParam<TEncodeCase>
{
};

TEST_P(EncodePixels, KeepsQualitySamplingAndColours)
{
    const TEncodeCase& c = GetParam();
    // Neither 61 nor 37 is a multiple of 8, so the padding of the right and bottom edges is
    // compared as well.
    const TPicture picture = DetailedPicture(61, 37, 5);
    const std::vector<std::uint8_t> file = jpeg::EncodePixels(picture.Rows(), c.Quality, c.Sampling);
    const std::vector<int> markers = MarkersBeforeScan(file);
    EXPECT_TRUE(std::none_of(markers.begin(), markers.end(), [](int marker) { return marker >= 0xE0 && marker <= 0xEF; }));
    const TJpegBlocks blocks = TJpegBlocks::Read(file.data(), file.size());
    EXPECT_EQ(jpeg::EstimateQuality(blocks), c.Quality);
    EXPECT_EQ(jpeg::SourceSampling(blocks), c.Sampling);
    // Huffman tables aside, the same pixels as libjpeg's own encoding at
    // that quality and sampling.
    TJpegOptions options;
    options.Quality = c.Quality;
    options.LumaH = c.LumaH;
    options.LumaV = c.LumaV;
    options.Space = c.Sampling == ESampling::Grey ? JCS_GRAYSCALE : JCS_YCbCr;
    EXPECT_EQ(DecodeJpeg(file).Bgrx, DecodeJpeg(MakeJpeg(picture, options)).Bgrx);
}

TEST(EncodePixelsColours, TakesBlueGreenRedBytes)
{
    // Three clearly different channel values, so that swapped channels cannot stay within the
    // tolerance.
    TPicture picture{16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i)
        picture.Bgrx.insert(picture.Bgrx.end(), {20, 100, 220, 0});
    const TPicture decoded = DecodeJpeg(jpeg::EncodePixels(picture.Rows(), 92, ESampling::S420));
    // Looks at pixel 40, which is column 8 of row 2 in a picture 16 wide; the fourth byte is not
    // compared.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(decoded.Bgrx[4 * 40 + channel], picture.Bgrx[channel], 3) << channel;
}

INSTANTIATE_TEST_SUITE_P(Table, EncodePixels,
                         ::testing::Values(TEncodeCase{92, ESampling::S444, 1, 1}, TEncodeCase{95, ESampling::S420, 2, 2},
                                           TEncodeCase{60, ESampling::S422, 2, 1},
                                           TEncodeCase{80, ESampling::Grey, 1, 1}));

// Rows composed lazily into one buffer, as a caller saving memory does.
TEST(EncodePixelsRows, MayShareOneBuffer)
{
    const TPicture picture = DetailedPicture(33, 40, 9);
    std::vector<std::uint8_t> buffer(33 * 4);
    // Each call overwrites the row before it, so this passes only if the encoder is done with a
    // row when it asks for the next.
    const jpeg::TPixelRows shared{33, 40, [&](int y) {
                                      std::copy_n(picture.Bgrx.begin() + std::ptrdiff_t(y) * 33 * 4, 33 * 4, buffer.begin());
                                      return buffer.data();
                                  }};
    EXPECT_EQ(jpeg::EncodePixels(shared, 90, ESampling::S420), jpeg::EncodePixels(picture.Rows(), 90, ESampling::S420));
}

TEST(EncodePixelsErrors, RefusesQualityAndEmptyPictures)
{
    const TPicture picture = DetailedPicture(8, 8, 1);
    EXPECT_THROW(jpeg::EncodePixels(picture.Rows(), 0, ESampling::S444), jpeg::EJpegError);
    EXPECT_THROW(jpeg::EncodePixels(picture.Rows(), 101, ESampling::S444), jpeg::EJpegError);
    // Has a size but no row function to call.
    EXPECT_THROW(jpeg::EncodePixels(jpeg::TPixelRows{8, 8, {}}, 90, ESampling::S444), jpeg::EJpegError);
    // JPEG stores each side in 16 bits, so 70000 cannot be written. The borrowed rows are only 8
    // pixels wide, so the refusal has to come before any row is read.
    EXPECT_THROW(jpeg::EncodePixels(jpeg::TPixelRows{70000, 8, picture.Rows().Row}, 90, ESampling::S444),
                 jpeg::EJpegError);
}

} // namespace
} // namespace qm::test
