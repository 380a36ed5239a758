// Replacing a file when the disk or another program gets in the way: the
// original keeps its bytes (or whatever the other program made of it), the
// error says what happened, and no temporary file is left in the folder.

#include "scratch_mount.h"

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which is why the test for a removed target
// asks fs::exists instead.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary object and is closed at the end of this statement, so the text is
    // in the file before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Unlike a folder with a ready-made picture, this one starts empty: a test writes its target
// itself, or leaves it out where a missing target is the point.
class FailingDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = qm::test::MakeScratchFolder("qm-failing-disk");
        FTarget = FFolder / "picture.jpg";
    }
    // Mounts are taken down from last to first, since a later one may lie on top of or inside an
    // earlier one. A folder that is still a mount point cannot be removed.
    void TearDown() override
    {
        // Mounts first, so that the folder can go.
        for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it)
            test::Unmount(*it);
        fs::remove_all(FFolder);
    }

    // Returns the names themselves and not their number, so a failure shows what was left behind;
    // being a set, it does not depend on the order in which the folder is listed.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(FFolder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // To be called right after a mount has succeeded, so that TearDown undoes it even when a later
    // assertion ends the test early.
    void Mounted(const fs::path& path) { FMounts.push_back(path); }

    fs::path FFolder;
    fs::path FTarget;
    std::vector<fs::path> FMounts;
};

struct InterferenceCase {
    const char* Name;
    bool TargetExists;
    // A plain function pointer, so the lambdas in the table may capture nothing and get all they
    // need from the target's path.
    void (*Interfere)(const fs::path& target);
    const char* Message;
    const char* TargetAfter; // nothing: the target is gone
    std::set<std::string> NamesAfter;
};

// The cases differ in what gives the change away: no file under the name, another file under it,
// the same file with a new length ("original" grows to "original and more"), or a file where there
// was none. A check of the file's identity alone would miss the third.
const InterferenceCase kInterference[] = {
    {"Removed", true, [](const fs::path& target) { fs::remove(target); }, "removed during the save", nullptr, {}},
    {"ReplacedByAnotherFile", true,
     [](const fs::path& target) {
         // Written under another name and then renamed, so that a different file takes over the
         // name instead of the old one getting new content.
         WriteText(target.parent_path() / "theirs", "their picture");
         fs::rename(target.parent_path() / "theirs", target);
     },
     "another program changed it", "their picture", {"picture.jpg"}},
    {"WrittenInPlace", true,
     [](const fs::path& target) { std::ofstream(target, std::ios::binary | std::ios::app) << " and more"; },
     "another program changed it", "original and more", {"picture.jpg"}},
    {"CreatedWhereThereWasNone", false, [](const fs::path& target) { WriteText(target, "their picture"); },
     "another program created it", "their picture", {"picture.jpg"}},
};

class TargetChangedDuringTheSave : public FailingDiskTest, public ::testing::WithParamInterface<InterferenceCase> {};

TEST_P(TargetChangedDuringTheSave, IsLeftAsTheOtherProgramMadeIt)
{
    const InterferenceCase& c = GetParam();
    if (c.TargetExists)
        WriteText(FTarget, "original");
    // Runs the interference while the save is under way, and has to be in place before the file
    // object is made.
    const TScopedAtomicFileHook hook(c.Interfere);
    try {
        TAtomicFile file(FTarget.string());
        file.Stream().WriteBuffer("new content", 11);
        file.Commit();
        FAIL() << "the save went over the other program's change";
    } catch (const EFileError& error) {
        EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
    }
    if (c.TargetAfter)
        EXPECT_EQ(ReadText(FTarget), c.TargetAfter);
    else
        EXPECT_FALSE(fs::exists(FTarget));
    EXPECT_EQ(Names(), c.NamesAfter);
}

INSTANTIATE_TEST_SUITE_P(Interference, TargetChangedDuringTheSave, ::testing::ValuesIn(kInterference),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// The counterpart to the cases above: a hook that only notes the path does not stop the save, so
// their refusals come from the change to the target and not from the hook.
TEST_F(FailingDiskTest, UntouchedTargetIsReplacedWithTheHookInPlace)
{
    WriteText(FTarget, "original");
    std::string seen;
    // The lambda writes to seen by reference, so seen is declared first and outlives the hook.
    const TScopedAtomicFileHook hook([&](const std::string& target) { seen = target; });
    TAtomicFile file(FTarget.string());
    file.Stream().WriteBuffer("new content", 11);
    file.Commit();
    EXPECT_EQ(seen, fs::canonical(FTarget).string());
    EXPECT_EQ(ReadText(FTarget), "new content");
    EXPECT_EQ(Names(), std::set<std::string>{"picture.jpg"});
}

TEST_F(FailingDiskTest, FullDiskFailsTheWriteAndTheOriginalStays)
{
    const fs::path disk = FFolder / "disk";
    if (!test::MountSmallDisk(disk, 64 * 1024))
        GTEST_SKIP() << "this process may not mount a file system";
    Mounted(disk);
    const fs::path target = disk / "picture.jpg";
    // The sizes are chosen against the disk's 65536 bytes: the original's 20000 fit, but another
    // 100000 beside them do not.
    const std::string original(20000, 'o');
    WriteText(target, original);
    {
        TAtomicFile file(target.string());
        const std::string content(100000, 'n');
        // The error has to come from the write itself, with no Commit called. The end of the block
        // then destroys the file object, and one entry on the disk means its temporary file is
        // gone.
        EXPECT_THROW(file.Stream().WriteBuffer(content.data(), content.size()), EWriteError);
    }
    EXPECT_EQ(ReadText(target), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1);
}

TEST_F(FailingDiskTest, ReadOnlyFolderRefusesTheTemporaryFile)
{
    // Has to come before the folder is made read-only, as nothing can be written there afterwards.
    WriteText(FTarget, "original");
    if (!test::MakeReadOnly(FFolder))
        GTEST_SKIP() << "this process may not mount a file system";
    Mounted(FFolder);
    try {
        TAtomicFile file(FTarget.string());
        FAIL() << "a file was made in a read-only folder";
    } catch (const EFileError& error) {
        EXPECT_NE(std::string(error.what()).find("Read-only file system"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadText(FTarget), "original");
    EXPECT_EQ(Names(), std::set<std::string>{"picture.jpg"});
}

TEST_F(FailingDiskTest, RenameThatTheSystemRefusesLeavesTheOriginal)
{
    WriteText(FTarget, "original");
    // Holds the same text as the target, because once it is mounted over picture.jpg, reading the
    // target gives the content of this file.
    WriteText(FFolder / "shown", "original");
    if (!test::MountFileOver(FFolder / "shown", FTarget))
        GTEST_SKIP() << "this process may not mount a file system";
    Mounted(FTarget);
    {
        TAtomicFile file(FTarget.string());
        file.Stream().WriteBuffer("new content", 11);
        // Linux refuses to rename over a mount point, so creating and writing the temporary file
        // work and the failure comes at the last step.
        EXPECT_THROW(file.Commit(), EFileError);
    }
    EXPECT_EQ(ReadText(FTarget), "original");
    EXPECT_EQ(Names(), (std::set<std::string>{"picture.jpg", "shown"}));
}

} // namespace
} // namespace qm
