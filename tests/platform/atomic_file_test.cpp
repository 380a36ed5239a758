/*
 * Replaces files through TAtomicFile and looks at what is left in the folder afterwards. New bytes
 * go through Stream() into a temporary file beside the target, and Commit puts that file in the
 * target's place; an object destroyed without Commit leaves the target as it was. The fixture
 * makes one picture of mode 0640 in a scratch folder, and the tests compare its bytes, its mode
 * and the number of folder entries after success, injected faults and refusals. Later tests cover
 * group, links, extended attributes, ACLs and named pipes. Some run their save as an ordinary
 * user, since root is not held back by mode bits.
 */
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"

#include "common/OrdinaryUser.h"
#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing target shows up as a
// difference from the expected bytes and not as an error of its own.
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

// Each test gets a fresh folder with a single file in it, which makes the entry count a direct
// test for leftovers.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = qm::test::MakeScratchFolder("qm-atomic");
        FTarget = FFolder / "picture.jpg";
        WriteAll(FTarget, FOriginal);
        // Set explicitly so that the mode does not depend on the umask of the process that runs
        // the tests.
        fs::permissions(FTarget, fs::perms(0640));
    }
    void TearDown() override
    {
        // The protection cases take the write permission off the folder, and its entries could not
        // be removed by its owner without getting it back.
        fs::permissions(FFolder, fs::perms::owner_all);
        fs::remove_all(FFolder);
    }
    // Counts the target as well: 1 means the picture alone, 2 that a temporary file (or something
    // the test itself made) lies beside it.
    std::size_t EntriesInFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }

    // The length is passed because the constructor for C strings would stop at the zero byte: 14
    // characters, the zero and 11 more make 26. The zero shows up code that treats file content as
    // text.
    const std::string FOriginal = std::string("original bytes\0with a zero", 26);
    fs::path FFolder;
    fs::path FTarget;
};

TEST_F(AtomicFileTest, CommitReplacesBytesAndKeepsPermissions)
{
    const std::string replacement(300000, 'x');
    {
        TAtomicFile file(FTarget.string());
        // The temporary file has to lie in the target's own folder, as a rename cannot cross from
        // one file system to another.
        EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), FFolder);
        file.Stream().WriteBuffer(replacement.data(), replacement.size());
        EXPECT_EQ(ReadAll(FTarget), FOriginal) << "the original must stay until the commit";
        file.Commit();
    }
    EXPECT_EQ(ReadAll(FTarget), replacement);
    // The mask leaves the nine read, write and execute bits, so 0640 is compared without set-id or
    // sticky bits.
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(AtomicFileTest, DestroyedWithoutCommitLeavesNothingBehind)
{
    {
        TAtomicFile file(FTarget.string());
        // The block ends without a Commit, so the destructor has to remove the temporary file
        // before the checks below look at the folder.
        file.Stream().WriteBuffer("new", 3);
    }
    EXPECT_EQ(ReadAll(FTarget), FOriginal);
    EXPECT_EQ(EntriesInFolder(), 1u);
}

// One fault per case; Name becomes the last part of the test's name and so has to be made of
// letters and digits.
struct FaultCase {
    const char* Name;
    TAtomicFileFaults Faults;
};

class AtomicFileFaultTest : public AtomicFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AtomicFileFaultTest, OriginalKeepsItsBytesAndNoTemporaryFileRemains)
{
    // The faults stay in force for as long as this object lives, so it is created before the file
    // it is to disturb.
    const TScopedAtomicFileFaults faults(GetParam().Faults);
    const std::string replacement(5000, 'y');
    // Construction, writing and commit stand together in the statement because the faults strike
    // at different steps. Unwinding also destroys the file object, so its clean-up is over when
    // the folder is counted.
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

// The first member is the number of bytes the disk takes, or nullopt for no limit: 0 refuses the
// very first byte, 4096 gives out partway through the 5000 bytes of the test. The flags after it
// stand for creating, syncing and renaming, in that order.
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
    // The callback reports by its return value, an empty string for the expected refusal and
    // otherwise a description of what went wrong, and the caller's EXPECT_EQ turns that into a
    // test failure.
    const std::string problem = qm::test::RunAsOrdinaryUser([&]() -> std::string {
        try {
            TAtomicFile file(target);
            file.Stream().WriteBuffer("new", 3);
            file.Commit();
        } catch (const EFileError& e) {
            return std::string(e.what()).find(expected) != std::string::npos ? "" : std::string("wrong message: ") + e.what();
        }
        // Reached only when none of the three steps threw, which means the protected file was
        // overwritten.
        return "the file was replaced";
    });
    EXPECT_EQ(problem, "");
    fs::permissions(FFolder, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(FTarget), FOriginal);
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all, c.FileMode);
    EXPECT_EQ(EntriesInFolder(), 1u);
}

// Renaming over a file needs write permission on the folder, not on the file. In the first case
// the system itself would therefore let the 0444 file be replaced, and the refusal has to come
// from a look at the file's own mode. In the second the file is writable but the folder takes no
// new entry.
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
    // Giving a file to another owner and a foreign group needs root. Without it the file keeps the
    // group it was created with, and the comparison below is made against that one.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(FTarget.c_str(), 0, qm::test::kSharedGid), 0);
    }
    fs::permissions(FTarget, fs::perms(0664));
    // The user needs a folder in which new files can be created and renamed; only the picture
    // itself stays with its other owner.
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
    // 07777 takes in the set-id and sticky bits besides the nine permission bits.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

TEST_F(AtomicFileTest, SymbolicLinkStaysAndItsFileGetsTheBytes)
{
    const fs::path link = FFolder / "link.jpg";
    fs::create_symlink(FTarget, link);
    // Opened through the link, but the replacement goes to the file it leads to. A rename onto the
    // link's own name would turn the link into a regular file and leave picture.jpg with its old
    // bytes.
    TAtomicFile file(link.string());
    file.Stream().WriteBuffer("new", 3);
    file.Commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(FTarget), "new");
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access: a version,
// then (tag, permissions, id) entries in little-endian order.
struct AclEntry {
    std::uint16_t Tag;
    std::uint16_t Permissions;
    std::uint32_t Id;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
// Fills the id of the entries that name nobody in particular; only the kUser entries below carry a
// real id, kNobody.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint32_t kNobody = 65534;

// Lays out 4 bytes of version and 8 per entry, so the five entries used below give 4 + 5 * 8 = 44
// bytes. Entries are written in the order given, which the callers keep ascending by tag.
std::string AclValue(const std::vector<AclEntry>& entries)
{
    std::string value;
    // Writes the lowest byte first whatever the byte order of the machine: put(6, 2) appends 06
    // 00.
    const auto put = [&](std::uint32_t number, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value += static_cast<char>((number >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.Tag, 2);
        put(entry.Permissions, 2);
        put(entry.Id, 4);
    }
    return value;
}

// Gives nullopt for every failure, be it a missing attribute, a file system without them or a
// value longer than the buffer. The result is built with its length because ACL values contain
// zero bytes.
std::optional<std::string> Attribute(const fs::path& path, const char* name)
{
    char value[1024];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

// What `setfacl -m u:nobody:rw` makes of a file of mode 0640: nobody may
// write it, the owning group still may only read it, and the mode's group
// bits show the mask, rw-.
const std::string kNobodyMayWrite = AclValue({{kUserObj, 6, kNoId},
                                              {kUser, 6, kNobody},
                                              {kGroupObj, 4, kNoId},
                                              {kMask, 6, kNoId},
                                              {kOther, 0, kNoId}});

void Replace(const fs::path& target, const std::string& bytes)
{
    TAtomicFile file(target.string());
    file.Stream().WriteBuffer(bytes.data(), bytes.size());
    file.Commit();
}

TEST_F(AtomicFileTest, ExtendedAttributesAndTheAclStayAndTheModeIsNotWidened)
{
    if (::setxattr(FTarget.c_str(), "user.quillmark.test", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    if (::setxattr(FTarget.c_str(), "system.posix_acl_access", kNobodyMayWrite.data(), kNobodyMayWrite.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    // Taken after the ACL is set, because that changes the mode: the group bits now show the mask,
    // and 0640 has become 0660.
    struct stat before {};
    ASSERT_EQ(::stat(FTarget.c_str(), &before), 0);
    // Read back instead of reusing kNobodyMayWrite, so that the value before and the value after
    // both come from the file system.
    const std::optional<std::string> acl = Attribute(FTarget, "system.posix_acl_access");
    ASSERT_TRUE(acl);

    Replace(FTarget, "new");

    struct stat after {};
    ASSERT_EQ(::stat(FTarget.c_str(), &after), 0);
    EXPECT_EQ(ReadAll(FTarget), "new");
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten in place";
    EXPECT_EQ(Attribute(FTarget, "user.quillmark.test"), "kept");
    // With the mode 0660 copied but the ACL lost, the owning group could write a file it was only
    // allowed to read before.
    EXPECT_EQ(Attribute(FTarget, "system.posix_acl_access"), acl) << "the owning group must not get the mask";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

// A folder whose default ACL lets another user write what is created in it:
// the file put in the place of one without an ACL gets none either.
TEST_F(AtomicFileTest, AFolderDefaultAclDoesNotWidenAReplacedFile)
{
    const std::string inherited = AclValue({{kUserObj, 7, kNoId},
                                            {kUser, 7, kNobody},
                                            {kGroupObj, 5, kNoId},
                                            {kMask, 7, kNoId},
                                            {kOther, 5, kNoId}});
    // The picture already exists and is not affected by a default ACL set now. What inherits it is
    // a file created in the folder from here on, and so the temporary file.
    if (::setxattr(FFolder.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);

    Replace(FTarget, "new");

    EXPECT_EQ(ReadAll(FTarget), "new");
    // The inherited entry for nobody has to be gone again, and the mode below has to be the 0640
    // of the file that was replaced.
    EXPECT_EQ(Attribute(FTarget, "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(fs::status(FTarget).permissions() & fs::perms::all, fs::perms(0640));
}

TEST_F(AtomicFileTest, ANamedPipeIsNotReplaced)
{
    const fs::path pipe = FFolder / "pipe.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    try {
        // The constructor has to refuse by itself, before a write or a commit; the two entries
        // counted at the end are the picture and the pipe.
        TAtomicFile file(pipe.string());
        FAIL() << "a temporary file was made for a named pipe";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
    EXPECT_EQ(EntriesInFolder(), 2u);
}

} // namespace
} // namespace qm
