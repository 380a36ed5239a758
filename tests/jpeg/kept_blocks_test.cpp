// A photo written beside a caption bar keeps its blocks: judged by jpegtran
// and djpeg, and by the coefficients themselves, for each way of keeping
// them: read whole, decoded as the writer takes them, and coded once into
// rows that are copied.

#include "common/ScratchFolder.h"
#include "jpeg/JpegCodedRows.h"
#include "jpeg/JpegWrite.h"
#include "jpeg/support/JpegFixtures.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using jpeg::TJpegBlocks;

// Checks that a JPEG photo written beside a caption bar comes out with the coefficients it went in
// with. For each pairing of a layout and a writer, the fixture makes a source JPEG, stacks its
// decoded pixels with a bar and has the chosen writer produce one output; the parameterised tests
// then inspect that output from different sides. How many photo rows must match exactly is worked
// out during set-up and steers the comparisons. A separate test chains five saves, feeding each
// output into the next.
struct TCase
{
    const char* Name;
    int Width;
    int Height;
    TJpegOptions Options;
    bool BarAbove;
};

std::ostream& operator<<(std::ostream& out, const TCase& c)
{
    return out << c.Name;
}

TJpegOptions Sampled(int h, int v)
{
    TJpegOptions options;
    options.LumaH = h;
    options.LumaV = v;
    return options;
}

TJpegOptions With(TJpegOptions options, bool progressive, bool arithmetic, J_COLOR_SPACE space = JCS_YCbCr)
{
    options.Progressive = progressive;
    options.Arithmetic = arithmetic;
    options.Space = space;
    return options;
}

// The interval counts MCUs. A 90 pixel wide 4:2:0 photo has 6 MCUs of 16 pixels in a row, so an
// interval of 2 restarts three times a row; 77 pixels of 4:2:2 make 5 MCUs, so an interval of 5
// restarts once a row.
TJpegOptions Restarting(TJpegOptions options, int interval)
{
    options.RestartInterval = interval;
    return options;
}

enum class EWriter { Whole, Streamed, Coded };

const char* NameOf(EWriter writer)
{
    switch (writer) {
    case EWriter::Whole: return "whole";
    case EWriter::Streamed: return "streamed";
    case EWriter::Coded: return "coded";
    }
    return "";
}

// Takes the photo from row 0 of the source and puts it at photoTop in the output, whose pixel rows
// cover bar and photo together. The source is parsed afresh here, apart from the fixture's own
// reading of it, which serves as the reference.
std::vector<std::uint8_t> Written(EWriter writer, const std::vector<std::uint8_t>& source, int rows,
                                  const jpeg::TPixelRows& output, int photoTop)
{
    if (writer == EWriter::Coded) {
        const TJpegBlocks blocks = TJpegBlocks::Stream(source.data(), source.size());
        return jpeg::WriteWithCodedRows(*jpeg::TCodedRows::Code(blocks), 0, rows, output, photoTop);
    }
    // WriteWithKeptBlocks may copy the coded bits of a streamed photo but not of one read whole,
    // so the same call has to be tested with both.
    const TJpegBlocks blocks = writer == EWriter::Whole ? TJpegBlocks::Read(source.data(), source.size())
                                                        : TJpegBlocks::Stream(source.data(), source.size());
    return jpeg::WriteWithKeptBlocks(blocks, 0, rows, output, photoTop);
}

// Widths that end mid-block and mid-MCU; heights that are and are not whole
// iMCU rows (16 for 4:2:0 and 4:4:0, 8 for the others).
const TCase kCases[] = {
    {"below_420_whole", 90, 64, Sampled(2, 2), false},
    {"below_420_part", 90, 70, Sampled(2, 2), false},
    {"above_420_whole", 90, 64, Sampled(2, 2), true},
    {"above_420_part", 90, 70, Sampled(2, 2), true},
    {"below_444_part", 101, 45, Sampled(1, 1), false},
    {"above_422_progressive", 77, 59, With(Sampled(2, 1), true, false), true},
    {"below_440_progressive_part", 64, 53, With(Sampled(1, 2), true, false), false},
    {"above_grey", 50, 41, With(Sampled(1, 1), false, false, JCS_GRAYSCALE), true},
    {"below_grey_part", 50, 41, With(Sampled(1, 1), false, false, JCS_GRAYSCALE), false},
    {"above_rgb", 40, 30, With(Sampled(1, 1), false, false, JCS_RGB), true},
    {"below_arithmetic_part", 90, 70, With(Sampled(2, 2), false, true), false},
    // Restarts that fall inside block rows, and after each of them.
    {"above_420_restarts", 90, 70, Restarting(Sampled(2, 2), 2), true},
    {"below_422_restarts_per_row", 77, 59, Restarting(Sampled(2, 1), 5), false},
};

class KeptBlocks : public ::testing::TestWithParam<std::tuple<TCase, EWriter>>
{
protected:
    static const TCase& Case() { return std::get<0>(GetParam()); }

    // A skip or a failed assertion in here keeps the test body from running, so the bodies can
    // rely on the fields being filled. The skip also holds back the tests that do not call the
    // tools.
    void SetUp() override
    {
        if (!TJudges::Available())
            GTEST_SKIP() << "djpeg and jpegtran are not installed";
        const TCase& c = Case();
        FSource = MakeJpeg(DetailedPicture(c.Width, c.Height, 7), c.Options);
        FPhoto = std::make_unique<TJpegBlocks>(TJpegBlocks::Read(FSource.data(), FSource.size()));
        ASSERT_EQ(FPhoto->CannotKeepBlocks(), "");
        // Guards the case itself: a fixture that made some other coding would let the progressive
        // and arithmetic cases pass without testing them.
        ASSERT_EQ(FPhoto->Progressive(), c.Options.Progressive);
        ASSERT_EQ(FPhoto->Arithmetic(), c.Options.Arithmetic);
        FIMcu = FPhoto->IMcuHeight();
        // Blocks can move only by whole iMCU rows, so a bar above has its height fitted to them. A
        // bar below needs no fitting: for a photo of 70 rows it is 70 / 5 = 14.
        const int barRows = c.BarAbove ? jpeg::AlignedBarRows(c.Height / 5, FPhoto->IMcuHeight()) : c.Height / 5;
        const TPicture photo = DecodeJpeg(FSource);
        FComposed = c.BarAbove ? Stacked(BarPicture(c.Width, barRows), photo) : Stacked(photo, BarPicture(c.Width, barRows));
        FPhotoTop = c.BarAbove ? barRows : 0;
        FOutput = Written(std::get<1>(GetParam()), FSource, c.Height, FComposed.Rows(), FPhotoTop);
        // With the bar below a photo that ends mid-iMCU, its last iMCU row
        // is encoded anew with the bar's first rows.
        FExactRows = !c.BarAbove && c.Height % FIMcu != 0 ? c.Height / FIMcu * FIMcu : c.Height;
    }

    int Channels() const { return Case().Options.Space == JCS_GRAYSCALE ? 1 : 3; }

    std::vector<std::uint8_t> FSource;
    // The source read whole, whichever writer the case uses, so the expected coefficients do not
    // depend on the writer under test.
    std::unique_ptr<TJpegBlocks> FPhoto;
    int FIMcu = 0;
    TPicture FComposed;
    int FPhotoTop = 0;
    std::vector<std::uint8_t> FOutput;
    // Photo rows, counted from its top, whose blocks must be the source's. For 70 rows and an iMCU
    // height of 16 with the bar below, this is 70 / 16 * 16 = 64, as the last 6 rows share blocks
    // with the bar. With the bar above, the part row still ends the file and all 70 count.
    int FExactRows = 0;
};

TEST_P(KeptBlocks, JpegtranCropOfThePhotoAreaDecodesToTheSourcePixels)
{
    const TCase& c = Case();
    TJudges judges(MakeScratchFolder("qm-kept"));
    // jpegtran moves the top of a crop up to an iMCU boundary, so this cuts out exactly the photo
    // only because FPhotoTop lies on one.
    const std::vector<std::uint8_t> crop = judges.JpegtranCrop(FOutput, c.Width, c.Height, FPhotoTop);
    ASSERT_FALSE(crop.empty());
    if (FExactRows == c.Height) {
        EXPECT_EQ(judges.Djpeg(crop), judges.Djpeg(FSource));
        return;
    }
    // djpeg's default upsampling blends the chroma of the row below into the
    // last row above the boundary, so the rows above it are compared as the
    // blocks give them, without that blending.
    const std::vector<std::uint8_t> expected = judges.Djpeg(FSource, "-nosmooth");
    const std::vector<std::uint8_t> cropped = judges.Djpeg(crop, "-nosmooth");
    // Stop on a failed decode before rows are taken out of it.
    ASSERT_FALSE(cropped.empty());
    EXPECT_EQ(PnmRows(cropped, c.Width, Channels(), FExactRows), PnmRows(expected, c.Width, Channels(), FExactRows));
}

TEST_P(KeptBlocks, KeptBlocksAreTheSourceCoefficients)
{
    const TJpegBlocks written = TJpegBlocks::Read(FOutput.data(), FOutput.size());
    ASSERT_EQ(written.Components().size(), FPhoto->Components().size());
    // Exact because the photo starts on an iMCU boundary; a remainder here would shift each
    // comparison below.
    const int outputIMcuTop = FPhotoTop / FIMcu;
    for (std::size_t c = 0; c < written.Components().size(); ++c) {
        const jpeg::TComponent& source = FPhoto->Components()[c];
        const int v = source.VerticalSampling;
        // Counted in block rows of this component. With 64 exact rows and an iMCU height of 16, a
        // vertical sampling of 2 gives 64 / 16 * 2 = 8 and a sampling of 1 gives 4. Where the
        // whole photo is exact, its part-filled last row counts too.
        const int keptRows = FExactRows == Case().Height ? source.HeightInBlocks : FExactRows / FIMcu * v;
        EXPECT_EQ(written.Coefficients(int(c), outputIMcuTop * v, keptRows),
                  FPhoto->Coefficients(int(c), 0, keptRows))
            << "component " << c;
    }
}

TEST_P(KeptBlocks, BarIsEncodedFromItsPixels)
{
    const TCase& c = Case();
    const TPicture decoded = DecodeJpeg(FOutput);
    ASSERT_EQ(decoded.Width, FComposed.Width);
    ASSERT_EQ(decoded.Height, FComposed.Height);
    const int barTop = c.BarAbove ? 0 : c.Height;
    const int barBottom = c.BarAbove ? FPhotoTop : FComposed.Height;
    long long error = 0;
    for (int y = barTop; y < barBottom; ++y)
        for (int x = 0; x < c.Width * 4; ++x)
            error += std::abs(int(decoded.Bgrx[std::size_t(y) * c.Width * 4 + x]) -
                              int(FComposed.Bgrx[std::size_t(y) * c.Width * 4 + x]));
    // The bar is coded lossily, so its mean error per byte is bounded instead of asking for
    // equality. The fourth byte of each pixel enters both the sum and the divisor.
    EXPECT_LT(double(error) / (double(barBottom - barTop) * c.Width * 4), 6.0);
}

TEST_P(KeptBlocks, OutputIsBareBaselineJpeg)
{
    const std::vector<int> markers = MarkersBeforeScan(FOutput);
    const bool rgb = Case().Options.Space == JCS_RGB;
    // Only an RGB picture has a segment of its own: Adobe's, which says RGB.
    const auto apps = std::count_if(markers.begin(), markers.end(), [](int m) { return m >= 0xE0 && m <= 0xEF; });
    EXPECT_EQ(apps, rgb ? 1 : 0);
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xEE), rgb ? 1 : 0);
    // Exactly one baseline or extended sequential Huffman frame header, also where the source was
    // progressive or arithmetic: kept coefficients are coded anew in that form.
    EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0) + std::count(markers.begin(), markers.end(), 0xC1), 1);
}

TEST_P(KeptBlocks, CropRowsGivesTheSourceBack)
{
    const TCase& c = Case();
    const TJpegBlocks written = TJpegBlocks::Read(FOutput.data(), FOutput.size());
    // Undoes the composing: cutting the bar off again has to yield a photo of the original size
    // with the original blocks.
    const std::vector<std::uint8_t> restored = jpeg::CropRows(written, FPhotoTop, c.Height);
    const TJpegBlocks back = TJpegBlocks::Read(restored.data(), restored.size());
    ASSERT_EQ(back.Width(), c.Width);
    ASSERT_EQ(back.Height(), c.Height);
    TJudges judges(MakeScratchFolder("qm-crop"));
    // When the last iMCU row was coded anew with the bar, its coefficients differ from the
    // source's, so the other branch compares just the rows above it.
    if (FExactRows == c.Height) {
        EXPECT_EQ(judges.Djpeg(restored), judges.Djpeg(FSource));
        for (std::size_t i = 0; i < back.Components().size(); ++i)
            EXPECT_EQ(back.Coefficients(int(i), 0, back.Components()[i].HeightInBlocks),
                      FPhoto->Coefficients(int(i), 0, back.Components()[i].HeightInBlocks));
    } else {
        EXPECT_EQ(PnmRows(judges.Djpeg(restored, "-nosmooth"), c.Width, Channels(), FExactRows),
                  PnmRows(judges.Djpeg(FSource, "-nosmooth"), c.Width, Channels(), FExactRows));
    }
}

// Runs 13 layouts with 3 writers, 39 tests in all, named like below_420_whole_streamed. GoogleTest
// wants these names unique and made of letters, digits and underscores, which binds the names in
// kCases.
INSTANTIATE_TEST_SUITE_P(Layouts, KeptBlocks,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(EWriter::Whole, EWriter::Streamed, EWriter::Coded)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).Name) + "_" +
                                    NameOf(std::get<1>(test.param));
                         });

// A caption edited and saved five times: each save keeps the blocks of the
// one before, with the bar moving between above and below.
TEST(KeptBlocksAgain, RepeatedSavesKeepTheFirstBlocks)
{
    const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(96, 80, 3), TJpegOptions{});
    // Each round composes from these first pixels, so the pictures handed to the writer carry no
    // loss from earlier rounds.
    const TPicture decoded = DecodeJpeg(source);
    std::vector<std::uint8_t> saved = source;
    int photoTop = 0;
    for (int round = 0; round < 5; ++round) {
        const TJpegBlocks opened = TJpegBlocks::Read(saved.data(), saved.size());
        const bool above = round % 2 == 0;
        // The 80 photo rows are whole iMCU rows at a height of 8 or 16, so a bar below shares no
        // blocks with the photo, and its height can be any number.
        const int barRows = above ? jpeg::AlignedBarRows(10 + round, opened.IMcuHeight()) : 10 + round;
        const TPicture composed =
            above ? Stacked(BarPicture(96, barRows), decoded) : Stacked(decoded, BarPicture(96, barRows));
        const int newTop = above ? barRows : 0;
        // The old photoTop says where the photo lies in the opened file and newTop where it goes,
        // so photoTop may change only after this call.
        saved = jpeg::WriteWithKeptBlocks(opened, photoTop, 80, composed.Rows(), newTop);
        photoTop = newTop;
    }
    const TJpegBlocks last = TJpegBlocks::Read(saved.data(), saved.size());
    const TJpegBlocks first = TJpegBlocks::Read(source.data(), source.size());
    // Compares whole files, headers included, after both went through the same cropping.
    EXPECT_EQ(jpeg::CropRows(last, photoTop, 80), jpeg::CropRows(first, 0, 80));
}

} // namespace
} // namespace qm::test
