// quillmark-meta write-xmp on disks that fail it for real and with another
// program changing the picture while it is being rewritten: the command
// fails with the reason on standard error, the picture is left as it was (or
// as the other program made it), and no temporary file remains.

#include "inspector_run.h"
#include "open_watch.h"

#include "../metadata/container_fixtures.h"
#include "../platform/scratch_mount.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

// A picture whose rewrite needs as much room again as it takes.
const Bytes kPicture = Jpeg({App0(), XMPSegment(Packet("before"))}, 40000);

struct DiskCase {
    const char* Name;
    // Makes the disk at folder fail, with folder/picture.jpg in place when
    // PlaceFirst; false when this process may not.
    std::function<bool(const fs::path& folder)> Arrange;
    bool PlaceFirst;
    const char* Reason;
    std::vector<std::string> Mounts; // under the folder, undone in reverse order
};

const DiskCase kDisks[] = {
    {"FullDisk", [](const fs::path& folder) { return test::MountSmallDisk(folder, 64 * 1024); }, false,
     "No space left on device", {""}},
    {"ReadOnlyFolder", [](const fs::path& folder) { return test::MakeReadOnly(folder); }, true,
     "Read-only file system", {""}},
    {"RenameRefused",
     [](const fs::path& folder) {
         fs::copy_file(folder / "picture.jpg", folder.parent_path() / "shown.jpg");
         return test::MountFileOver(folder.parent_path() / "shown.jpg", folder / "picture.jpg");
     },
     true, "Device or resource busy", {"picture.jpg"}},
};

class MetaDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(InspectorPath()))
            GTEST_SKIP() << "quillmark-meta is not built";
        FFolder = qm::test::MakeScratchFolder("qm-meta-disk");
        fs::create_directories(FFolder / "disk");
        FDisk = FFolder / "disk";
        WriteFile(FFolder / "packet.xmp", ToBytes(Packet("after")));
    }
    void TearDown() override
    {
        for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it)
            test::Unmount(*it);
        fs::remove_all(FFolder);
    }

    static TRunResult WriteXmp(const fs::path& picture, const fs::path& packet)
    {
        // Standard error into the captured output.
        return RunCommand("(" + Quote(InspectorPath()) + " write-xmp " + Quote(picture.string()) + " " +
                          Quote(packet.string()) + " 2>&1)");
    }
    std::set<std::string> NamesOnDisk() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(FDisk))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path FFolder;
    fs::path FDisk;
    std::vector<fs::path> FMounts;
};

class WriteXmpOnAFailingDisk : public MetaDiskTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(WriteXmpOnAFailingDisk, FailsWithTheReasonAndLeavesThePicture)
{
    const DiskCase& c = GetParam();
    const fs::path picture = FDisk / "picture.jpg";
    if (c.PlaceFirst)
        WriteFile(picture, kPicture);
    if (!c.Arrange(FDisk))
        GTEST_SKIP() << "this process may not mount a file system";
    for (const std::string& mount : c.Mounts)
        FMounts.push_back(FDisk / mount);
    if (!c.PlaceFirst)
        WriteFile(picture, kPicture);

    const TRunResult result = WriteXmp(picture, FFolder / "packet.xmp");
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out.rfind("quillmark-meta: ", 0), 0u) << result.Out;
    EXPECT_NE(result.Out.find(c.Reason), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("\"" + picture.string() + "\""), std::string::npos) << "names the picture: " << result.Out;
    EXPECT_EQ(ReadFile(picture), kPicture);
    EXPECT_EQ(NamesOnDisk(), std::set<std::string>{"picture.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Disks, WriteXmpOnAFailingDisk, ::testing::ValuesIn(kDisks),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

struct ChangeCase {
    const char* Name;
    void (*Change)(const fs::path& picture); // run while the new picture is being written
    const char* Reason;
    std::optional<Bytes> Left; // the picture afterwards; nothing: gone
};

const Bytes kTheirs = ToBytes("their picture");

const ChangeCase kChanges[] = {
    {"PictureRemoved", [](const fs::path& picture) { fs::remove(picture); }, "removed during the save",
     std::nullopt},
    {"PictureReplaced",
     [](const fs::path& picture) { fs::rename(picture.parent_path() / "theirs.jpg", picture); },
     "another program changed it", kTheirs},
};

class WriteXmpWhileChanged : public MetaDiskTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(WriteXmpWhileChanged, LeavesTheOtherProgramsChangeAlone)
{
    // A disk of its own, so that only the command's opens are watched.
    if (!test::MountSmallDisk(FDisk, 1 << 20))
        GTEST_SKIP() << "this process may not mount a file system";
    FMounts.push_back(FDisk);
    const fs::path picture = FDisk / "picture.jpg";
    WriteFile(picture, kPicture);
    WriteFile(FDisk / "theirs.jpg", kTheirs);

    TRunResult result;
    bool acted = false;
    {
        // The command opens its temporary file once it has taken note of
        // the picture it replaces.
        TOpenWatch watch(FDisk, ".qm-", [&] { GetParam().Change(picture); });
        if (!watch.Available())
            GTEST_SKIP() << "this process may not watch files being opened";
        result = WriteXmp(picture, FFolder / "packet.xmp");
        acted = watch.Acted();
    }
    ASSERT_TRUE(acted) << "no temporary file was opened: " << result.Out;
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Out.find(GetParam().Reason), std::string::npos) << result.Out;
    fs::remove(FDisk / "theirs.jpg");
    if (GetParam().Left) {
        EXPECT_EQ(ReadFile(picture), *GetParam().Left);
        EXPECT_EQ(NamesOnDisk(), std::set<std::string>{"picture.jpg"});
    } else {
        EXPECT_TRUE(NamesOnDisk().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, WriteXmpWhileChanged, ::testing::ValuesIn(kChanges),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

} // namespace
} // namespace qm
