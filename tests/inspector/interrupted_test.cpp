// quillmark-meta write-xmp interrupted in the middle of writing a large
// picture: the picture keeps its bytes and no hidden temporary file stays.

#include "inspector_run.h"

#include "../metadata/container_fixtures.h"

#include "common/Interrupted.h"
#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

class InterruptedWriteXmp : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!fs::exists(InspectorPath()))
            GTEST_SKIP() << "quillmark-meta is not built";
        FFolder = qm::test::MakeScratchFolder("qm-meta-interrupted");
    }
    void TearDown() override { fs::remove_all(FFolder); }

    fs::path FFolder;
};

TEST_P(InterruptedWriteXmp, LeavesNoTemporaryFile)
{
    // Large enough that copying it takes far longer than a signal.
    const Bytes picture = Jpeg({App0(), XMPSegment(Packet("before"))}, 64 << 20);
    WriteFile(FFolder / "picture.jpg", picture);
    WriteFile(FFolder / "packet.xmp", ToBytes(Packet("after")));

    const test::TInterrupted run = test::RunAndInterrupt(
        {InspectorPath(), "write-xmp", (FFolder / "picture.jpg").string(), (FFolder / "packet.xmp").string()},
        FFolder, ".qm-", GetParam());

    ASSERT_TRUE(run.Seen) << "no temporary file was made";
    EXPECT_TRUE(run.Signalled) << "wait status " << run.Status;
    EXPECT_EQ(test::NamesHolding(FFolder, ".qm-"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(FFolder / "picture.jpg"), picture);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWriteXmp, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& testCase) { return testCase.param == SIGINT ? "SIGINT" : "SIGTERM"; });

} // namespace
} // namespace qm
