// quillmark-meta given what is not a regular file, or a file whose name
// begins with a dash.

#include "inspector_run.h"

#include "../metadata/container_fixtures.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

// Sets up a photo, a packet and a named pipe side by side, so that the pipe can take the place of
// either file in a command.
class SpecialFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(InspectorPath()))
            GTEST_SKIP() << "quillmark-meta is not built";
        FFolder = qm::test::MakeScratchFolder("qm-meta-special");
        WriteFile(FFolder / "photo.jpg", Jpeg({App0(), XMPSegment(Packet("photo"))}));
        WriteFile(FFolder / "packet.xmp", ToBytes(Packet("new")));
        // Opening a pipe to read normally waits for a writer, and none comes here. A failed
        // assertion in SetUp keeps the test body from running.
        ASSERT_EQ(::mkfifo((FFolder / "pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // Run in the scratch folder with standard error caught; a command that
    // waits on a pipe is ended after a while, with exit code 124.
    TRunResult Meta(const std::vector<std::string>& args) const
    {
        // Changing into the folder lets tests pass bare names. This matters for names that begin
        // with a dash, which a full path would hide behind its leading slash.
        std::string line = "cd " + Quote(FFolder.string()) + " && timeout 20 " + Quote(InspectorPath());
        for (const auto& arg : args)
            line += " " + Quote(arg);
        return RunCommand("(" + line + " 2>&1)");
    }

    fs::path FFolder;
};

// Args is the whole command line after the program's name; the pipe's place in it decides which
// role it plays.
struct PipeCase {
    const char* Name;
    std::vector<std::string> Args;
};

class NamedPipeTest : public SpecialFilesTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(NamedPipeTest, IsRefusedAtOnceByName)
{
    // Taken before the run, since in one case photo.jpg is the file to be written and must survive
    // the refusal.
    const Bytes photo = ReadFile(FFolder / "photo.jpg");
    const TRunResult result = Meta(GetParam().Args);
    EXPECT_EQ(result.ExitCode, 1) << result.Out;
    // The exact text is compared, so the message must name the pipe even when another file on the
    // command line is good.
    EXPECT_EQ(result.Out, "quillmark-meta: Cannot open file \"pipe\": not a regular file\n");
    EXPECT_EQ(ReadFile(FFolder / "photo.jpg"), photo);
    // Replacing the path with a new file would turn the pipe into a regular file.
    EXPECT_EQ(fs::status(FFolder / "pipe").type(), fs::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(Commands, NamedPipeTest,
                         ::testing::Values(PipeCase{"Record", {"record", "pipe"}},
                                           PipeCase{"Xmp", {"xmp", "pipe"}},
                                           PipeCase{"Segments", {"segments", "pipe"}},
                                           PipeCase{"WriteXmpPacket", {"write-xmp", "photo.jpg", "pipe"}},
                                           PipeCase{"WriteXmpPicture", {"write-xmp", "pipe", "packet.xmp"}},
                                           PipeCase{"RestoreFrom", {"restore", "pipe", "out.jpg"}}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(SpecialFilesTest, DoubleDashLetsAFileNameBeginWithADash)
{
    fs::rename(FFolder / "photo.jpg", FFolder / "-photo.jpg");
    fs::rename(FFolder / "packet.xmp", FFolder / "--packet.xmp");
    // Both names come after the double dash, so even one that itself begins with two dashes is
    // taken as a file.
    EXPECT_EQ(Meta({"write-xmp", "--", "-photo.jpg", "--packet.xmp"}).ExitCode, 0);
    const TRunResult shown = Meta({"xmp", "--", "-photo.jpg"});
    EXPECT_EQ(shown.ExitCode, 0);
    // Compared exactly: the packet comes back followed by one space and no line break.
    EXPECT_EQ(shown.Out, Packet("new") + " ");
    EXPECT_EQ(Meta({"--", "record", "-photo.jpg"}).ExitCode, 0);
    // One file too many is a usage error with exit code 2, apart from the 1 given for files that
    // are refused.
    EXPECT_EQ(Meta({"record", "--", "-photo.jpg", "extra"}).ExitCode, 2);
}

} // namespace
} // namespace qm
