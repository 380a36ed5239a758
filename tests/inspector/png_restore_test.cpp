// quillmark-meta on PNG files the batch captioned: the record and packet
// read from the XMP chunk, and restore giving back the photo's pixels, its
// own chunks and a packet without the record; what cannot be restored is
// refused with nothing written.

#include "inspector_run.h"

#include "../metadata/container_fixtures.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

// With 30 rows the whole-row bar ratios used below come out even: 0.2 gives 6 rows, 0.3 gives 9
// and 0.5 gives 15, while 0.25 gives 7.5. WritePhoto's colour steps also rely on these sizes to
// stay within a byte.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// The batch beside this test program's build folder.
std::string BatchPath()
{
    // The first parent_path drops the program's name and the second its folder, so /b/tests/prog
    // leads to /b/app/quillmark. The link is read rather than the working directory, so the test
    // may be started from anywhere.
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "quillmark").string();
}

// Four bytes a pixel, rows from the top down without padding. A width and height of 0 mean that
// the file could not be decoded.
struct TPixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgba;
};

// Decoded by libpng's simplified reader, which the restore does not use.
TPixels Decode(const fs::path& path)
{
    // libpng requires the structure to be zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    TPixels pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    // The format must be set between the two read calls, because PNG_IMAGE_SIZE and the conversion
    // depend on it. A file without alpha gets 255 there, so photos with and without alpha compare
    // in one layout.
    image.format = PNG_FORMAT_RGBA;
    pixels.Rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. On failure a fresh TPixels is returned, since
    // the buffer in pixels already has its full size.
    if (!png_image_finish_read(&image, nullptr, pixels.Rgba.data(), 0, nullptr))
        return TPixels{};
    pixels.Width = int(image.width);
    pixels.Height = int(image.height);
    return pixels;
}

// Each row one colour, changing from row to row, so that a cut one row off
// shows; columns differ so that a turned or mirrored photo shows too.
void WritePhoto(const fs::path& path, bool alpha)
{
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> rows(std::size_t(kWidth * kHeight * channels));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = rows.data() + (y * kWidth + x) * channels;
            // No value wraps around: red ends at 29 x 8 = 232, green at 39 x 6 = 234, and blue
            // falls from 200 to 55.
            p[0] = std::uint8_t(y * 8);
            p[1] = std::uint8_t(x * 6);
            p[2] = std::uint8_t(200 - y * 5);
            if (alpha)
                p[3] = 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // ASSERT_TRUE needs a function returning void and leaves only this helper; the calling test
    // goes on with the failure recorded.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rows.data(), 0, nullptr));
}

// Sorted, because a directory is listed in no fixed order and two listings are compared with each
// other. Subfolders appear by name, but their contents do not.
std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class PngRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs; folder_ is then
        // empty and remove_all finds nothing to remove.
        if (!fs::exists(InspectorPath()) || !fs::exists(BatchPath()))
            GTEST_SKIP() << "quillmark-meta or quillmark is not built";
        folder_ = test::MakeScratchFolder("qm-png-restore");
        // The batch writes under the original's file name, so its output needs a folder of its own
        // to leave the original in place for comparison.
        fs::create_directories(folder_ / "captioned");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path Original(bool alpha)
    {
        const fs::path path = folder_ / "photo.png";
        WritePhoto(path, alpha);
        return path;
    }

    // Captioned by the batch, as a user does.
    fs::path Captioned(const fs::path& original, const std::string& position, const std::string& ratio)
    {
        // The offscreen platform lets Qt run without a display. The caption stands in single
        // quotes so that the shell does not take the ampersand as an operator; position and ratio
        // go in unquoted and must be plain words.
        const auto run = RunCommand("QT_QPA_PLATFORM=offscreen " + Quote(BatchPath()) +
                                    " caption --text 'Pier & quay' --position " + position + " --bar-ratio " + ratio +
                                    " --output " + Quote((folder_ / "captioned").string()) + " " +
                                    Quote(original.string()));
        // An EXPECT, as ASSERT cannot be used in a function that returns a value. The path is
        // returned even when the batch failed.
        EXPECT_EQ(run.ExitCode, 0);
        return folder_ / "captioned" / original.filename();
    }

    // Runs one inspector command with standard error joined to Out, so tests can look for messages
    // and results in the same text.
    static TRunResult Meta(const std::string& command, const std::vector<fs::path>& files)
    {
        std::string line = Quote(InspectorPath()) + " " + command;
        for (const auto& file : files)
            line += " " + Quote(file.string());
        return RunCommand("(" + line + " 2>&1)");
    }

    fs::path folder_;
};

// Name becomes part of the test's name, so it may hold only letters, digits and underscores. Ratio
// is text because it goes onto the command line as it stands.
struct TBarCase {
    const char* Name;
    const char* Position;
    const char* Ratio;
    bool Alpha;
};

class RestoredPng : public PngRestore, public ::testing::WithParamInterface<TBarCase> {};

TEST_P(RestoredPng, HasThePhotosPixelsAndChunksWithoutTheRecord)
{
    const TBarCase& c = GetParam();
    const fs::path original = Original(c.Alpha);
    const fs::path captioned = Captioned(original, c.Position, c.Ratio);
    // Proves that a bar was added, and also stops the test if the captioned file could not be
    // decoded, as its height would then be 0.
    ASSERT_GT(Decode(captioned).Height, kHeight);
    // The comment and resolution are added after captioning, so the original does not have them:
    // the restored file can only get them from the captioned one.
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -PNG:Comment=kept -XResolution=300 -YResolution=300 " +
                         Quote(captioned.string()))
                  .ExitCode,
              0);
    const std::string record = Meta("record", {captioned}).Out;
    EXPECT_NE(record.find("\"caption\": \"Pier & quay\""), std::string::npos) << record;
    // The packet keeps the photo's height, here kHeight, beside the caption.
    EXPECT_NE(Meta("xmp", {captioned}).Out.find("originalheight=30"), std::string::npos);

    const fs::path out = folder_ / "restored.png";
    const auto run = Meta("restore", {captioned, out});
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    const TPixels restored = Decode(out);
    const TPixels photo = Decode(original);
    ASSERT_EQ(restored.Width, kWidth);
    ASSERT_EQ(restored.Height, kHeight);
    const std::size_t stride = std::size_t(kWidth) * 4;
    // Compared row by row so that a failure names the first row that differs. The size checks
    // above keep the restored iterators within the buffer.
    for (int y = 0; y < kHeight; ++y)
        ASSERT_TRUE(std::equal(restored.Rgba.begin() + y * stride, restored.Rgba.begin() + (y + 1) * stride,
                               photo.Rgba.begin() + y * stride))
            << "row " << y;

    EXPECT_EQ(Meta("record", {out}).Out, "{}\n");
    // With -s three times exiftool prints bare values, one to a line, in the order asked for.
    const std::string tags = RunCommand("exiftool -s -s -s -Comment -XResolution " + Quote(out.string())).Out;
    EXPECT_EQ(tags, "kept\n300\n") << tags;
}

// Both bar positions are run with and without an alpha channel, each with a bar of whole rows, so
// the pixels must come back exactly.
INSTANTIATE_TEST_SUITE_P(Bars, RestoredPng,
                         ::testing::Values(TBarCase{"below_rgb", "below", "0.2", false},
                                           TBarCase{"above_rgb", "above", "0.2", false},
                                           TBarCase{"above_rgba", "above", "0.3", true},
                                           TBarCase{"below_rgba", "below", "0.5", true}),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(PngRestore, PhotoThatBeginsInsideARowIsBlendedAsTheOpenCutsIt)
{
    // 30 x 0.25 = 7.5 rows of bar.
    const fs::path captioned = Captioned(Original(false), "above", "0.25");
    ASSERT_EQ(Decode(captioned).Height, 38); // 30 + 7.5, halves to even
    const fs::path out = folder_ / "restored.png";
    const auto run = Meta("restore", {captioned, out});
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    const TPixels restored = Decode(out);
    const TPixels composed = Decode(captioned);
    ASSERT_EQ(restored.Height, kHeight);
    // Row y is composed rows 7 + y and 8 + y half and half.
    const std::size_t stride = std::size_t(kWidth) * 4;
    // The captioned picture has 38 rows, so y runs from 0 to 29 and every restored row is checked.
    for (int y = 0; y + 8 < composed.Height; ++y)
        for (std::size_t i = 0; i < stride; ++i) {
            // Adding 1 rounds halves up: 100 and 103 give 204 / 2 = 102. The tolerance of 1 allows
            // for a blend that rounds another way.
            const int expected = (composed.Rgba[(7 + y) * stride + i] + composed.Rgba[(8 + y) * stride + i] + 1) / 2;
            ASSERT_NEAR(restored.Rgba[y * stride + i], expected, 1) << "row " << y << " byte " << i;
        }
}

TEST_F(PngRestore, FileThatCannotBeRestoredIsRefusedAndNothingIsWritten)
{
    const fs::path original = Original(false);
    const fs::path captioned = Captioned(original, "below", "0.2");
    Bytes cut = ReadFile(captioned);
    // Half the file keeps the beginning of the PNG but loses its end.
    cut.resize(cut.size() / 2);
    const fs::path truncated = folder_ / "truncated.png";
    WriteFile(truncated, cut);
    const struct {
        fs::path File;
        const char* Message;
    } cases[] = {{original, "carries no Quillmark caption"}, {truncated, "of the PNG claims"}};
    for (const auto& c : cases) {
        // Listed anew for each case, after truncated.png was made, so that restored.png or a
        // leftover temporary file would show as a difference.
        const std::vector<fs::path> before = FilesIn(folder_);
        const auto run = Meta("restore", {c.File, folder_ / "restored.png"});
        EXPECT_EQ(run.ExitCode, 1) << c.File;
        EXPECT_NE(run.Out.find(c.Message), std::string::npos) << run.Out;
        EXPECT_EQ(FilesIn(folder_), before) << c.File;
    }
    // Whatever record can say about the cut file, its output must name that file.
    EXPECT_NE(Meta("record", {truncated}).Out.find("truncated.png"), std::string::npos);
}

} // namespace
} // namespace qm
