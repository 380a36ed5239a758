#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = qm::test::MakeScratchFolder("qm-atomic");
        FTarget = FFolder / "picture.jpg";
        WriteAll(FTarget, FOriginal);
        fs::permissions(FTarget, fs::perms(0640));
    }
    void TearDown() override
    {
        fs::permissions(FFolder, fs::perms::owner_all);
        fs::remove_all(FFolder);
    }
    std::size_t EntriesInFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }

    const std::string FOriginal = std::string("original bytes\0with a zero", 26);
    fs::path FFolder;
    fs::path FTarget;
};

TEST_F(AtomicFileTest, CommitReplacesBytesAndKeepsPermissions)
{
    const std::string replacement(300000, 'x');
    {
        TAtomicFile file(FTarget.string());
        EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), FFolder);
        file.Stream().WriteBuffer(replacement.data(), replacement.size());
        EXPECT_EQ(ReadAll(FTarget), FOriginal) << "the original must stay until the commit";
        file.Commit();
    }
    EXPECT_EQ(ReadAll(FTarget), replacement);
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFileTest, DestroyedWithoutCommitLeavesNothingBehind)
{
    {
        TAtomicFile file(FTarget.string());
        file.Stream().WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadAll(FTarget), FOriginal);
    EXPECT_EQ(EntriesInFolder(), 1u);
}

struct FaultCase {
    const char* Name;
    TAtomicFileFaults Faults;
};

class AtomicFileFaultTest : public AtomicFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AtomicFileFaultTest, OriginalKeepsItsBytesAndNoTemporaryFileRemains)
{
    const TScopedAtomicFileFaults faults(GetParam().Faults);
    const std::string replacement(5000, 'y');
    EXPECT_THROW(
        {
            TAtomicFile file(FTarget.string());
            file.Stream().WriteBuffer(replacement.data(), replacement.size());
            file.Commit();
        },
        Exception);
    EXPECT_EQ(ReadAll(FTarget), FOriginal);
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(EntriesInFolder(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, AtomicFileFaultTest,
    ::testing::Values(FaultCase{"CreateFails", {std::nullopt, true, false, false}},
                      FaultCase{"DiskFullAtOnce", {0, false, false, false}},
                      FaultCase{"DiskFullMidway", {4096, false, false, false}},
                      FaultCase{"SyncFails", {std::nullopt, false, true, false}},
                      FaultCase{"RenameFails", {std::nullopt, false, false, true}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(AtomicFileTest, ReadOnlyFolderRefusesBeforeAnythingIsWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    fs::permissions(FFolder, fs::perms(0555));
    EXPECT_THROW(TAtomicFile file(FTarget.string()), EFileError);
    fs::permissions(FFolder, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(FTarget), FOriginal);
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFileTest, SymbolicLinkStaysAndItsFileGetsTheBytes)
{
    const fs::path link = FFolder / "link.jpg";
    fs::create_symlink(FTarget, link);
    TAtomicFile file(link.string());
    file.Stream().WriteBuffer("new", 3);
    file.Commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(FTarget), "new");
}

} // namespace
} // namespace qm
