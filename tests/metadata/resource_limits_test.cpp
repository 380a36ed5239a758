// Hostile sizes in the metadata engine: packets far larger than any picture
// carries, nesting and breadth by the million, segments that claim more bytes
// than the file holds. Each is refused with its own message, or handled with
// memory bounded by what one segment can hold; nothing that was held before
// is lost. Counts of a million are chosen so that anything slower than
// linear would not finish.

#include "common/RepeatedText.h"
#include "container_fixtures.h"

#include "metadata/ExifData.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/MetadataErrors.h"
#include "metadata/XMPErrors.h"
#include "metadata/XMPPacket.h"
#include "platform/Files.h"
#include "platform/XmlDocument.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qm {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

constexpr std::size_t kMillion = 1000000;

// `size` bytes of filler that exist only as they are read; counts the bytes
// handed out.
class TGeneratedStream final : public TStream {
public:
    explicit TGeneratedStream(std::int64_t size) : FSize(size) {}

    std::size_t Read(void* buffer, std::size_t count) override
    {
        const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(FSize - FPosition, 0, std::int64_t(count)));
        std::memset(buffer, ' ', n);
        FPosition += static_cast<std::int64_t>(n);
        BytesRead += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPosition : FSize;
        FPosition = base + offset;
        return FPosition;
    }
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t) override { throw EStreamError(); }

    std::size_t BytesRead = 0;

private:
    std::int64_t FSize;
    std::int64_t FPosition = 0;
};

// Reads through to another stream and remembers the largest single read:
// no buffer filled from the stream is larger than that.
class TReadWatcher final : public TStream {
public:
    explicit TReadWatcher(TStream& base) : FBase(base) {}

    std::size_t Read(void* buffer, std::size_t count) override
    {
        LargestRead = std::max(LargestRead, count);
        return FBase.Read(buffer, count);
    }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FBase.Seek(offset, origin); }
    std::int64_t Size() override { return FBase.Size(); }
    void SetSize(std::int64_t) override { throw EStreamError(); }

    std::size_t LargestRead = 0;

private:
    TStream& FBase;
};

using qm::test::Repeated;

const std::string kPacketHead = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                                "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const std::string kPacketTail = "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

std::string SchemaAttribute(std::size_t i)
{
    const std::string n = std::to_string(i);
    return " xmlns:n" + n + "=\"u:" + n + "\" n" + n + ":p=\"\"";
}

// `count` schemas, each from one attribute in a namespace of its own.
std::string SchemasPacket(std::size_t count)
{
    std::string text = kPacketHead + "<rdf:Description";
    for (std::size_t i = 0; i < count; ++i)
        text += SchemaAttribute(i);
    return text + "/>" + kPacketTail;
}

const std::string kBagHead = "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>";
const std::string kBagTail = "</rdf:Bag></dc:subject></rdf:Description>";

std::string BagPacket(std::size_t items)
{
    return kPacketHead + kBagHead + Repeated("<rdf:li/>", items) + kBagTail + kPacketTail;
}

// The packet a test starts from: whatever a refusal must leave in place.
TXMPPacket& HoldingOld(TXMPPacket& packet)
{
    packet.SetRawXML(Packet("old"));
    return packet;
}

struct TooLargeText {
    const char* Name;
    std::string (*Text)();
};

const TooLargeText kTooLarge[] = {
    {"HundredMegabytes", [] { return Packet(std::string(100u << 20, 'x')); }},
    {"OneByteOverTheLimit",
     [] {
         const std::string packet = Packet("");
         return packet + std::string(xml::kMaxTextSize + 1 - packet.size(), ' ');
     }},
    {"MillionLevels", [] { return kPacketHead + Repeated("<a>", kMillion) + Repeated("</a>", kMillion) + kPacketTail; }},
    {"MillionSchemas", [] { return SchemasPacket(kMillion); }},
    {"MillionBagItems", [] { return BagPacket(kMillion); }},
};

class TooLargePacket : public ::testing::TestWithParam<TooLargeText> {};

TEST_P(TooLargePacket, IsRefusedWithItsSizeAndThePacketKeepsWhatItHeld)
{
    const std::string text = GetParam().Text();
    TXMPPacket packet;
    HoldingOld(packet);
    try {
        packet.SetRawXML(text);
        FAIL() << "a packet of " << text.size() << " bytes was taken";
    } catch (const EXMPPacketTooLarge& error) {
        EXPECT_NE(std::string(error.what()).find(std::to_string(text.size()) + " bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(packet.RawXML(), Packet("old"));
    EXPECT_EQ(packet.SchemaCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, TooLargePacket, ::testing::ValuesIn(kTooLarge),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(PacketSizeLimit, LargePacketIsRefusedBeforeAByteOfItIsRead)
{
    for (const std::int64_t size : {std::int64_t(100) << 20, std::int64_t(xml::kMaxTextSize) + 1}) {
        SCOPED_TRACE(size);
        TGeneratedStream stream(size);
        TXMPPacket packet;
        HoldingOld(packet);
        EXPECT_THROW(packet.LoadFromStream(stream), EXMPPacketTooLarge);
        // Only the probe for a segment's XMP signature.
        EXPECT_LE(stream.BytesRead, XMPSignatureText.size());
        EXPECT_EQ(packet.RawXML(), Packet("old"));
    }
}

TEST(PacketSizeLimit, HeldBlockTooLargeToReadLeavesAnEmptyModelAndItsBytes)
{
    // The container hands a file's block over unparsed; the model is read
    // from it only when asked for, and a refusal then empties the packet.
    const std::string text = Packet(std::string(xml::kMaxTextSize, 'x'));
    auto block = std::make_shared<TMetadataBlock>();
    block->Data().WriteBuffer(text.data(), text.size());
    TXMPPacket packet;
    packet.SetDataToLazyLoad(block);
    EXPECT_EQ(packet.RawXML(), text);
    EXPECT_EQ(packet.SchemaCount(), 0);
    EXPECT_TRUE(packet.Empty());
}

TEST(PacketSizeLimit, PacketOfExactlyTheLimitIsRead)
{
    // Padding is common in packets: blanks that a writer leaves for edits.
    const std::string packet = Packet("fits");
    const std::string text = packet + std::string(xml::kMaxTextSize - packet.size(), ' ');
    TXMPPacket read;
    read.SetRawXML(text);
    EXPECT_EQ(read.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "fits");
}

TEST(PacketBreadth, AsManySchemasAsFitTheLimitAreReadEachOnItsOwn)
{
    const std::size_t perSchema = SchemaAttribute(500000).size();
    const std::size_t count = (xml::kMaxTextSize - SchemasPacket(0).size()) / perSchema;
    const std::string text = SchemasPacket(count);
    ASSERT_LE(text.size(), xml::kMaxTextSize);
    TXMPPacket packet;
    packet.SetRawXML(text);
    ASSERT_EQ(packet.SchemaCount(), int(count));
    const TXMPSchema* last = packet.FindSchema("u:" + std::to_string(count - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->PropertyCount(), 1);
}

TEST(PacketBreadth, AsManyBagItemsAsFitTheLimitAreReadInOneBag)
{
    const std::size_t count = (xml::kMaxTextSize - BagPacket(0).size()) / std::strlen("<rdf:li/>");
    TXMPPacket packet;
    packet.SetRawXML(BagPacket(count));
    const TXMPSchema* dc = packet.FindSchema(TXMPNamespace::xsDublinCore);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(dc->PropertyCount(), 1);
    EXPECT_EQ(dc->Properties(0).Kind(), TXMPPropertyKind::xpBagArray);
    EXPECT_EQ(dc->Properties(0).SubPropertyCount(), int(count));
}

TEST(PacketDepth, MillionOpenElementsAreRefusedAtTheDepthLimit)
{
    // Within the size limit; the parser gives up one level past its limit.
    const std::string text = kPacketHead + "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:x>" +
                             Repeated("<a>", kMillion);
    ASSERT_LE(text.size(), xml::kMaxTextSize);
    TXMPPacket packet;
    HoldingOld(packet);
    EXPECT_THROW(packet.SetRawXML(text), EInvalidXMPPacket);
    EXPECT_EQ(packet.RawXML(), Packet("old"));
}

TEST(PacketDepth, DeepestStructureTheParserTakesIsReadAndWritten)
{
    // Structures nested as deep as the parser allows: reading and writing
    // them walks the model once per level.
    const std::size_t levels = (xml::kMaxDepth - 6) / 2;
    std::string nest;
    for (std::size_t i = 0; i < levels; ++i)
        nest += "<dc:s><rdf:Description>";
    nest += "<dc:leaf>deep</dc:leaf>";
    for (std::size_t i = 0; i < levels; ++i)
        nest += "</rdf:Description></dc:s>";
    TXMPPacket packet;
    packet.SetRawXML(kPacketHead + "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + nest +
                     "</rdf:Description>" + kPacketTail);
    const TXMPProperty* p = &packet.FindSchema(TXMPNamespace::xsDublinCore)->Properties(0);
    std::size_t depth = 0;
    while (p->Kind() == TXMPPropertyKind::xpStructure) {
        p = &p->SubProperties(0);
        ++depth;
    }
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(p->Value(), "deep");

    // The written model reads back the same.
    packet.SetAboutAttributeValue("changed");
    TXMPPacket again;
    again.SetRawXML(packet.RawXML());
    EXPECT_EQ(again.RawXML(), packet.RawXML());
}

// The writer takes any model it is given; one too large for a JPEG segment
// is refused by the save before the picture changes.
void ExpectSaveIntoJPEGRefusedUnchanged(TExifData& container)
{
    const Bytes picture = Jpeg({App0()});
    TMemoryStream stream;
    stream.WriteBuffer(picture.data(), picture.size());
    EXPECT_THROW(container.SaveToGraphic(stream), EJPEGSegmentTooLarge);
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + stream.Size()), picture);
}

std::size_t Occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(PacketWriter, MillionSchemasAreWrittenEachInItsOwnDescription)
{
    TExifData container;
    TXMPPacket& packet = container.XMPPacket();
    for (std::size_t i = 0; i < kMillion; ++i)
        packet.FindOrAddSchema("u:" + std::to_string(i)).NamespaceInfo().SetPrefix("n");
    const std::string& text = packet.RawXML();
    EXPECT_EQ(Occurrences(text, "<rdf:Description "), kMillion);
    EXPECT_NE(text.find("xmlns:n=\"u:999999\""), std::string::npos);
    ExpectSaveIntoJPEGRefusedUnchanged(container);
}

TEST(PacketWriter, MillionBagItemsAreWrittenInOrder)
{
    TExifData container;
    TXMPProperty& bag = container.XMPPacket().FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("subject");
    bag.SetKind(TXMPPropertyKind::xpBagArray);
    bag.SetSubPropertyCount(int(kMillion));
    bag.SubProperties(int(kMillion) - 1).WriteValue("last");
    const std::string& text = container.XMPPacket().RawXML();
    EXPECT_EQ(Occurrences(text, "<rdf:li>"), kMillion);
    EXPECT_NE(text.find("<rdf:li>last</rdf:li>\n\t\t\t\t</rdf:Bag>"), std::string::npos);
    ExpectSaveIntoJPEGRefusedUnchanged(container);
}

class OnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = qm::test::MakeScratchFolder("qm-limits");
    }
    void TearDown() override { fs::remove_all(FFolder); }

    std::size_t Entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }

    fs::path FFolder;
};

// A JPEG of 100 MB whose XMP is one packet cut into APP1 segments of the
// largest size, as a writer that ignores the segment limit would leave it.
// The segments' data stay zero (holes of a sparse file) apart from the
// first, which holds the packet's start.
void WriteHundredMegabyteJPEG(const fs::path& path, const std::string& packetStart)
{
    constexpr std::size_t kSegmentData = 65533;
    constexpr std::size_t kSegments = (std::size_t(100) << 20) / (kSegmentData + 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Bytes head = Cat({{0xFF, 0xD8}, App0(), XMPSegment(packetStart)});
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    const char header[] = {char(0xFF), char(0xE1), char(0xFF), char(0xFF)};
    for (std::size_t i = 0; i < kSegments; ++i) {
        out.write(header, sizeof header);
        out.seekp(std::streamoff(kSegmentData), std::ios::cur);
    }
    const Bytes tail = PictureTail();
    out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
}

TEST_F(OnDisk, HundredMegabytePacketInAJPEGIsReadOneSegmentAtATime)
{
    const fs::path file = FFolder / "huge.jpg";
    const std::string packetStart = kPacketHead + "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
                                    "<dc:format>" + std::string(60000, 'x');
    WriteHundredMegabyteJPEG(file, packetStart);
    ASSERT_GE(fs::file_size(file), std::uintmax_t(100) << 19);

    TFileStream stream(file.string(), TFileStream::TFileMode::fmOpenReadDenyWrite);
    TReadWatcher watched(stream);
    TExifData container;
    ASSERT_TRUE(container.LoadFromGraphic(watched));
    EXPECT_LE(watched.LargestRead, std::size_t(65535));
    // The first XMP segment, unparsed; its text breaks off, so no model.
    EXPECT_EQ(container.XMPPacket().RawXML(), packetStart);
    EXPECT_EQ(container.XMPPacket().SchemaCount(), 0);
}

struct CutSegment {
    const char* Name;
    Bytes File;
};

const Bytes kSegmentStart = Cat({{0xFF, 0xD8}, App0()});

const CutSegment kCutSegments[] = {
    {"LengthBeyondTheEnd", Cat({kSegmentStart, {0xFF, 0xE1, 0xEA, 0x60}, ToBytes(XMPSignatureText), Bytes(100, ' ')})},
    {"LargestLengthNoData", Cat({kSegmentStart, {0xFF, 0xE1, 0xFF, 0xFF}})},
    {"LengthCutInHalf", Cat({kSegmentStart, {0xFF, 0xE1, 0xEA}})},
    {"WholeXMPThenCutOne", Cat({kSegmentStart, XMPSegment(Packet("first")), {0xFF, 0xE1, 0x10, 0x00, 'x'}})},
};

class SegmentPastTheEnd : public OnDisk, public ::testing::WithParamInterface<CutSegment> {};

TEST_P(SegmentPastTheEnd, WalkLoadAndSaveFailWithAReadErrorAndTheFileStaysAsItWas)
{
    const Bytes& bytes = GetParam().File;
    const fs::path file = FFolder / "cut.jpg";
    WriteFile(file, bytes);

    TMemoryStream memory;
    memory.WriteBuffer(bytes.data(), bytes.size());
    memory.SetPosition(0);
    EXPECT_THROW(
        {
            for (const auto& segment : Enumerate(ParseJPEGSegments(memory, jmsMetadata)))
                (void)segment;
        },
        EReadError);

    TExifData loaded;
    EXPECT_THROW(loaded.LoadFromGraphic(file.string()), EReadError);
    EXPECT_FALSE(loaded.Modified());

    TExifData saving;
    saving.XMPPacket().SetRawXML(Packet("new"));
    EXPECT_THROW(saving.SaveToGraphic(file.string()), EReadError);
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_EQ(Entries(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, SegmentPastTheEnd, ::testing::ValuesIn(kCutSegments),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

} // namespace
} // namespace qm
