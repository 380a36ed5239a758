// Blocks turned upright for each Exif orientation, judged against jpegtran's
// lossless transforms of the same photo.

#include "common/ScratchFolder.h"
#include "jpeg/JpegOrientation.h"
#include "jpeg/support/JpegFixtures.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

using jpeg::TJpegBlocks;

// Checks that turning a photo's blocks upright gives the pixels of jpegtran's matching lossless
// transform. The parameterised test runs the eight Exif orientations over layouts with whole MCUs,
// decoding both results with djpeg. The remaining tests take photos with part MCUs at their edges,
// where the query for whether a turn is possible and the turn itself have to agree.
struct TTurnCase
{
    const char* Name;
    int Width;
    int Height;
    TJpegOptions Options;
};

std::ostream& operator<<(std::ostream& out, const TTurnCase& c)
{
    return out << c.Name;
}

TJpegOptions Layout(int h, int v, bool progressive = false, J_COLOR_SPACE space = JCS_YCbCr)
{
    TJpegOptions options;
    options.LumaH = h;
    options.LumaV = v;
    options.Progressive = progressive;
    options.Space = space;
    return options;
}

// jpegtran's options for each Exif orientation.
const char* const kJpegtranTurns[] = {"", "-flip horizontal", "-rotate 180", "-flip vertical",
                                      "-transpose", "-rotate 90", "-transverse", "-rotate 270"};

class TurnUpright : public ::testing::TestWithParam<TTurnCase>
{
};

TEST_P(TurnUpright, EveryOrientationDecodesAsJpegtransTurn)
{
    if (!TJudges::Available())
        GTEST_SKIP() << "djpeg and jpegtran are not installed";
    const TTurnCase& c = GetParam();
    const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(c.Width, c.Height, 4), c.Options);
    const TJpegBlocks photo = TJpegBlocks::Read(source.data(), source.size());
    TJudges judges(MakeScratchFolder("qm-turn"));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        ASSERT_EQ(jpeg::CannotTurn(photo, orientation), "");
        const std::vector<std::uint8_t> turned = jpeg::TurnUpright(photo, orientation);
        // Orientation 1 is already upright, so the source is its own reference and the table's
        // first entry is never passed to jpegtran.
        const std::vector<std::uint8_t> reference =
            orientation == 1 ? source : judges.Jpegtran(source, kJpegtranTurns[orientation - 1]);
        const std::vector<std::uint8_t> expected = judges.Djpeg(reference);
        // Without this, a failed reference could equal a failed decode of the turned photo and
        // pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(judges.Djpeg(turned), expected);
    }
}

// Whole MCUs both ways; grey; progressive 4:2:2, whose transposed sampling is
// 4:4:0.
INSTANTIATE_TEST_SUITE_P(Layouts, TurnUpright,
                         ::testing::Values(TTurnCase{"ycc420", 64, 48, Layout(2, 2)},
                                           TTurnCase{"ycc422_progressive", 48, 32, Layout(2, 1, true)},
                                           TTurnCase{"grey", 40, 24, Layout(1, 1, false, JCS_GRAYSCALE)},
                                           TTurnCase{"rgb", 16, 24, Layout(1, 1, false, JCS_RGB)}),
                         [](const auto& test) { return std::string(test.param.Name); });

// A side that ends mid-MCU can be turned only where it is not mirrored: its
// padded edge blocks would come first.
TEST(TurnUprightEdges, MirroredPartialSidesAreRefused)
{
    if (!TJudges::Available())
        GTEST_SKIP() << "djpeg and jpegtran are not installed";
    // Neither 70 nor 45 is a multiple of 8, so both sides end inside a block whatever the
    // sampling.
    const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(70, 45, 4), TJpegOptions{});
    const TJpegBlocks photo = TJpegBlocks::Read(source.data(), source.size());
    TJudges judges(MakeScratchFolder("qm-turn-edges"));
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Orientation 5 is a plain transpose: it swaps the axes and mirrors neither, so part
        // blocks stay at the far edges. Each of the others from 2 to 8 mirrors at least one side.
        if (orientation != 5) {
            EXPECT_NE(jpeg::CannotTurn(photo, orientation), "");
            EXPECT_THROW(jpeg::TurnUpright(photo, orientation), jpeg::EJpegError);
            continue;
        }
        EXPECT_EQ(judges.Djpeg(jpeg::TurnUpright(photo, orientation)),
                  judges.Djpeg(judges.Jpegtran(source, kJpegtranTurns[orientation - 1])));
    }
    // Exif orientations run from 1 to 8, so 9 is refused whatever the picture's size.
    EXPECT_THROW(jpeg::TurnUpright(photo, 9), jpeg::EJpegError);
}

// A camera's usual case: the height whole, the width not, turned a quarter.
TEST(TurnUprightEdges, QuarterTurnNeedsOnlyTheHeightWhole)
{
    if (!TJudges::Available())
        GTEST_SKIP() << "djpeg and jpegtran are not installed";
    // 48 is three MCU rows of 16, while 70 leaves 6 pixels over after four MCUs.
    const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(70, 48, 4), TJpegOptions{});
    const TJpegBlocks photo = TJpegBlocks::Read(source.data(), source.size());
    TJudges judges(MakeScratchFolder("qm-turn-quarter"));
    // Turning by 90 degrees brings the source's bottom row to the left edge, so the height is the
    // mirrored side, and it is whole.
    ASSERT_EQ(jpeg::CannotTurn(photo, 6), "");
    EXPECT_EQ(judges.Djpeg(jpeg::TurnUpright(photo, 6)), judges.Djpeg(judges.Jpegtran(source, "-rotate 90")));
    // Turning by 270 degrees brings the right-hand column to the top instead, which would put the
    // part-filled MCUs first.
    EXPECT_NE(jpeg::CannotTurn(photo, 8), "");
}

} // namespace
} // namespace qm::test
