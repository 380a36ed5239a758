// The text-in, text-out record API: packet bytes as text, the record read
// from a packet, the record written into one.

#include "description/PacketRecord.h"
#include "platform/XmlError.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    std::string text;
};

const std::string kFffd = "\xEF\xBF\xBD";

const TextCase kTexts[] = {
    {"AsciiAndUtf8Kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
    {"ZeroBytesBecomeBlanks", std::string("a\0\0b", 4), "a  b"},
    {"LoneLatin1Byte", "caf\xE9!", "caf" + kFffd + "!"},
    {"LoneContinuation", "\x80x", kFffd + "x"},
    {"OverlongSlash", "\xC0\xAF", kFffd + kFffd},
    {"SurrogateHalf", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    {"BeyondUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"CutShortAtTheEnd", "ab\xE2\x82", "ab" + kFffd},
    {"CutShortBeforeAscii", "\xF0\x9F\x98<", kFffd + "<"},
};

class PacketText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PacketText, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    EXPECT_EQ(PacketTextFromBytes(GetParam().bytes), GetParam().text);
    EXPECT_EQ(PacketTextFromBytes(GetParam().text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PacketText, ::testing::ValuesIn(kTexts),
                         [](const auto& test) { return std::string(test.param.name); });

std::string Packet(const std::string& inside)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           inside + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(PacketRecord, WrittenRecordReadsBackWithEverySetting)
{
    DescriptionSettings settings;
    settings.BarPosition = 1;
    settings.BarRatio = 0.35f;
    settings.OriginalHeight = 480;
    settings.TextAlign = 2;
    settings.TextScale = 61.5f;
    settings.Margins = 7;
    // An empty packet gets the wrapper and rdf:RDF, declared, and the record.
    const std::string packet = WriteRecordIntoPacket("", "two\r\nlines & <more>", settings, ",");
    EXPECT_NE(packet.find("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"), std::string::npos) << packet;
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(packet, ",");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "two\r\nlines & <more>");
    EXPECT_EQ(record->Items.size(), 8u);
    EXPECT_EQ(record->BarPosition, 1);
    EXPECT_EQ(record->BarRatio, 0.35f);
    EXPECT_EQ(record->OriginalHeight, 480);
    EXPECT_EQ(record->TextAlign, 2);
    EXPECT_EQ(record->TextScale, 61.5f);
    EXPECT_EQ(record->Margins, 7.0f);
    // A full stop reader cannot read the comma fractions; integers still read.
    const std::optional<TDescriptionRecord> other = ReadRecordFromPacket(packet, ".");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->BarRatio);
    EXPECT_EQ(other->OriginalHeight, 480);
}

TEST(PacketRecord, PacketWithoutDescriptionHoldsNoRecord)
{
    EXPECT_FALSE(ReadRecordFromPacket("", "."));
    EXPECT_FALSE(ReadRecordFromPacket("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", "."));
    const auto captionOnly = ReadRecordFromPacket(Packet("<dc:description><rdf:Alt><rdf:li>c</rdf:li></rdf:Alt>"
                                                         "</dc:description>"),
                                                  ".");
    ASSERT_TRUE(captionOnly);
    EXPECT_EQ(captionOnly->Caption, "c");
    EXPECT_TRUE(captionOnly->Items.empty());
    EXPECT_FALSE(captionOnly->BarPosition);
}

TEST(PacketRecord, ByteThatIsNotUtf8ReadsAsAReplacementCharacter)
{
    const std::string packet = Packet("<dc:description><rdf:Alt><rdf:li>caf\xE9</rdf:li></rdf:Alt></dc:description>");
    const auto record = ReadRecordFromPacket(packet, ".");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "caf" + kFffd);
}

TEST(PacketRecord, BrokenXmlAndNestedContentRaise)
{
    EXPECT_THROW(ReadRecordFromPacket("<x:xmpmeta><rdf:RDF></x:xmpmeta>", "."), xml::EParseError);
    EXPECT_THROW(WriteRecordIntoPacket("<x:xmpmeta><rdf:RDF></x:xmpmeta>", "c", {}, "."), xml::EParseError);
    const std::string nested =
        Packet("<dc:description><rdf:Alt><rdf:li>a<b/>c</rdf:li></rdf:Alt></dc:description>");
    EXPECT_THROW(ReadRecordFromPacket(nested, "."), xml::EXmlError);
}

TEST(PacketRecord, WrapperWithoutRdfGetsOneAndKeepsWhatItHeld)
{
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other:note xmlns:other=\"urn:other\">"
                               "kept</other:note></x:xmpmeta><?xpacket end=\"w\"?>";
    const std::string written = WriteRecordIntoPacket(packet, "caption", {}, ".");
    EXPECT_NE(written.find("<other:note xmlns:other=\"urn:other\">kept</other:note>"), std::string::npos) << written;
    const auto record = ReadRecordFromPacket(written, ".");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "caption");
    EXPECT_EQ(record->Items.size(), 8u);
    EXPECT_NE(written.find("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""), std::string::npos)
        << written;
}

} // namespace
} // namespace qm
