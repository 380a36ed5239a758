#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

#include "common/OrdinaryUser.h"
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

// What an ordinary user may not change is refused before anything is
// written: the file keeps its bytes and nothing is left beside it.
struct ProtectionCase {
    const char* Name;
    fs::perms FileMode;
    fs::perms FolderMode;
    const char* Message;
};

class AtomicFileProtectionTest : public AtomicFileTest, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(AtomicFileProtectionTest, RefusedBeforeAnythingIsWritten)
{
    const ProtectionCase& c = GetParam();
    fs::permissions(FTarget, c.FileMode);
    fs::permissions(FFolder, c.FolderMode);
    qm::test::GiveToOrdinaryUser(FTarget.string());
    qm::test::GiveToOrdinaryUser(FFolder.string());
    const std::string target = FTarget.string();
    const std::string expected = c.Message;
    const std::string problem = qm::test::RunAsOrdinaryUser([&]() -> std::string {
        try {
            TAtomicFile file(target);
            file.Stream().WriteBuffer("new", 3);
            file.Commit();
        } catch (const EFileError& e) {
            return std::string(e.what()).find(expected) != std::string::npos ? "" : std::string("wrong message: ") + e.what();
        }
        return "the file was replaced";
    });
    EXPECT_EQ(problem, "");
    fs::permissions(FFolder, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(FTarget), FOriginal);
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all, c.FileMode);
    EXPECT_EQ(EntriesInFolder(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Protection, AtomicFileProtectionTest,
    ::testing::Values(ProtectionCase{"ReadOnlyFileInOwnFolder", fs::perms(0444), fs::perms(0755), "the file is write-protected"},
                      ProtectionCase{"WritableFileInReadOnlyFolder", fs::perms(0644), fs::perms(0555),
                                     "its folder is write-protected"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

// A shared folder: the picture belongs to another user and is writable by a
// group the user is a member of. The replacement cannot keep the owner, but
// it keeps the group, and with it the others' access, and the mode.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsGroupAndMode)
{
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(FTarget.c_str(), 0, qm::test::kSharedGid), 0);
    fs::permissions(FTarget, fs::perms(0664));
    qm::test::GiveToOrdinaryUser(FFolder.string());
    struct stat before {};
    ASSERT_EQ(::stat(FTarget.c_str(), &before), 0);
    const std::string target = FTarget.string();
    EXPECT_EQ(qm::test::RunAsOrdinaryUser([&]() -> std::string {
                  TAtomicFile file(target);
                  file.Stream().WriteBuffer("new", 3);
                  file.Commit();
                  return "";
              }),
              "");
    struct stat after {};
    ASSERT_EQ(::stat(FTarget.c_str(), &after), 0);
    EXPECT_EQ(ReadAll(FTarget), "new");
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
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
