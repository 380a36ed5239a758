// The text-in, text-out record API: packet bytes as text, the record read
// from a packet, the record written into one.

#include "description/PacketRecord.h"
#include "platform/XmlError.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// The name becomes part of the test's name, bytes is the raw input, and text is the expected UTF-8
// result.
struct TextCase {
    const char* name;
    std::string bytes;
    std::string text;
};

// U+FFFD in UTF-8. It must stay defined above kTexts, whose initialisers use it: within one source
// file such objects are built in order of definition.
const std::string kFffd = "\xEF\xBF\xBD";

// A sequence that starts well but is cut short gives one replacement character for all its bytes,
// so E2 82 at the end becomes one. Where the second byte already rules the sequence out, as in an
// overlong form, a surrogate half or a value past U+10FFFF, each byte is replaced on its own: ED
// A0 80 gives three. The zero-byte case passes its length 4, as the string would otherwise end at
// the first zero.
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
    // The conversion must leave its own output alone, so text that has already been converted can
    // go through it again unchanged.
    EXPECT_EQ(PacketTextFromBytes(GetParam().text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PacketText, ::testing::ValuesIn(kTexts),
                         [](const auto& test) { return std::string(test.param.name); });

// Declares the rdf and dc prefixes around the given elements, so the tests can use both without
// declaring them.
std::string Packet(const std::string& inside)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           inside + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The write starts from an empty packet, so everything the reader finds must come from the writer.
TEST(PacketRecord, WrittenRecordReadsBackWithEverySetting)
{
    DescriptionSettings settings;
    settings.BarPosition = EBarPosition::Above;
    settings.BarRatio = 0.35f;
    settings.OriginalHeight = 480;
    settings.TextAlign = 2;
    settings.TextScale = 61.5f;
    settings.Margins = 7;
    // An empty packet gets the wrapper and rdf:RDF, declared, and the record.
    const std::string packet = WriteRecordIntoPacket("", "two\r\nlines & <more>", settings).Packet;
    EXPECT_NE(packet.find("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"), std::string::npos) << packet;
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(packet);
    ASSERT_TRUE(record);
    // An XML parser turns a literal CR LF into a single line feed, so this holds only if the
    // carriage return is stored in a form that survives parsing.
    EXPECT_EQ(record->Caption, "two\r\nlines & <more>");
    EXPECT_EQ(record->Items.size(), 8u);
    // The record keeps the position as a number, where 1 is Above; Bar() turns it back into the
    // enumeration.
    EXPECT_EQ(record->BarPosition, 1);
    EXPECT_EQ(record->BarRatio, 0.35f);
    EXPECT_EQ(record->OriginalHeight, 480);
    EXPECT_EQ(record->TextAlign, 2);
    EXPECT_EQ(record->TextScale, 61.5f);
    EXPECT_EQ(record->Margins, 7.0f);
    EXPECT_TRUE(record->HasSettings());
    ASSERT_TRUE(record->Bar());
    EXPECT_EQ(record->Bar()->Position, EBarPosition::Above);
}

TEST(PacketRecord, PacketWithoutDescriptionHoldsNoRecord)
{
    EXPECT_FALSE(ReadRecordFromPacket(""));
    EXPECT_FALSE(ReadRecordFromPacket("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    // A description alone is enough for a record. Its settings are then absent rather than set to
    // defaults, so a caller has to check them separately from the record itself.
    const auto captionOnly = ReadRecordFromPacket(Packet("<dc:description><rdf:Alt><rdf:li>c</rdf:li></rdf:Alt>"
                                                         "</dc:description>"));
    ASSERT_TRUE(captionOnly);
    EXPECT_EQ(captionOnly->Caption, "c");
    EXPECT_TRUE(captionOnly->Items.empty());
    EXPECT_FALSE(captionOnly->BarPosition);
}

TEST(PacketRecord, ByteThatIsNotUtf8ReadsAsAReplacementCharacter)
{
    // A lone E9 byte would make the packet malformed for an XML parser. The read succeeds because
    // the byte is replaced before parsing.
    const std::string packet = Packet("<dc:description><rdf:Alt><rdf:li>caf\xE9</rdf:li></rdf:Alt></dc:description>");
    const auto record = ReadRecordFromPacket(packet);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "caf" + kFffd);
}

// Malformed XML fails on writing as well as on reading, so a damaged packet is reported and not
// overwritten. An element inside the caption's list item is well-formed but is refused too,
// instead of dropping the markup or returning half the text.
TEST(PacketRecord, BrokenXmlAndNestedContentRaise)
{
    EXPECT_THROW(ReadRecordFromPacket("<x:xmpmeta><rdf:RDF></x:xmpmeta>"), xml::EParseError);
    EXPECT_THROW(WriteRecordIntoPacket("<x:xmpmeta><rdf:RDF></x:xmpmeta>", "c", {}), xml::EParseError);
    const std::string nested =
        Packet("<dc:description><rdf:Alt><rdf:li>a<b/>c</rdf:li></rdf:Alt></dc:description>");
    EXPECT_THROW(ReadRecordFromPacket(nested), xml::EXmlError);
}

// The writer has to add rdf:RDF with its namespace declaration inside the existing wrapper, next
// to the foreign element, which must come through unchanged.
TEST(PacketRecord, WrapperWithoutRdfGetsOneAndKeepsWhatItHeld)
{
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other:note xmlns:other=\"urn:other\">"
                               "kept</other:note></x:xmpmeta><?xpacket end=\"w\"?>";
    const std::string written = WriteRecordIntoPacket(packet, "caption", {}).Packet;
    EXPECT_NE(written.find("<other:note xmlns:other=\"urn:other\">kept</other:note>"), std::string::npos) << written;
    const auto record = ReadRecordFromPacket(written);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "caption");
    EXPECT_EQ(record->Items.size(), 8u);
    EXPECT_NE(written.find("xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""), std::string::npos)
        << written;
}

// The packets other programs write: one rdf:Description per namespace, in
// their own order; properties as attributes; other prefixes; no wrapper.
struct LayoutCase {
    const char* name;
    std::string packet;
};

// Both namespace strings must be defined before kLayouts, which joins them into its packets while
// it is being initialised.
const std::string kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kDcNs = "http://purl.org/dc/elements/1.1/";

// Each layout carries the caption "Own", so one test body serves them all. OtherPrefixes binds xmp
// to the wrapper's namespace and r and d to the others, which means that elements can be found
// only by namespace, not by prefix. The two layouts with a Rating show whether unrelated
// properties survive.
const LayoutCase kLayouts[] = {
    {"DescriptionPerNamespace",
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + kRdfNs +
         "'><rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Rating>3</xmp:Rating>"
         "</rdf:Description><rdf:Description rdf:about='' xmlns:dc='" + kDcNs +
         "'><dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Own</rdf:li></rdf:Alt></dc:description>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>"},
    {"AttributesInsteadOfElements",
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + kRdfNs +
         "'><rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='3'/>"
         "<rdf:Description rdf:about='' xmlns:dc='" + kDcNs +
         "' dc:description='Own' dc:format='image/jpeg'/></rdf:RDF></x:xmpmeta>"},
    {"OtherPrefixes",
     "<xmp:xmpmeta xmlns:xmp='adobe:ns:meta/'><r:RDF xmlns:r='" + kRdfNs +
         "'><r:Description xmlns:d='" + kDcNs +
         "'><d:description><r:Alt><r:li xml:lang='x-default'>Own</r:li></r:Alt></d:description>"
         "</r:Description></r:RDF></xmp:xmpmeta>"},
    {"NoWrapper",
     "<rdf:RDF xmlns:rdf='" + kRdfNs + "'><rdf:Description xmlns:dc='" + kDcNs +
         "'><dc:description><rdf:Alt><rdf:li>Own</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>"},
};

class PacketLayout : public ::testing::TestWithParam<LayoutCase> {};

// The search resumes one character after the last match, so overlapping matches count too.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Follows one packet through its whole life: read, captioned, captioned again, read back, and
// restored. Each step takes the packet returned by the step before, because the photo's original
// descriptions travel inside it.
TEST_P(PacketLayout, RecordIsFoundWhereItStandsAndWrittenOnce)
{
    const std::string& packet = GetParam().packet;
    EXPECT_EQ(ReadRecordFromPacket(packet)->Caption, "Own");

    DescriptionSettings settings;
    settings.OriginalHeight = 576;
    // The last argument carries the descriptions found outside the packet. Its first member is
    // empty, yet Own.Xmp comes back as "Own": that text is taken from the packet itself.
    const TRecordedPacket first = WriteRecordIntoPacket(packet, "Tom & Jerry", settings, {"", "exif own", "iptc own"});
    EXPECT_EQ(first.Own.Xmp, "Own");
    EXPECT_EQ(first.Own.Exif, "exif own");
    // The values "new" must be ignored. At this point the file's Exif and IPTC texts would be the
    // earlier caption's copies, and storing them would lose the photo's own words.
    const TRecordedPacket second = WriteRecordIntoPacket(first.Packet, "Again", settings, {"", "new", "new"});
    EXPECT_EQ(second.Own.Exif, "exif own") << "a re-caption keeps what the photo said";
    // One element each, its start and end tag.
    EXPECT_EQ(Count(second.Packet, "description>"), 2u) << second.Packet;
    // The attribute form has to go when the element is written; otherwise the packet would hold
    // two descriptions that disagree.
    EXPECT_EQ(Count(second.Packet, ":description="), 0u) << second.Packet;
    EXPECT_EQ(Count(second.Packet, "subject>"), 2u) << second.Packet;
    EXPECT_EQ(Count(second.Packet, "Rating"), Count(packet, "Rating")) << "other properties stay";

    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(second.Packet);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "Again");
    EXPECT_EQ(record->OriginalHeight, 576);
    EXPECT_EQ(record->Own.Iptc, "iptc own");

    // Removal hands back the stored Exif and IPTC texts for the caller to use, and puts the XMP
    // text back into the packet by itself.
    const TRecordedPacket restored = RemoveRecordFromPacket(second.Packet);
    EXPECT_EQ(restored.Own.Exif, "exif own");
    EXPECT_EQ(restored.Own.Iptc, "iptc own");
    const std::optional<TDescriptionRecord> after = ReadRecordFromPacket(restored.Packet);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Caption, "Own");
    EXPECT_FALSE(after->HasSettings());
    // No trace of the program's own namespace may remain, neither a property nor a declaration.
    EXPECT_EQ(restored.Packet.find("quillmark.app/ns"), std::string::npos) << restored.Packet;
}

INSTANTIATE_TEST_SUITE_P(OtherPrograms, PacketLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& test) { return std::string(test.param.name); });

// An empty caption is not the same as removal: the record stays and reads as empty, while other
// programs see the photo's own description in the packet.
TEST(PacketRecord, AnEmptyCaptionGivesThePhotosOwnDescriptionsBack)
{
    const std::string photo = kLayouts[0].packet;
    const TRecordedPacket captioned = WriteRecordIntoPacket(photo, "Caption", {}, {"", "exif own", std::nullopt});
    // No outside descriptions are passed this time, so whatever emptied.Own holds was read from
    // the packet of the first write.
    const TRecordedPacket emptied = WriteRecordIntoPacket(captioned.Packet, "", {});
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(emptied.Packet);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "") << "the record's caption is empty";
    // Works out what belongs in the Exif and IPTC fields for this caption. With an empty one the
    // photo's own texts return, and the IPTC field it never had stays absent rather than becoming
    // an empty string.
    const TDescriptionCopies copies = DescriptionCopiesFor("", emptied.Own);
    EXPECT_EQ(copies.Exif, "exif own");
    EXPECT_EQ(copies.Iptc, std::nullopt);
    EXPECT_NE(emptied.Packet.find(">Own<"), std::string::npos) << "XMP readers see the photo's own\n"
                                                                << emptied.Packet;
    // The original must still be stored after the emptying write, so that a later removal can
    // restore it.
    EXPECT_EQ(ReadRecordFromPacket(RemoveRecordFromPacket(emptied.Packet).Packet)->Caption, "Own");

    // A photo that had no description of its own has none again.
    const std::string bare = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + kRdfNs + "'/></x:xmpmeta>";
    // Here the two outcomes differ: emptying the caption reads back as an empty string, removing
    // the record as no caption at all.
    const TRecordedPacket none = WriteRecordIntoPacket(bare, "Caption", {});
    EXPECT_EQ(ReadRecordFromPacket(WriteRecordIntoPacket(none.Packet, "", {}).Packet)->Caption, "");
    EXPECT_EQ(ReadRecordFromPacket(RemoveRecordFromPacket(none.Packet).Packet)->Caption, std::nullopt);
}

TEST(PacketRecord, PhotoTextThatXmlCannotHoldIsStoredWithoutIt)
{
    // XML 1.0 has no way to hold the character 01, and FF is never valid in UTF-8. Both are
    // dropped, not replaced by U+FFFD as in packet bytes. The literal is split because "b" is a
    // hexadecimal digit and would be read as part of the escape.
    const TRecordedPacket written = WriteRecordIntoPacket("", "c", {}, {"", std::string("a\x01" "b\xFF"), std::nullopt});
    EXPECT_EQ(written.Own.Exif, "ab");
}

TEST(PacketRecord, ARecordThatCannotBePlacedSaysWhy)
{
    // The root is neither the XMP wrapper nor rdf:RDF, so there is no place for a record. The XML
    // itself is well-formed, hence a different exception from the parse errors above.
    EXPECT_THROW(WriteRecordIntoPacket("<foreign xmlns='urn:f'/>", "c", {}), ERecordNotPlaced);
    const std::string structured =
        "<rdf:RDF xmlns:rdf='" + kRdfNs + "'><rdf:Description xmlns:dc='" + kDcNs +
        "'><dc:subject><rdf:Bag><rdf:li><rdf:Seq/></rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF>";
    // The subject list holds an item with an element inside instead of plain text, and the writer
    // refuses the packet rather than flattening or discarding that item.
    EXPECT_THROW(WriteRecordIntoPacket(structured, "c", {}), ERecordNotPlaced);
}

} // namespace
} // namespace qm
