// Independent readers and writers of XMP against what quillmark-meta writes
// and reads.

#include "inspector_run.h"

#include "../metadata/container_fixtures.h"

#include "description/Record.h"
#include "description/Template.h"
#include "platform/XmlDocument.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

// The tests change a copy of this picture in the scratch folder, so the sample itself stays as it
// is for the next run.
const fs::path SamplePicture = fs::path(QM_CORPUS_DIR) / "glider-preview1.jpg";

class ClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(InspectorPath()))
            GTEST_SKIP() << "quillmark-meta is not built";
        if (!fs::exists(SamplePicture))
            GTEST_SKIP() << "no sample picture at " << SamplePicture;
        FFolder = qm::test::MakeScratchFolder("qm-clients");
        FPicture = (FFolder / "picture.jpg").string();
        fs::copy_file(SamplePicture, FPicture);
    }
    void TearDown() override
    {
        // FFolder is still empty when SetUp skipped before making the folder.
        if (!FFolder.empty())
            fs::remove_all(FFolder);
    }
    static void Need(const char* tool)
    {
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    // The command goes into the shell line unquoted and the file quoted. A failing exit code is
    // recorded with EXPECT_EQ, which does not stop the test, so the output is returned even then.
    std::string Meta(const std::string& command, const std::string& file)
    {
        const TRunResult result = RunCommand(Quote(InspectorPath()) + " " + command + " " + Quote(file));
        EXPECT_EQ(result.ExitCode, 0) << command;
        return result.Out;
    }

    fs::path FFolder;
    std::string FPicture;
};

TEST_F(ClientsTest, CaptionedTemplateReadsBackInExiftoolAndExiv2)
{
    Need("exiftool");
    const std::string caption = "Sunset & <friends>\r\nline 2 \xC3\xBC";
    xml::Document document;
    document.LoadFromXML(BuiltInPacketTemplate());
    DescriptionSettings settings;
    settings.OriginalHeight = 120;
    // The record is written into the document first; both the packet text and the expected items
    // are then taken from that same document, so they agree.
    WriteDescriptionRecord(document.DocumentNode(), caption, settings, {});
    const std::string packet = document.XML();
    const auto items = ReadSettingsItems(document.DocumentNode());
    ASSERT_TRUE(items);
    const fs::path packetFile = FFolder / "packet.xmp";
    WriteFile(packetFile, ToBytes(packet));

    // Has to be read before write-xmp runs, since the command changes this very file. What
    // CompressedData takes from the picture must be the same on both sides.
    const Bytes before = ReadFile(FPicture);
    ASSERT_EQ(RunCommand(Quote(InspectorPath()) + " write-xmp " + Quote(FPicture) + " " + Quote(packetFile.string())).ExitCode,
              0);
    EXPECT_EQ(CompressedData(ReadFile(FPicture)), CompressedData(before));

    // The caption as typed, its lines ended by line feeds.
    EXPECT_EQ(RunCommand("exiftool -b -XMP-dc:Description " + Quote(FPicture)).Out,
              "Sunset & <friends>\nline 2 \xC3\xBC");
    // Joined with the same separator that -sep gives exiftool: items a and b make "a|b", and
    // exiftool ends the line with a line feed.
    std::string subject;
    for (const auto& item : items->Items())
        subject += (subject.empty() ? "" : "|") + item;
    EXPECT_EQ(RunCommand("exiftool -s3 -sep '|' -XMP-dc:Subject " + Quote(FPicture)).Out, subject + "\n");

    const std::string validation = RunCommand("exiftool -validate -warning -a " + Quote(FPicture)).Out;
    EXPECT_NE(validation.find(": OK"), std::string::npos) << validation;
    EXPECT_EQ(validation.find("Error"), std::string::npos) << validation;

    EXPECT_EQ(Meta("xmp", FPicture), packet + " ");
    // exiv2 is a second opinion on the stored bytes, asked only where it is installed; the rest of
    // the test does without it.
    if (HaveTool("exiv2")) {
        EXPECT_EQ(RunCommand("exiv2 -pX " + Quote(FPicture)).Out, packet + " ");
    }
}

// CommandBeforeFile is shell text used as it stands, so it carries its own quoting, and the
// picture's quoted path is appended as the last word. Tool is the name looked up beforehand.
struct WriterCase {
    const char* Name;
    const char* Tool;
    const char* CommandBeforeFile;
};

class ClientsWriterTest : public ClientsTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ClientsWriterTest, PacketWrittenByAnotherProgramIsReadAsItStands)
{
    Need(GetParam().Tool);
    Need("exiftool");
    ASSERT_EQ(RunCommand(std::string(GetParam().CommandBeforeFile) + " " + Quote(FPicture)).ExitCode, 0);
    // exiftool extracts the packet in both cases, also when exiv2 wrote it, and quillmark-meta
    // must print the same bytes, padding included. An empty extraction stops the test, as there
    // would be nothing to compare with.
    const std::string extracted = RunCommand("exiftool -b -xmp " + Quote(FPicture)).Out;
    ASSERT_FALSE(extracted.empty());
    EXPECT_EQ(Meta("xmp", FPicture), extracted);
}

// With -overwrite_original exiftool leaves no backup copy beside the picture. The inner single
// quotes hand exiv2 its whole set instruction as one argument.
INSTANTIATE_TEST_SUITE_P(
    Writers, ClientsWriterTest,
    ::testing::Values(WriterCase{"Exiftool", "exiftool", "exiftool -q -overwrite_original -XMP-dc:Title=Hello"},
                      WriterCase{"Exiv2", "exiv2", "exiv2 -M'set Xmp.dc.title Hello'"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

// The fixture's JPEG copy plays no part here, but its sample must exist all the same, because
// SetUp skips the test without it.
TEST_F(ClientsTest, TiffFileGetsAPacketThatExiftoolReads)
{
    Need("exiftool");
    const fs::path sample = fs::path(QM_CORPUS_DIR) / "test.tiff";
    if (!fs::exists(sample))
        GTEST_SKIP() << "no sample TIFF";
    const std::string tiff = (FFolder / "picture.tif").string();
    fs::copy_file(sample, tiff);
    const fs::path packetFile = FFolder / "packet.xmp";
    WriteFile(packetFile, ToBytes(Packet("from-quillmark")));
    ASSERT_EQ(RunCommand(Quote(InspectorPath()) + " write-xmp " + Quote(tiff) + " " + Quote(packetFile.string())).ExitCode, 0);
    // The word given to Packet is read back from the dc:format element, so this one value shows
    // that exiftool finds the new packet inside the TIFF.
    EXPECT_EQ(RunCommand("exiftool -s3 -XMP-dc:Format " + Quote(tiff)).Out, "from-quillmark\n");
    const std::string validation = RunCommand("exiftool -validate -warning -a " + Quote(tiff)).Out;
    EXPECT_NE(validation.find(": OK"), std::string::npos) << validation;
}

} // namespace
} // namespace qm
