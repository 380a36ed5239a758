/*
 * Runs TFileStream, TTemporaryFile, FileExists and DeleteFile against real files in a scratch
 * folder of each test's own. The mode given to TFileStream decides whether old content is emptied,
 * kept for changes or only read, and which other streams may have the file open at the same time.
 * A stream holds its file until it is destroyed, so many tests put it in a block and look at the
 * file after the block ends. Failures are expected as exceptions whose text names the path and,
 * for opening and writing, the reason.
 */
#include "platform/Files.h"

#include "scratch_mount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the pattern has to be a string of its own that
        // can be written to. Afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "qm-files-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string PathOf(const std::string& name) const { return (FFolder / name).string(); }

    static void Put(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Get(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path FFolder;
};

using TFileMode = TFileStream::TFileMode;

TEST_F(FilesTest, CreatedFileHoldsWhatWasWrittenAndCreateEmptiesAnOldOne)
{
    const std::string path = PathOf("a.bin");
    // Longer than the "hello" written later, so anything left of it would show behind the fifth
    // byte.
    Put(path, "old content that is longer");
    {
        TFileStream stream(path, TFileMode::fmCreate);
        EXPECT_EQ(stream.Size(), 0);
        stream.WriteBuffer("hello", 5);
        // The same stream reads back what it wrote: from position 1, four bytes give "ello".
        stream.SetPosition(1);
        char buffer[4];
        stream.ReadBuffer(buffer, 4);
        EXPECT_EQ(std::string(buffer, 4), "ello");
    }
    EXPECT_EQ(Get(path), "hello");
}

TEST_F(FilesTest, ReadWriteRewritesInPlaceAndSetSizeCuts)
{
    // The steps on "0123456789": "ab" at position 2 gives "01ab456789", cutting to 6 gives
    // "01ab45" and cutting to 5 gives "01ab4".
    const std::string path = PathOf("b.bin");
    Put(path, "0123456789");
    {
        TFileStream stream(path, TFileMode::fmOpenReadWrite);
        EXPECT_EQ(stream.Size(), 10);
        stream.SetPosition(2);
        stream.WriteBuffer("ab", 2);
        stream.SetSize(6);
        // Writing two bytes from 2 has moved the position to 4. That still lies inside the six
        // bytes left, so the cut does not touch it.
        EXPECT_EQ(stream.Position(), 4);
        // Position 9 is beyond the six bytes of the file, and setting it is allowed.
        stream.SetPosition(9);
        stream.SetSize(5);
        EXPECT_EQ(stream.Position(), 5); // pulled back to the new end
        stream.Flush();
    }
    EXPECT_EQ(Get(path), "01ab4");
}

TEST_F(FilesTest, ReadOnlyStreamRefusesChanges)
{
    const std::string path = PathOf("c.bin");
    Put(path, "abc");
    TFileStream stream(path, TFileMode::fmOpenReadDenyWrite);
    EXPECT_THROW(stream.WriteBuffer("x", 1), EStreamError);
    EXPECT_THROW(stream.SetSize(1), EStreamError);
    char buffer[8];
    // Read returns what there is, 3 of the 8 bytes asked for, and then 0 at the end of the file,
    // without raising an error.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(Get(path), "abc");
}

TEST_F(FilesTest, OpenFailuresNameTheFileAndTheReason)
{
    struct Case {
        std::string path;
        TFileMode mode;
        std::string reason;
    };
    const Case cases[] = {
        {PathOf("missing.jpg"), TFileMode::fmOpenReadDenyWrite, "No such file or directory"},
        {PathOf("missing.jpg"), TFileMode::fmOpenReadWrite, "No such file or directory"},
        {PathOf("no-folder/new.jpg"), TFileMode::fmCreate, "No such file or directory"},
        {FFolder.string(), TFileMode::fmOpenReadDenyWrite, "Is a directory"},
        // A named pipe would keep its reader waiting for a writer, a device
        // may never end.
        {PathOf("pipe"), TFileMode::fmOpenReadDenyWrite, "not a regular file"},
        {PathOf("pipe"), TFileMode::fmOpenReadWrite, "not a regular file"},
        {PathOf("pipe"), TFileMode::fmCreate, "not a regular file"},
        {"/dev/zero", TFileMode::fmOpenReadDenyWrite, "not a regular file"},
    };
    // The table above holds only the path; the pipe has to exist before the loop, or opening it
    // for reading would report a missing file and fmCreate could make a regular one.
    ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
    // Held open for writing, so that a reader that opened it would not wait.
    const int writer = ::open(PathOf("pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    for (const Case& c : cases) {
        try {
            TFileStream stream(c.path, c.mode);
            ADD_FAILURE() << c.path << " opened";
        } catch (const EFileError& error) {
            const std::string message = error.what();
            // The path is looked for with its quotation marks, so the message has to set it off as
            // a whole.
            EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    ::close(writer);
}

// Readers may share a file, while a writer has it alone. The streams that clash here belong to one
// process, so the lock has to count for each opening and not for the process as a whole.
TEST_F(FilesTest, ReadersKeepWritersOutAndWritersKeepEveryoneOut)
{
    const std::string path = PathOf("d.bin");
    Put(path, "abc");
    {
        TFileStream reader(path, TFileMode::fmOpenReadDenyWrite);
        TFileStream secondReader(path, TFileMode::fmOpenReadDenyWrite);
        EXPECT_THROW(TFileStream(path, TFileMode::fmOpenReadWrite), EFileError);
        // fmCreate must get its lock before it empties the file; opening with truncation at once
        // would destroy the content even though the stream is refused.
        EXPECT_THROW(TFileStream(path, TFileMode::fmCreate), EFileError);
    }
    EXPECT_EQ(Get(path), "abc"); // the refused create did not empty the file
    {
        TFileStream writer(path, TFileMode::fmOpenReadWrite);
        EXPECT_THROW(TFileStream(path, TFileMode::fmOpenReadDenyWrite), EFileError);
    }
    TFileStream reader(path, TFileMode::fmOpenReadDenyWrite); // free again
}

TEST_F(FilesTest, RefusedWriteRaisesWithTheFileAndTheReason)
{
    const fs::path disk = FFolder / "disk";
    if (!test::MountSmallDisk(disk, 64 * 1024))
        GTEST_SKIP() << "this process may not mount a file system";
    const std::string path = (disk / "full.jpg").string();
    try {
        TFileStream stream(path, TFileMode::fmCreate);
        // One block of 1048576 bytes against a disk of 65536, so this single write has to fail.
        const std::string block(1 << 20, 'x');
        stream.WriteBuffer(block.data(), block.size());
        test::Unmount(disk);
        FAIL() << "write accepted";
    } catch (const EWriteError& error) {
        // The stream was destroyed while the exception left the try block, so the disk is no
        // longer in use. This fixture's TearDown knows nothing of mounts, and the folder could not
        // be removed with the disk still in it.
        test::Unmount(disk);
        const std::string message = error.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    }
}

TEST_F(FilesTest, TemporaryFileIsPrivateUniqueAndRemovedOnEveryWayOut)
{
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the text that getenv points to. The pointer
    // itself is only used later to tell whether the variable was set.
    const std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", FFolder.c_str(), 1);
    // Declared outside the try block because the paths are needed after both temporary files have
    // been destroyed.
    std::string first;
    std::string second;
    try {
        TTemporaryFile a;
        TTemporaryFile b;
        first = a.Path();
        second = b.Path();
        EXPECT_EQ(fs::path(first).parent_path(), FFolder);
        EXPECT_NE(first, second);
        struct stat info {};
        ASSERT_EQ(::stat(first.c_str(), &info), 0);
        // Read and write for the owner and nothing for anyone else.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        a.Stream().WriteBuffer("data", 4);
        EXPECT_EQ(a.Stream().Size(), 4);
        // Leaves the block by an exception, so that removal is tested on the way of unwinding and
        // not only at a normal end of scope.
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set is removed again, as an empty one is not the same.
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(FilesTest, FileExistsAndDeleteFile)
{
    const std::string file = PathOf("e.bin");
    Put(file, "x");
    EXPECT_TRUE(FileExists(file));
    // A folder does not count as a file, although something exists under that path.
    EXPECT_FALSE(FileExists(FFolder.string()));
    EXPECT_FALSE(FileExists(PathOf("missing")));

    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    // A file that is already gone gives false and no exception; the folder below is there but
    // cannot be deleted this way, and that raises an error.
    EXPECT_FALSE(DeleteFile(file));
    try {
        DeleteFile(FFolder.string());
        FAIL() << "a folder was deleted";
    } catch (const EFileError& error) {
        EXPECT_NE(std::string(error.what()).find(FFolder.string()), std::string::npos);
    }
}

} // namespace
} // namespace qm
