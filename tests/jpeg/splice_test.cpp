// A photo streamed from its own file is written beside a bar by copying its
// coded bits: the picture's blocks are exactly those the coding writer
// makes, for every layout, restart schedule and placement; where the bits
// cannot be copied the coding writer takes over, and damage is refused as
// it refuses it.

#include "common/ScratchFolder.h"
#include "jpeg/JpegSplice.h"
#include "jpeg/JpegWrite.h"
#include "jpeg/JpegWriteDetail.h"
#include "jpeg/support/JpegFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace qm::test {
namespace {

using jpeg::TJpegBlocks;

enum class EPlace {
    Below,          // the photo starts the scan
    Above,          // a run is coded before it
    UnderStoredBar, // the photo is cut from below a bar already stored, new bar below
    Crop,           // rows from the middle, as the batch cuts them to decode the seam
};

enum class EPath { Copied, CodedAgain };

struct TCase
{
    const char* Name;
    int Width;
    int Height;
    TJpegOptions Options;
    EPlace Place;
    EPath Path;
};

std::ostream& operator<<(std::ostream& out, const TCase& c)
{
    return out << c.Name;
}

TJpegOptions Layout(int h, int v, J_COLOR_SPACE space = JCS_YCbCr, int restarts = 0, bool optimized = false)
{
    TJpegOptions options;
    options.LumaH = h;
    options.LumaV = v;
    options.Space = space;
    options.RestartInterval = restarts;
    options.OptimizedTables = optimized;
    return options;
}

// Widths of 90 and 77 pixels: 6 and 5 MCUs of 16, the last one partly
// outside; heights that end inside an iMCU row.
const TCase kCases[] = {
    {"below_420", 90, 64, Layout(2, 2), EPlace::Below, EPath::Copied},
    {"below_420_part", 90, 70, Layout(2, 2), EPlace::Below, EPath::Copied},
    {"above_420_part", 90, 70, Layout(2, 2), EPlace::Above, EPath::Copied},
    {"above_422", 77, 59, Layout(2, 1), EPlace::Above, EPath::Copied},
    {"below_444_part", 101, 45, Layout(1, 1), EPlace::Below, EPath::Copied},
    {"above_440", 64, 53, Layout(1, 2), EPlace::Above, EPath::Copied},
    {"below_grey", 50, 41, Layout(1, 1, JCS_GRAYSCALE), EPlace::Below, EPath::Copied},
    {"above_grey", 50, 41, Layout(1, 1, JCS_GRAYSCALE), EPlace::Above, EPath::Copied},
    {"below_rgb", 40, 30, Layout(1, 1, JCS_RGB), EPlace::Below, EPath::Copied},
    {"above_rgb", 40, 30, Layout(1, 1, JCS_RGB), EPlace::Above, EPath::Copied},
    {"stored_420", 90, 100, Layout(2, 2), EPlace::UnderStoredBar, EPath::Copied},
    {"stored_grey", 50, 60, Layout(1, 1, JCS_GRAYSCALE), EPlace::UnderStoredBar, EPath::Copied},
    {"crop_420", 90, 100, Layout(2, 2), EPlace::Crop, EPath::Copied},
    {"crop_422", 77, 59, Layout(2, 1), EPlace::Crop, EPath::Copied},
    // Restarts: one a row, two a row, and an interval that does not divide
    // a row; the copied markers must fall where the output's schedule puts
    // them, numbered anew, or the blocks are coded again.
    {"below_420_restart_row", 90, 70, Layout(2, 2, JCS_YCbCr, 6), EPlace::Below, EPath::Copied},
    {"above_420_restart_row", 90, 70, Layout(2, 2, JCS_YCbCr, 6), EPlace::Above, EPath::Copied},
    {"above_420_restart_half_row", 90, 70, Layout(2, 2, JCS_YCbCr, 3), EPlace::Above, EPath::Copied},
    {"stored_420_restart_row", 90, 100, Layout(2, 2, JCS_YCbCr, 6), EPlace::UnderStoredBar, EPath::Copied},
    {"crop_420_restart_row", 90, 100, Layout(2, 2, JCS_YCbCr, 6), EPlace::Crop, EPath::Copied},
    {"below_422_restart_5", 77, 59, Layout(2, 1, JCS_YCbCr, 7), EPlace::Below, EPath::Copied},
    {"above_422_restart_5", 77, 59, Layout(2, 1, JCS_YCbCr, 7), EPlace::Above, EPath::CodedAgain},
    {"stored_420_restart_4", 90, 100, Layout(2, 2, JCS_YCbCr, 4), EPlace::UnderStoredBar, EPath::Copied},
    {"stored_420_restart_5", 90, 100, Layout(2, 2, JCS_YCbCr, 5), EPlace::UnderStoredBar, EPath::CodedAgain},
    // Tables made for the photo lack codes the bar may need.
    {"below_420_optimized", 90, 70, Layout(2, 2, JCS_YCbCr, 0, true), EPlace::Below, EPath::CodedAgain},
    {"above_grey_optimized", 50, 41, Layout(1, 1, JCS_GRAYSCALE, 0, true), EPlace::Above, EPath::CodedAgain},
};

// Rows of a picture where it shows a stored bar above the photo.
constexpr int kStoredBarRows = 32;

struct TPlacement
{
    int PhotoTop = 0; // in the source
    int PhotoRows = 0;
    int TopInOutput = 0;
    TPicture Output;
};

TPlacement Place(const TCase& c, const TPicture& decoded, int iMcuHeight)
{
    TPlacement placement;
    const auto rowsOf = [&](int top, int rows) {
        TPicture part{decoded.Width, rows, {}};
        part.Bgrx.assign(decoded.Bgrx.begin() + std::ptrdiff_t(top) * decoded.Width * 4,
                         decoded.Bgrx.begin() + std::ptrdiff_t(top + rows) * decoded.Width * 4);
        return part;
    };
    const int bar = c.Height / 5;
    switch (c.Place) {
    case EPlace::Below:
        placement = {0, c.Height, 0, Stacked(decoded, BarPicture(c.Width, bar))};
        break;
    case EPlace::Above: {
        const int aligned = jpeg::AlignedBarRows(bar, iMcuHeight);
        placement = {0, c.Height, aligned, Stacked(BarPicture(c.Width, aligned), decoded)};
        break;
    }
    case EPlace::UnderStoredBar:
        placement = {kStoredBarRows, c.Height - kStoredBarRows, 0,
                     Stacked(rowsOf(kStoredBarRows, c.Height - kStoredBarRows), BarPicture(c.Width, bar))};
        break;
    case EPlace::Crop:
        placement = {iMcuHeight, c.Height - 2 * iMcuHeight - 3, 0, {}};
        placement.Output = TPicture{c.Width, placement.PhotoRows, {}};
        break;
    }
    return placement;
}

std::vector<std::uint8_t> Write(const TJpegBlocks& blocks, const TCase& c, const TPlacement& placement)
{
    if (c.Place == EPlace::Crop)
        return jpeg::CropRows(blocks, placement.PhotoTop, placement.PhotoRows);
    return jpeg::WriteWithKeptBlocks(blocks, placement.PhotoTop, placement.PhotoRows, placement.Output.Rows(),
                                     placement.TopInOutput);
}

void ExpectSameBlocks(const std::vector<std::uint8_t>& written, const std::vector<std::uint8_t>& expected)
{
    const TJpegBlocks a = TJpegBlocks::Read(written.data(), written.size());
    const TJpegBlocks b = TJpegBlocks::Read(expected.data(), expected.size());
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.ColourSpace(), b.ColourSpace());
    ASSERT_EQ(a.Components().size(), b.Components().size());
    for (std::size_t i = 0; i < a.Components().size(); ++i) {
        EXPECT_EQ(a.Components()[i].Id, b.Components()[i].Id);
        const int rows = a.Components()[i].HeightInBlocks;
        EXPECT_EQ(a.Coefficients(int(i), 0, rows), b.Coefficients(int(i), 0, rows)) << "component " << i;
    }
}

bool HasRestartInterval(const std::vector<std::uint8_t>& jpeg)
{
    const std::vector<int> markers = MarkersBeforeScan(jpeg);
    return std::find(markers.begin(), markers.end(), 0xDD) != markers.end();
}

class Splice : public ::testing::TestWithParam<TCase>
{
};

TEST_P(Splice, BlocksAreThoseTheCodingWriterMakes)
{
    const TCase& c = GetParam();
    const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(c.Width, c.Height, 11), c.Options);
    const TJpegBlocks whole = TJpegBlocks::Read(source.data(), source.size());
    const TPlacement placement = Place(c, DecodeJpeg(source), whole.IMcuHeight());
    const std::vector<std::uint8_t> expected = Write(whole, c, placement);

    const TJpegBlocks streamed = TJpegBlocks::Stream(source.data(), source.size());
    const std::vector<std::uint8_t> written = Write(streamed, c, placement);
    ExpectSameBlocks(written, expected);

    // The coding writer writes no restart markers; copied bits keep theirs.
    const bool copied = jpeg::detail::CannotSplice(streamed).empty() &&
                        (c.Options.RestartInterval == 0 || HasRestartInterval(written));
    EXPECT_EQ(copied, c.Path == EPath::Copied) << jpeg::detail::CannotSplice(streamed);

    if (!TJudges::Available())
        return;
    TJudges judges(MakeScratchFolder("qm-splice"));
    // djpeg fails on a warning as much as on an error.
    EXPECT_FALSE(judges.Djpeg(written).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, Splice, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.Name); });

// Camera photos: their own tables, sampling, sizes and restart intervals
// (one a row of 25 MCUs, one a row of 128, none).
TEST(SpliceCamera, BlocksAreThoseTheCodingWriterMakes)
{
    for (const char* name : {"FurnaceCreekInn2.jpg", "exiv2-bug937.jpg", "exiv2-nikon-d70-preview2.jpg"}) {
        const std::filesystem::path path = std::filesystem::path(QM_CORPUS_DIR) / name;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "no corpus at " << path;
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> source = ReadFile(path);
        const TJpegBlocks whole = TJpegBlocks::Read(source.data(), source.size());
        const TJpegBlocks streamed = TJpegBlocks::Stream(source.data(), source.size());
        EXPECT_EQ(jpeg::detail::CannotSplice(streamed), "");
        const TPicture decoded = DecodeJpeg(source);
        for (const bool above : {false, true}) {
            const int bar = above ? jpeg::AlignedBarRows(90, whole.IMcuHeight()) : 90;
            const TPicture output = above ? Stacked(BarPicture(decoded.Width, bar), decoded)
                                          : Stacked(decoded, BarPicture(decoded.Width, bar));
            const int top = above ? bar : 0;
            const TJpegBlocks again = TJpegBlocks::Stream(source.data(), source.size());
            ExpectSameBlocks(jpeg::WriteWithKeptBlocks(again, 0, decoded.Height, output.Rows(), top),
                             jpeg::WriteWithKeptBlocks(whole, 0, decoded.Height, output.Rows(), top));
        }
    }
}

// Each reason the coded bits are not copied, named.
struct TRefusal
{
    const char* Name;
    TJpegOptions Options;
    int GreyH;
    const char* Reason;
};

TEST(SpliceRefusal, NamesWhyTheBitsAreNotCopied)
{
    TJpegOptions progressive = Layout(2, 2);
    progressive.Progressive = true;
    TJpegOptions arithmetic = Layout(2, 2);
    arithmetic.Arithmetic = true;
    const TRefusal refusals[] = {
        {"progressive", progressive, 0, "progressive coding"},
        {"arithmetic", arithmetic, 0, "arithmetic coding"},
        {"optimized", Layout(1, 1, JCS_YCbCr, 0, true), 0, "optimized"},
    };
    for (const TRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.Name);
        const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(40, 40, 5), refusal.Options);
        const TJpegBlocks streamed = TJpegBlocks::Stream(source.data(), source.size());
        EXPECT_NE(jpeg::detail::CannotSplice(streamed).find(refusal.Reason), std::string::npos)
            << jpeg::detail::CannotSplice(streamed);
    }
    // Blocks read whole may come from anywhere: they are never copied.
    const std::vector<std::uint8_t> plain = MakeJpeg(DetailedPicture(40, 40, 5), Layout(2, 2));
    EXPECT_NE(jpeg::detail::CannotSplice(TJpegBlocks::Read(plain.data(), plain.size())), "");
}

// Blocks the window keeps for every save: where they may always be copied,
// one streamed object serves every placement in turn, each as the coding
// writer makes it; a schedule or tables that some placement would have to
// code again are named up front.
TEST(SpliceAlways, OneStreamServesEveryPlacementOrSaysWhyNot)
{
    TJpegOptions progressive = Layout(2, 2);
    progressive.Progressive = true;
    const TCase layouts[] = {
        {"420", 90, 70, Layout(2, 2), EPlace::Below, EPath::Copied},
        {"420_restart_row", 90, 100, Layout(2, 2, JCS_YCbCr, 6), EPlace::Below, EPath::Copied},
        {"420_restart_half_row", 90, 100, Layout(2, 2, JCS_YCbCr, 3), EPlace::Below, EPath::Copied},
        {"422_restart_5", 77, 59, Layout(2, 1, JCS_YCbCr, 7), EPlace::Below, EPath::CodedAgain},
        {"optimized", 90, 70, Layout(2, 2, JCS_YCbCr, 0, true), EPlace::Below, EPath::CodedAgain},
        {"progressive", 90, 70, progressive, EPlace::Below, EPath::CodedAgain},
    };
    for (const TCase& c : layouts) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(c.Width, c.Height, 3), c.Options);
        const TJpegBlocks streamed = TJpegBlocks::Stream(source.data(), source.size());
        const std::string why = jpeg::CannotAlwaysCopy(streamed);
        EXPECT_EQ(why.empty(), c.Path == EPath::Copied) << why;
        if (!why.empty())
            continue;
        const TJpegBlocks whole = TJpegBlocks::Read(source.data(), source.size());
        const TPicture decoded = DecodeJpeg(source);
        for (const EPlace place : {EPlace::Below, EPlace::Above, EPlace::UnderStoredBar, EPlace::Crop, EPlace::Below}) {
            TCase placed = c;
            placed.Place = place;
            const TPlacement placement = Place(placed, decoded, whole.IMcuHeight());
            const std::vector<std::uint8_t> written = Write(streamed, placed, placement);
            ExpectSameBlocks(written, Write(whole, placed, placement));
            // Copied, so the restart markers came along.
            EXPECT_EQ(HasRestartInterval(written), c.Options.RestartInterval > 0);
        }
    }
}

// Damage anywhere in the coded data: the same refusal as the coding writer
// gives for the same streamed photo, or the same blocks where it finds none.
TEST(SpliceDamage, RefusedAsTheCodingWriterRefusesIt)
{
    const TPicture picture = DetailedPicture(90, 70, 13);
    for (const int restarts : {0, 6}) {
        const std::vector<std::uint8_t> source = MakeJpeg(picture, Layout(2, 2, JCS_YCbCr, restarts));
        const std::size_t data = FrameOffset(source) + 200;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged;
        for (const double at : {0.1, 0.5, 0.9}) {
            std::vector<std::uint8_t> flipped = source;
            const std::size_t i = data + std::size_t(double(source.size() - data) * at);
            flipped[i] = std::uint8_t(flipped[i] ^ 0x5A);
            damaged.emplace_back("flipped at " + std::to_string(at), flipped);
            std::vector<std::uint8_t> cut(source.begin(), source.begin() + std::ptrdiff_t(i));
            damaged.emplace_back("cut at " + std::to_string(at), cut);
            std::vector<std::uint8_t> marked = source;
            marked.insert(marked.begin() + std::ptrdiff_t(i), {0xFF, 0xD9});
            damaged.emplace_back("end marker at " + std::to_string(at), marked);
        }
        if (restarts > 0) {
            std::vector<std::uint8_t> renumbered = source;
            static constexpr std::uint8_t kRst1[] = {0xFF, 0xD1};
            const auto rst = std::search(renumbered.begin() + std::ptrdiff_t(data), renumbered.end(),
                                         std::begin(kRst1), std::end(kRst1));
            ASSERT_NE(rst, renumbered.end());
            rst[1] = 0xD3;
            damaged.emplace_back("wrong restart number", renumbered);
        }
        const TPicture output = Stacked(picture, BarPicture(90, 20));
        for (const auto& [name, bytes] : damaged) {
            SCOPED_TRACE(name + ", restarts " + std::to_string(restarts));
            const auto attempt = [&](bool copy) -> std::pair<std::string, std::vector<std::uint8_t>> {
                try {
                    const TJpegBlocks streamed = TJpegBlocks::Stream(bytes.data(), bytes.size());
                    return {"", copy ? jpeg::WriteWithKeptBlocks(streamed, 0, 70, output.Rows(), 0)
                                     : jpeg::detail::WriteKeptBlocks(streamed, 0, 70, output.Rows(), 0,
                                                                     jpeg::detail::ERestarts::None)};
                } catch (const jpeg::EJpegError& e) {
                    return {e.what(), {}};
                }
            };
            const auto copied = attempt(true);
            const auto coded = attempt(false);
            EXPECT_EQ(copied.first, coded.first);
            if (copied.first.empty() && coded.first.empty())
                ExpectSameBlocks(copied.second, coded.second);
        }
    }
}

} // namespace
} // namespace qm::test
