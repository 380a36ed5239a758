/*
 * Runs the built quillmark-meta as a separate process and judges it by its exit code and standard
 * output. The fixture provides a scratch folder; a test puts a picture together from byte
 * fixtures, stores it with Place and hands the path to Meta, which builds the shell line. Expected
 * output is worked out from the parts that went into the picture, or by calling the description
 * and metadata code directly. RunCommand drops standard error here, so the wording of failures is
 * not checked.
 */
#include "inspector_run.h"

#include "../metadata/container_fixtures.h"

#include "description/Record.h"
#include "description/Template.h"
#include "metadata/ExifData.h"
#include "metadata/PngChunks.h"
#include "platform/XmlDocument.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp; googletest then leaves out the test body but still runs
        // TearDown, where the empty FFolder names nothing to remove.
        if (!fs::exists(InspectorPath()))
            GTEST_SKIP() << "quillmark-meta is not built";
        FFolder = qm::test::MakeScratchFolder("qm-inspector");
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::string Place(const std::string& name, const Bytes& bytes)
    {
        WriteFile(FFolder / name, bytes);
        return (FFolder / name).string();
    }
    static TRunResult Meta(const std::vector<std::string>& args)
    {
        // Quoting keeps an argument one word for the shell even with spaces or quotes in it.
        // Without arguments the line is the program's path alone, as the NoCommand case needs.
        std::string line = Quote(InspectorPath());
        for (const auto& arg : args)
            line += " " + Quote(arg);
        return RunCommand(line);
    }

    fs::path FFolder;
};

// Exit code 2 stands for a command line that is wrong in itself, 1 for a well-formed one whose
// work failed, 0 for success.
struct UsageCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
};

class InspectorUsageTest : public InspectorTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(InspectorUsageTest, ExitCodeTellsUsageFromFailure)
{
    EXPECT_EQ(Meta(GetParam().Args).ExitCode, GetParam().ExitCode);
}

// The operands x, x.jpg, a and b need no files behind them: the command line has to be refused
// with 2 before a missing file could give 1. /proc/self/status exists but holds text, so its 1
// comes from the content, not from absence.
INSTANTIATE_TEST_SUITE_P(Cases, InspectorUsageTest,
                         ::testing::Values(UsageCase{"NoCommand", {}, 2}, UsageCase{"UnknownCommand", {"dump", "x"}, 2},
                                           UsageCase{"MissingFile", {"xmp"}, 2},
                                           UsageCase{"MissingPacket", {"write-xmp", "x.jpg"}, 2},
                                           UsageCase{"ExtraOperand", {"record", "a", "b"}, 2},
                                           UsageCase{"AbsentFile", {"segments", "/nonexistent/x.jpg"}, 1},
                                           UsageCase{"NotAJpeg", {"segments", "/proc/self/status"}, 1},
                                           UsageCase{"Help", {"--help"}, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(InspectorTest, HelpNamesEveryCommandAndTheExitCodes)
{
    const std::string help = Meta({"--help"}).Out;
    for (const char* word : {"segments FILE", "xmp FILE", "write-xmp FILE PACKET", "record FILE", "0", "1", "2"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST_F(InspectorTest, SegmentsListsMarkerOffsetSizeAndKind)
{
    const Bytes app0 = App0();
    const Bytes exif = ExifSegment();
    const Bytes xmp = XMPSegment(Packet("x"));
    const std::string file = Place("a.jpg", Jpeg({app0, exif, xmp}));
    // A segment's size counts its two marker bytes, so offset plus size is the next offset. The
    // first segment stands at 2, behind the start of image. DQT takes 2 + 2 + 1 + 64 = 69 bytes
    // and the frame header 13, which puts the scan header at dqtAt + 82.
    const std::size_t exifAt = 2 + app0.size(), xmpAt = exifAt + exif.size(), dqtAt = xmpAt + xmp.size();
    const std::string expected = "E0 2 " + std::to_string(app0.size()) + "\n" + "E1 " + std::to_string(exifAt) + " " +
                                 std::to_string(exif.size()) + " exif\n" + "E1 " + std::to_string(xmpAt) + " " +
                                 std::to_string(xmp.size()) + " xmp\n" + "DB " + std::to_string(dqtAt) + " 69\n" +
                                 "C0 " + std::to_string(dqtAt + 69) + " 13\n" + "DA " + std::to_string(dqtAt + 82) +
                                 " 10\n";
    const TRunResult result = Meta({"segments", file});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, expected);
}

TEST_F(InspectorTest, XmpPrintsTheStoredPacketOrTheEmptyPacketText)
{
    // The explicit length 3 keeps the zero byte; without it the string would end after "a". The
    // output must carry the zero through unchanged.
    const std::string withZero = Packet(std::string("a\0b", 3));
    const std::string jpeg = Place("a.jpg", Jpeg({App0(), XMPSegment(withZero)}));
    EXPECT_EQ(Meta({"xmp", jpeg}).Out, withZero);

    const std::string signature(reinterpret_cast<const char*>(kPNGSignature.data()), kPNGSignature.size());
    const std::string header = MakePngChunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13));
    const std::string png = Place("a.png", ToBytes(signature + header + MakePngChunk("IEND", "")));
    TExifData fresh;
    const TRunResult result = Meta({"xmp", png});
    EXPECT_EQ(result.ExitCode, 0);
    // A picture without a packet is no failure: the command prints the text a newly made TExifData
    // holds, so the expectation follows that default if it changes.
    EXPECT_EQ(result.Out, fresh.XMPPacket().RawXML());

    // Cut inside its header, a PNG's packet cannot be looked for.
    const std::string cut = Place("cut.png", ToBytes(signature + header.substr(0, 8)));
    EXPECT_EQ(Meta({"xmp", cut}).ExitCode, 1);
}

TEST_F(InspectorTest, WriteXmpStoresThePacketAndRefusesWhatIsNotOne)
{
    const Bytes original = Jpeg({App0(), XMPSegment(Packet("old"))});
    const std::string jpeg = Place("a.jpg", original);
    const std::string packet = Place("p.xmp", ToBytes(Packet("new")));
    EXPECT_EQ(Meta({"write-xmp", jpeg, packet}).ExitCode, 0);
    // The packet comes back with one space behind it, although "old" and "new" are equally long.
    EXPECT_EQ(Meta({"xmp", jpeg}).Out, Packet("new") + " ");

    // Read after the successful write, so the last check compares with the rewritten picture and
    // not with `original`.
    const Bytes before = ReadFile(jpeg);
    const std::string broken = Place("broken.xmp", ToBytes("<?xpacket begin=\"\"?><unclosed>"));
    EXPECT_EQ(Meta({"write-xmp", jpeg, broken}).ExitCode, 1);
    // The 16 bytes are the signature and a chunk head announcing 13 bytes (\r) that never follow.
    // The packet is the one accepted above, so the refusal is due to the picture.
    const std::string png = Place("a.png", ToBytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)));
    EXPECT_EQ(Meta({"write-xmp", png, packet}).ExitCode, 1);
    EXPECT_EQ(ReadFile(jpeg), before);
}

TEST_F(InspectorTest, RecordPrintsCaptionAndItemsAsJson)
{
    xml::Document document;
    document.LoadFromXML(BuiltInPacketTemplate());
    DescriptionSettings settings;
    settings.OriginalHeight = 1200;
    // The caption mixes characters JSON must escape (quotes, backslash, line ends) with ones only
    // XML must (& and <), so an escape left over from the wrong format would show.
    WriteDescriptionRecord(document.DocumentNode(), "Line \"one\" & <two>\r\nback\\slash", settings, {});
    const std::string packet = document.XML();
    const std::string jpeg = Place("a.jpg", Jpeg({App0(), XMPSegment(packet)}));

    const TRunResult result = Meta({"record", jpeg});
    EXPECT_EQ(result.ExitCode, 0);
    std::string items;
    // In the bag's order, as the document holds them.
    const auto written = ReadSettingsItems(document.DocumentNode());
    ASSERT_TRUE(written);
    // Two items a and b become "a", "b". They are quoted as they stand, which matches the output
    // only while no item holds a character that JSON escapes.
    for (const auto& item : written->Items())
        items += (items.empty() ? "\"" : ", \"") + item + "\"";
    EXPECT_EQ(result.Out, "{\"caption\": \"Line \\\"one\\\" & <two>\\r\\nback\\\\slash\", \"items\": [" + items + "]}\n");

    const std::string plain = Place("b.jpg", Jpeg({App0()}));
    // No packet gives an empty object, while the unclosed packet below must fail, so damage is not
    // mistaken for absence.
    EXPECT_EQ(Meta({"record", plain}).Out, "{}\n");
    const std::string broken = Place("c.jpg", Jpeg({XMPSegment("<?xpacket begin=\"\"?><x:xmpmeta>")}));
    EXPECT_EQ(Meta({"record", broken}).ExitCode, 1);
}

TEST_F(InspectorTest, RecordReadsAByteThatIsNotUtf8AsTheWindowDoes)
{
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li>"
                               "caf\xE9</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    const TRunResult result = Meta({"record", Place("latin1.jpg", Jpeg({App0(), XMPSegment(packet)}))});
    EXPECT_EQ(result.ExitCode, 0);
    // In UTF-8 the byte E9 opens a three-byte sequence, but "<" follows it, so it is replaced by
    // U+FFFD, the bytes EF BF BD. Without a dc:subject the items key is left out.
    EXPECT_EQ(result.Out, "{\"caption\": \"caf\xEF\xBF\xBD\"}\n");
}

} // namespace
} // namespace qm
