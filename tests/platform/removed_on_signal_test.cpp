#include "platform/RemovedOnSignal.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

// Runs the steps in a child process, so that each begins with the signal
// dispositions a program starts with (this process registers nothing), and
// answers its wait status.
int InChild(const std::function<void()>& steps)
{
    const pid_t child = ::fork();
    if (child == 0) {
        steps();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

class RemovedOnSignalTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        FFolder = test::MakeScratchFolder("qm-signal");
        FFile = FFolder / ".picture.jpg.qm-abcdef";
        std::ofstream(FFile) << "half a picture";
    }
    void TearDown() override { fs::remove_all(FFolder); }

    fs::path FFolder;
    fs::path FFile;
};

TEST_P(RemovedOnSignalTest, TheSignalRemovesTheFileAndStillEndsTheProgram)
{
    const std::string file = FFile.string();
    const int status = InChild([&] {
        TRemovedOnSignal registered(file);
        ::raise(GetParam());
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program went on after the signal";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_FALSE(fs::exists(FFile));
}

TEST_P(RemovedOnSignalTest, AFileNoLongerRegisteredStays)
{
    const std::string file = FFile.string();
    const int status = InChild([&] {
        { TRemovedOnSignal registered(file); }
        ::raise(GetParam());
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(FFile));
}

// A program started with the signal ignored (nohup, a background job) keeps
// it ignored: the save goes on and its file stays until it is done with.
TEST_P(RemovedOnSignalTest, AnIgnoredSignalStaysIgnored)
{
    const std::string file = FFile.string();
    const int status = InChild([&] {
        std::signal(GetParam(), SIG_IGN);
        TRemovedOnSignal registered(file);
        ::raise(GetParam());
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(fs::exists(FFile));
}

INSTANTIATE_TEST_SUITE_P(Signals, RemovedOnSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& testCase) { return testCase.param == SIGINT ? "SIGINT" : "SIGTERM"; });

} // namespace
} // namespace qm
