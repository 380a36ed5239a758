// quillmark-meta on hostile sizes: a packet file far larger than a packet
// can be, segments that claim more bytes than the picture holds. The command
// fails at once with the reason and leaves the picture as it was.

#include "inspector_run.h"

#include "../metadata/container_fixtures.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
using namespace inspector_test;
namespace fs = std::filesystem;

// Gives each test a scratch folder and a way to run the inspector in it. Tests count the folder's
// entries to show that no extra file was left behind.
class MetaLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(InspectorPath()))
            GTEST_SKIP() << "quillmark-meta is not built";
        FFolder = qm::test::MakeScratchFolder("qm-meta-limits");
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    // Standard error goes into the captured output.
    static TRunResult Meta(const std::vector<std::string>& args)
    {
        std::string line = Quote(InspectorPath());
        for (const auto& arg : args)
            line += " " + Quote(arg);
        return RunCommand("(" + line + " 2>&1)");
    }
    // Counts the folder's direct entries by walking to the default-constructed iterator, which
    // marks the end.
    std::size_t Entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }

    fs::path FFolder;
};

// The bytes both written to disk and expected afterwards, so any change to the picture shows.
const Bytes kPicture = Jpeg({App0(), XMPSegment(Packet("before"))});

TEST_F(MetaLimitsTest, PacketFileLargerThanAPacketIsRefusedUnread)
{
    const fs::path picture = FFolder / "picture.jpg";
    WriteFile(picture, kPicture);
    // A file of a terabyte that takes no room: reading it whole could not
    // even be tried.
    for (const std::uintmax_t size : {std::uintmax_t(4u << 20) + 1, std::uintmax_t(1) << 40}) {
        // The first size is 4194305, one byte over the limit, and the second is 2 to the power 40.
        // The cast comes before the shift because shifting an int that far is undefined.
        SCOPED_TRACE(size);
        const fs::path packet = FFolder / "packet.xmp";
        // The file begins with a good packet and is then extended with zeros, so its size is the
        // only reason to refuse it. Writing it again also brings it back to its small size for the
        // second pass.
        WriteFile(packet, ToBytes(Packet("after")));
        fs::resize_file(packet, size);
        const TRunResult result = Meta({"write-xmp", picture.string(), packet.string()});
        EXPECT_EQ(result.ExitCode, 1);
        // The whole output is compared, so the message must come alone and must give the real
        // size.
        EXPECT_EQ(result.Out, "quillmark-meta: XMP packet is too large: " + std::to_string(size) +
                                  " bytes, at most 4194304 are read\n");
        EXPECT_EQ(ReadFile(picture), kPicture);
        // The picture and the packet; a temporary file left behind would be a third entry.
        EXPECT_EQ(Entries(), 2u);
    }
}

TEST_F(MetaLimitsTest, RecordOfAPacketEndedByZeroBytesIsRead)
{
    // The fixture packet is cut before its dc:format element, then given a description and closed
    // by hand, which puts a caption where record looks for one.
    const std::string packet = Packet("x").substr(0, Packet("x").find("<dc:format>")) +
                               "<dc:description><rdf:Alt><rdf:li>zeros</rdf:li></rdf:Alt></dc:description>"
                               "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // The zeros are built by count, since a string literal given as a C string would end at the
    // first of them. They lie inside the segment, after the packet's end.
    WriteFile(FFolder / "zeros.jpg", Jpeg({XMPSegment(packet + std::string(4, '\0'))}));
    const TRunResult result = Meta({"record", (FFolder / "zeros.jpg").string()});
    EXPECT_EQ(result.ExitCode, 0) << result.Out;
    EXPECT_EQ(result.Out, "{\"caption\": \"zeros\"}\n");
}

struct CutSegment {
    const char* Name;
    Bytes File;
};

// Must stay above kCutSegments, whose initializers copy it: globals in one file are initialized in
// the order they are written.
const Bytes kStart = Cat({{0xFF, 0xD8}, App0()});

// A segment's length is two bytes, high byte first, and counts itself. The first case claims
// 0xEA60 = 60000 bytes but holds little more than 100, the third ends after half its length, and
// the last claims 4096 with one byte present after a complete XMP segment.
const CutSegment kCutSegments[] = {
    {"LengthBeyondTheEnd", Cat({kStart, {0xFF, 0xE1, 0xEA, 0x60}, ToBytes(XMPSignatureText), Bytes(100, ' ')})},
    {"LargestLengthNoData", Cat({kStart, {0xFF, 0xE1, 0xFF, 0xFF}})},
    {"LengthCutInHalf", Cat({kStart, {0xFF, 0xE1, 0xEA}})},
    {"WholeXMPThenCutOne", Cat({kStart, XMPSegment(Packet("first")), {0xFF, 0xE1, 0x10, 0x00, 'x'}})},
};

class SegmentPastTheEnd : public MetaLimitsTest, public ::testing::WithParamInterface<CutSegment> {};

TEST_P(SegmentPastTheEnd, EveryCommandFailsWithAReadErrorAndTheFileStays)
{
    const fs::path picture = FFolder / "cut.jpg";
    const fs::path packet = FFolder / "packet.xmp";
    WriteFile(picture, GetParam().File);
    WriteFile(packet, ToBytes(Packet("after")));
    const std::vector<std::vector<std::string>> commands = {{"segments", picture.string()},
                                                            {"xmp", picture.string()},
                                                            {"record", picture.string()},
                                                            {"write-xmp", picture.string(), packet.string()}};
    // The commands share one picture without rewriting it, because each pass checks that the file
    // is still unchanged before the next begins.
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const TRunResult result = Meta(command);
        EXPECT_EQ(result.ExitCode, 1);
        // Beside what the segment walk gave before it broke off.
        EXPECT_NE(result.Out.find("quillmark-meta: Stream read error\n"), std::string::npos) << result.Out;
        EXPECT_EQ(ReadFile(picture), GetParam().File);
        EXPECT_EQ(Entries(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SegmentPastTheEnd, ::testing::ValuesIn(kCutSegments),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

} // namespace
} // namespace qm
