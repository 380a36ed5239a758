/*
 * Checks that saving new XMP metadata into a JPEG file either replaces the file whole or leaves it
 * as it was. Each test gets its own scratch folder, and counting the folder's entries afterwards
 * shows whether a stray file was left behind. The success test compares the saved file with the
 * same edit made in a memory stream. The parameterised test runs one body over a table of bad
 * inputs and injected file faults, expecting an exception, the old bytes, the old permissions and
 * a single entry.
 */
#include "container_fixtures.h"

#include "metadata/ExifData.h"
#include "metadata/MetadataErrors.h"
#include "platform/AtomicFile.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace qm {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

class NothingLostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = qm::test::MakeScratchFolder("qm-nothing-lost");
        FFile = FFolder / "picture.jpg";
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // The mode is set after writing, because a file that is already 0444 could not be opened for
    // writing, and it is set explicitly so that the umask has no say in it.
    void Place(const Bytes& bytes, fs::perms perms = fs::perms(0640))
    {
        WriteFile(FFile, bytes);
        fs::permissions(FFile, perms);
    }
    // Counts whatever lies in the folder: 1 means the picture alone, and a forgotten temporary
    // file would make it 2.
    std::size_t Entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }
    // What the save gives when nothing fails, rewritten in memory.
    static Bytes InMemory(const Bytes& picture, const std::string& packet)
    {
        TMemoryStream stream;
        stream.WriteBuffer(picture.data(), picture.size());
        TExifData container;
        container.XMPPacket().SetRawXML(packet);
        container.SaveToGraphic(stream);
        return Bytes(stream.Memory(), stream.Memory() + stream.Size());
    }

    fs::path FFolder;
    fs::path FFile;
};

const Bytes Picture = Jpeg({App0(), ExifSegment(), XMPSegment(Packet("old"))}, 300000);

TEST_F(NothingLostTest, SuccessReplacesTheFileKeepingItsPermissions)
{
    // 0604 differs from the default of Place and from the usual 0644 or 0600 of a new file, so
    // finding it afterwards means the mode was carried over.
    Place(Picture, fs::perms(0604));
    TExifData container;
    container.XMPPacket().SetRawXML(Packet("new"));
    container.SaveToGraphic(FFile.string());
    EXPECT_EQ(ReadFile(FFile), InMemory(Picture, Packet("new")));
    EXPECT_EQ(fs::status(FFile).permissions() & fs::perms::all, fs::perms(0604));
    EXPECT_EQ(Entries(), 1u);
}

struct FailureCase {
    const char* Name;
    Bytes Original;
    std::string Packet;
    TAtomicFileFaults Faults;
};

class NothingLostFailureTest : public NothingLostTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NothingLostFailureTest, OriginalKeepsItsBytesAndNoOtherFileRemains)
{
    const FailureCase& c = GetParam();
    Place(c.Original);
    const TScopedAtomicFileFaults faults(c.Faults);
    TExifData container;
    container.XMPPacket().SetRawXML(c.Packet);
    // The cases fail for different reasons, so only the common base class is asked for.
    EXPECT_THROW(container.SaveToGraphic(FFile.string()), Exception);
    EXPECT_EQ(ReadFile(FFile), c.Original);
    EXPECT_EQ(fs::status(FFile).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Entries(), 1u);
}

// The length is given because the text holds zero bytes, at which a plain C string would end: 8
// signature bytes, 4 of chunk length and 4 of chunk type make 16.
const Bytes Png = ToBytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
// Must stay below Picture, since objects in one source file are initialised in the order of their
// definitions.
const Bytes Truncated(Picture.begin(), Picture.begin() + 40);

// The inner braces fill the faults by position, an optional number and then three flags, so
// reordering those fields would change what a case tests. The packet of 70000 characters exceeds
// 65535, the most a JPEG segment's two-byte length can state.
INSTANTIATE_TEST_SUITE_P(
    Failures, NothingLostFailureTest,
    ::testing::Values(
        FailureCase{"NotAPicture", Png, Packet("new"), {}},
        FailureCase{"ReadErrorInTheSource", Truncated, Packet("new"), {}},
        FailureCase{"PacketTooLarge", Picture, Packet(std::string(70000, 'x')), {}},
        FailureCase{"TemporaryFileCannotBeMade", Picture, Packet("new"), {std::nullopt, true, false, false}},
        FailureCase{"DiskFullAtOnce", Picture, Packet("new"), {0, false, false, false}},
        FailureCase{"DiskFullInTheSegments", Picture, Packet("new"), {100, false, false, false}},
        FailureCase{"DiskFullInThePictureData", Picture, Packet("new"), {200000, false, false, false}},
        FailureCase{"FlushFails", Picture, Packet("new"), {std::nullopt, false, true, false}},
        FailureCase{"RenameFails", Picture, Packet("new"), {std::nullopt, false, false, true}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(NothingLostTest, MissingFileRaisesTheFileError)
{
    TExifData container;
    EXPECT_THROW(container.SaveToGraphic((FFolder / "absent.jpg").string()), EFileError);
    EXPECT_THROW(container.LoadFromGraphic((FFolder / "absent.jpg").string()), EFileError);
    EXPECT_EQ(Entries(), 0u);
}

// On POSIX a rename needs write permission on the folder, not on the file it replaces, so a save
// that ends in a rename has to respect the read-only mode by itself.
TEST_F(NothingLostTest, ReadOnlyFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    Place(Picture, fs::perms(0444));
    TExifData container;
    container.XMPPacket().SetRawXML(Packet("new"));
    EXPECT_THROW(container.SaveToGraphic(FFile.string()), EFileError);
    EXPECT_EQ(ReadFile(FFile), Picture);
    EXPECT_EQ(Entries(), 1u);
}

} // namespace
} // namespace qm
