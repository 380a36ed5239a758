// "quillmark caption --in-place" interrupted while it replaces a large
// photo: the photo keeps its bytes and no hidden temporary file stays.

#include "common/Interrupted.h"
#include "common/ScratchFolder.h"
#include "batch/support/Photos.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;

// Noise compresses badly, so the photo's blocks take long to write out.
QImage Noise(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        // A Format_RGB32 pixel is one 32-bit word, 0xffRRGGBB, so a row can be filled as quint32
        // with the top byte kept at 0xFF.
        auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return picture;
}

class InterruptedCaption : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { FFolder = test::MakeScratchFolder("qm-batch-interrupted"); }
    // Runs after a failed ASSERT too, so the folder goes either way.
    void TearDown() override { fs::remove_all(FFolder); }

    fs::path FFolder;
};

TEST_P(InterruptedCaption, LeavesNoTemporaryFile)
{
    const QString photo = QString::fromStdString((FFolder / "photo.jpg").string());
    const QByteArray original = test::Jpeg(Noise(4000, 3000));
    test::WriteBytes(photo, original);

    const test::TInterrupted run = test::RunAndInterrupt(
        {QM_PROGRAM, "caption", "--text", "Interrupted", "--in-place", photo.toStdString()}, FFolder, ".qm-",
        GetParam());

    // Stops the test here, since without a temporary file the checks below would pass with nothing
    // interrupted.
    ASSERT_TRUE(run.Seen) << "no temporary file was made";
    EXPECT_TRUE(run.Signalled) << "wait status " << run.Status;
    EXPECT_EQ(test::NamesHolding(FFolder, ".qm-"), std::vector<std::string>{});
    // Compares whole contents, so a half-written or already captioned photo fails.
    EXPECT_EQ(test::ReadBytes(photo), original);
}

// The parameter is the signal number; the lambda names the cases, as in
// Signals/InterruptedCaption.LeavesNoTemporaryFile/SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedCaption, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& testCase) { return testCase.param == SIGINT ? "SIGINT" : "SIGTERM"; });

} // namespace
} // namespace qm
