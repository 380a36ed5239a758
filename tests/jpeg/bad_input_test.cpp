// Broken, hostile and unkeepable JPEGs, and misplaced photos: a clear error
// or a reason, never a crash.

#include "jpeg/JpegCodedRows.h"
#include "jpeg/JpegWrite.h"
#include "jpeg/support/JpegFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

namespace qm::test {
namespace {

using jpeg::EJpegError;
using jpeg::TJpegBlocks;

// The undamaged starting point: 40 x 40 pixels, which is 5 rows of 8 x 8 luma blocks. The cases
// below spoil a copy of it.
std::vector<std::uint8_t> GoodJpeg()
{
    return MakeJpeg(DetailedPicture(40, 40, 2), TJpegOptions{});
}

// Gives the offset of the scan header's marker. It starts after the two-byte start marker and
// steps from segment to segment: two marker bytes plus a big-endian length that counts itself, so
// a length of 16 at offset 2 leads to offset 20. The JPEG must have a scan and no stray bytes
// between segments.
std::size_t ScanOffset(const std::vector<std::uint8_t>& jpeg)
{
    std::size_t at = 2;
    while (jpeg[at + 1] != 0xDA)
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    return at;
}

// Make is a function so that the bytes are built when the test runs, not when the table is set up.
// MessagePart need only occur somewhere in the error's text.
struct TBadCase
{
    const char* Name;
    std::function<std::vector<std::uint8_t>()> Make;
    const char* MessagePart;
};

// Lets GoogleTest print a case by its name instead of dumping the bytes of the object.
std::ostream& operator<<(std::ostream& out, const TBadCase& c)
{
    return out << c.Name;
}

class BrokenJpeg : public ::testing::TestWithParam<TBadCase>
{
};

TEST_P(BrokenJpeg, IsRefusedWithItsReason)
{
    const std::vector<std::uint8_t> bytes = GetParam().Make();
    try {
        TJpegBlocks::Read(bytes.data(), bytes.size());
        // FAIL returns from the test instead of throwing, so the handler below does not see it. An
        // exception of another type is not caught here and fails the test as well.
        FAIL() << "read";
    } catch (const EJpegError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().MessagePart), std::string::npos) << error.what();
    }
}

// Streamed, the header is read at once and the blocks as a writer takes
// them: damage in the blocks is found then, with the same reason.
TEST_P(BrokenJpeg, IsRefusedWhenStreamed)
{
    const std::vector<std::uint8_t> bytes = GetParam().Make();
    try {
        const TJpegBlocks blocks = TJpegBlocks::Stream(bytes.data(), bytes.size());
        // Cropping to the full height makes the writer take every block row, so damage anywhere in
        // the scan is reached. Damage in the header is thrown by Stream, inside the same try.
        jpeg::CropRows(blocks, 0, blocks.Height());
        FAIL() << "written";
    } catch (const EJpegError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().MessagePart), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenJpeg,
    ::testing::Values(
        TBadCase{"empty", [] { return std::vector<std::uint8_t>(); }, "mpty"},
        TBadCase{"text", [] { return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}; }, "Not a JPEG"},
        TBadCase{"truncated",
                 [] {
                     std::vector<std::uint8_t> jpeg = GoodJpeg();
                     // Keeps the headers and half of what follows: with the scan at 600 in a file
                     // of 1000 bytes, 800 remain.
                     jpeg.resize(ScanOffset(jpeg) + (jpeg.size() - ScanOffset(jpeg)) / 2);
                     return jpeg;
                 },
                 "Premature end"},
        TBadCase{"end_marker_inside_the_scan",
                 [] {
                     std::vector<std::uint8_t> jpeg = GoodJpeg();
                     // The file keeps its length, but an end marker now stands in the middle of
                     // the coded data, where blocks are still due.
                     const std::size_t middle = ScanOffset(jpeg) + (jpeg.size() - ScanOffset(jpeg)) / 2;
                     jpeg[middle] = 0xFF;
                     jpeg[middle + 1] = 0xD9;
                     return jpeg;
                 },
                 "Corrupt JPEG data"},
        TBadCase{"twelve_bit",
                 [] {
                     std::vector<std::uint8_t> jpeg = GoodJpeg();
                     // In a frame header the marker and the length take four bytes; the sample
                     // precision follows at 4, the height at 5 and 6, and the width at 7 and 8.
                     jpeg[FrameOffset(jpeg) + 4] = 12;
                     return jpeg;
                 },
                 "precision 12"},
        TBadCase{"header_claims_billions_of_pixels",
                 [] {
                     std::vector<std::uint8_t> jpeg = GoodJpeg();
                     const std::size_t frame = FrameOffset(jpeg);
                     // Sets both sides to 0xFF00 = 65280, about 4.26 billion pixels. Each side
                     // stays under libjpeg's own limit of 65500, so the refusal has to come from
                     // this program's check.
                     jpeg[frame + 5] = jpeg[frame + 7] = 0xFF;
                     jpeg[frame + 6] = jpeg[frame + 8] = 0x00;
                     return jpeg;
                 },
                 "more than this program handles"},
        TBadCase{"no_pixels",
                 [] {
                     std::vector<std::uint8_t> jpeg = GoodJpeg();
                     const std::size_t frame = FrameOffset(jpeg);
                     // Only the width becomes 0; the height stays as it was.
                     jpeg[frame + 7] = jpeg[frame + 8] = 0;
                     return jpeg;
                 },
                 "Empty JPEG image"}),
    [](const auto& test) { return std::string(test.param.Name); });

// Editors and cameras leave stray bytes between header segments and before
// the end marker; the blocks are whole.
TEST(StrayBytes, BetweenSegmentsAreTolerated)
{
    const std::vector<std::uint8_t> clean = GoodJpeg();
    // The arguments are the component, the first block row and the number of rows, so this takes
    // all 5 luma rows of the 40-pixel picture.
    const std::vector<std::int16_t> expected = TJpegBlocks::Read(clean.data(), clean.size()).Coefficients(0, 0, 5);
    // Right after the start marker, before the frame header, and before the two-byte end marker.
    for (const std::size_t at : {std::size_t(2), FrameOffset(clean), clean.size() - 2}) {
        std::vector<std::uint8_t> padded = clean;
        // None of the added bytes is 0xFF, so they cannot be taken for the start of a marker.
        padded.insert(padded.begin() + std::ptrdiff_t(at), {0x00, 0x12, 0x00});
        EXPECT_EQ(TJpegBlocks::Read(padded.data(), padded.size()).Coefficients(0, 0, 5), expected) << at;
    }
}

// A stream keeps only the rows about the last one asked for.
TEST(StreamedBlocks, AreTheWholeBlocksAndCannotBeAskedForAgain)
{
    // 160 rows make 20 luma block rows, 10 chroma block rows and 10 iMCU rows.
    const std::vector<std::uint8_t> jpeg = MakeJpeg(DetailedPicture(48, 160, 4), TJpegOptions{});
    const TJpegBlocks whole = TJpegBlocks::Read(jpeg.data(), jpeg.size());
    const TJpegBlocks streamed = TJpegBlocks::Stream(jpeg.data(), jpeg.size());
    // Luma block rows 0-7 are iMCU rows 0-3, chroma rows 3-6 iMCU rows 3-6.
    EXPECT_EQ(streamed.Coefficients(0, 0, 8), whole.Coefficients(0, 0, 8));
    // This goes back to iMCU row 3, which the luma request before it also used, so the stream must
    // still hold that row after moving on.
    EXPECT_EQ(streamed.Coefficients(1, 3, 4), whole.Coefficients(1, 3, 4));
    // Luma rows 14 to 19 are the last ones and lie in iMCU rows 7 to 9. Reading them moves the
    // stream far past the beginning, which is why the next request has to throw.
    EXPECT_EQ(streamed.Coefficients(0, 14, 6), whole.Coefficients(0, 14, 6));
    EXPECT_THROW(streamed.Coefficients(0, 0, 2), EJpegError);
}

TEST(CodedRows, StopBeforeTheEndIsAnError)
{
    const std::vector<std::uint8_t> jpeg = GoodJpeg();
    const TJpegBlocks blocks = TJpegBlocks::Stream(jpeg.data(), jpeg.size());
    // Set before coding starts, so the outcome does not depend on timing or on a second thread.
    // Stopping must throw, so that a caller cannot mistake partial rows for finished ones.
    const std::atomic<bool> stop{true};
    EXPECT_THROW(jpeg::TCodedRows::Code(blocks, &stop), EJpegError);
}

TEST(Unkeepable, CmykHasAReasonAndIsNotWritten)
{
    TJpegOptions options;
    options.Space = JCS_CMYK;
    options.LumaH = options.LumaV = 1;
    const std::vector<std::uint8_t> jpeg = MakeJpeg(DetailedPicture(24, 24, 1), options);
    // Reading succeeds; it is keeping the blocks that is impossible. CannotKeepBlocks gives the
    // reason, and both ways of writing must refuse as well.
    const TJpegBlocks blocks = TJpegBlocks::Read(jpeg.data(), jpeg.size());
    EXPECT_EQ(blocks.CannotKeepBlocks(), "CMYK colour");
    // 24 photo rows with 6 rows of bar below them, starting at row 0: the placement itself is
    // good, so the colour space is the cause of the refusal.
    const TPicture picture = DetailedPicture(24, 30, 1);
    EXPECT_THROW(jpeg::WriteWithKeptBlocks(blocks, 0, 24, picture.Rows(), 0), EJpegError);
    EXPECT_THROW(jpeg::CropRows(blocks, 0, 24), EJpegError);
}

// A table step of 0 decodes (every coefficient there reads as 0) but would
// make the bar's encoder divide by zero.
TEST(Unkeepable, ZeroQuantizationStepHasAReasonAndIsNotWritten)
{
    std::vector<std::uint8_t> jpeg = GoodJpeg();
    // The same walk as in ScanOffset, stopping at the first quantization table.
    std::size_t at = 2;
    while (jpeg[at + 1] != 0xDB)
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    jpeg[at + 4 + 63] = 0; // the last step of the first table, 8-bit precision
    const TJpegBlocks blocks = TJpegBlocks::Read(jpeg.data(), jpeg.size());
    EXPECT_EQ(blocks.CannotKeepBlocks(), "a quantization table with a step of 0");
    // 16 rows of bar above 40 rows of photo, which is a whole iMCU row, so the placement gives no
    // reason to refuse.
    const TPicture picture = DetailedPicture(40, 56, 1);
    EXPECT_THROW(jpeg::WriteWithKeptBlocks(blocks, 0, 40, picture.Rows(), 16), EJpegError);
}

// PhotoTop and PhotoRows choose rows of the JPEG, PhotoTopInOutput says where they land in the
// output picture, and Pixels tells whether that picture can supply its rows.
struct TPlacement
{
    const char* Name;
    int PhotoTop;
    int PhotoRows;
    int OutputWidth;
    int OutputHeight;
    int PhotoTopInOutput;
    bool Pixels;
};

std::ostream& operator<<(std::ostream& out, const TPlacement& c)
{
    return out << c.Name;
}

class Misplaced : public ::testing::TestWithParam<TPlacement>
{
};

TEST_P(Misplaced, IsRefusedBeforeAnythingIsWritten)
{
    const TPlacement& c = GetParam();
    const std::vector<std::uint8_t> jpeg = GoodJpeg(); // 40 x 40, iMCU rows of 16
    const TJpegBlocks blocks = TJpegBlocks::Read(jpeg.data(), jpeg.size());
    const TPicture picture = DetailedPicture(c.OutputWidth, c.OutputHeight, 1);
    jpeg::TPixelRows rows = picture.Rows();
    if (!c.Pixels)
        rows.Row = [](int) -> const std::uint8_t* { return nullptr; };
    EXPECT_THROW(jpeg::WriteWithKeptBlocks(blocks, c.PhotoTop, c.PhotoRows, rows, c.PhotoTopInOutput), EJpegError);
}

// Each case breaks one rule. Tops of 8 and 10 are not multiples of 16; 16 + 32 = 48 goes past the
// photo's 40 rows; 16 + 40 = 56 goes past the output's 50. In the last case the placement is good,
// but the 10 rows under the photo have no pixels.
INSTANTIATE_TEST_SUITE_P(
    Table, Misplaced,
    ::testing::Values(TPlacement{"narrower_picture", 0, 40, 39, 50, 0, true},
                      TPlacement{"photo_top_mid_block_row", 8, 32, 40, 50, 0, true},
                      TPlacement{"output_top_mid_block_row", 0, 40, 40, 50, 10, true},
                      TPlacement{"rows_beyond_the_photo", 16, 32, 40, 50, 0, true},
                      TPlacement{"rows_beyond_the_picture", 0, 40, 40, 50, 16, true},
                      TPlacement{"no_rows", 0, 0, 40, 50, 0, true},
                      TPlacement{"bar_without_pixels", 0, 40, 40, 50, 0, false}),
    [](const auto& test) { return std::string(test.param.Name); });

// Every third-party JPEG either is refused with EJpegError or keeps its
// blocks through a bar and back.
TEST(Corpus, EveryJpegIsRefusedOrRoundTrips)
{
    const std::filesystem::path folder(QM_CORPUS_DIR);
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no corpus";
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".jpg")
            continue;
        const std::vector<std::uint8_t> source = ReadFile(entry.path());
        // Held by pointer so that it can be made inside the try and used after it. Only the
        // reading is in the try: an EJpegError from the later writing or cropping must fail the
        // test, not skip the file.
        std::unique_ptr<TJpegBlocks> blocks;
        try {
            blocks = std::make_unique<TJpegBlocks>(TJpegBlocks::Read(source.data(), source.size()));
        } catch (const EJpegError&) {
            continue;
        }
        if (!blocks->CannotKeepBlocks().empty())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const TPicture photo = DecodeJpeg(source);
        // A fifth of the photo's height, at least one row, fitted to the iMCU height, because a
        // photo that begins inside a block row is refused.
        const int barRows = jpeg::AlignedBarRows(std::max(1, photo.Height / 5), blocks->IMcuHeight());
        const TPicture composed = Stacked(BarPicture(photo.Width, barRows), photo);
        const std::vector<std::uint8_t> saved =
            jpeg::WriteWithKeptBlocks(*blocks, 0, photo.Height, composed.Rows(), barRows);
        // Takes the photo back out from under the bar, starting at the row where it was placed.
        const std::vector<std::uint8_t> restored =
            jpeg::CropRows(TJpegBlocks::Read(saved.data(), saved.size()), barRows, photo.Height);
        // Exact equality can be asked for because the photo's blocks are carried over and not
        // encoded again.
        EXPECT_EQ(DecodeJpeg(restored).Bgrx, photo.Bgrx);
        ++kept;
    }
    // Without this the test would pass on a corpus in which every file was skipped.
    EXPECT_GT(kept, 0);
}

} // namespace
} // namespace qm::test
