// The packet text written from a model: byte-exact header, footer,
// description and property layout, escaping, and namespaces that cannot be
// declared as they are.

#include "metadata/XMPPacket.h"
#include "metadata/XMPWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qm {
namespace {

using K = TXMPPropertyKind;

// Holds the text up to and including the opening rdf:RDF tag. That tag sits at one tab, so the tab
// counts given to Lines in the tests below start at two for a description.
const std::string Header = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"OstrelExifVersion=1.5.3\">\n"
                           "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
// Ends in a single space with no line feed after it. The comparisons are byte for byte, so an
// editor that trims trailing blanks inside the literal would break them.
const std::string Footer = "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";

// Lines given as (tab count, text), each ending in a line feed.
std::string Lines(const std::vector<std::pair<int, std::string>>& lines)
{
    std::string text;
    for (const auto& [tabs, line] : lines)
        text.append(static_cast<std::size_t>(tabs), '\t').append(line).push_back('\n');
    return text;
}

// A model without schemas writes no rdf:Description at all, not an empty one. The check of the
// last character pins the trailing space of the footer.
TEST(XMPWriter, EmptyPacketIsHeaderThenFooter)
{
    TXMPPacket packet;
    EXPECT_EQ(packet.RawXML(), Header + Footer);
    EXPECT_EQ(packet.RawXML().back(), ' ');
}

// Builds one of each shape through the API (array of structures, simple value, bag, language
// alternative) and compares the whole packet, so a change in indentation, order or declarations
// shows up here first.
TEST(XMPWriter, ModelEditedThroughTheApiWritesTheReferenceLayout)
{
    TXMPPacket packet;
    auto& history = packet.FindOrAddSchema(TXMPNamespace::xsXMPMediaManagement).AddProperty("History");
    history.SetKind(K::xpSeqArray);
    // An item of an array has no name. The writer puts it out as rdf:li, whatever namespace it
    // carries.
    auto& event = history.AddSubProperty("");
    event.SetKind(K::xpStructure);
    auto& action = event.AddSubProperty("action");
    // Only the URI is given here, and the expected text shows the prefix stEvt that belongs to it.
    // As this namespace differs from the xmpMM one around it, the declaration goes on the action
    // element itself.
    action.NamespaceInfo().SetNamespace(KnownNamespaceURI(TXMPNamespace::xsResourceEvent));
    action.WriteValue("saved");

    auto& dc = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
    dc.AddProperty("format").WriteValue("image/jpeg");
    auto& subject = dc.AddProperty("subject");
    subject.SetKind(K::xpBagArray);
    // Writing to a bag splits the text at the comma: "a,b" turns into the two items a and b. The
    // kind has to be set before the value for that.
    subject.WriteValue("a,b");
    auto& description = dc.AddProperty("description");
    description.SetKind(K::xpAltArray);
    // On an alternative array the plain value lands in one item marked xml:lang="x-default", with
    // no item added by hand.
    description.WriteValue("Hi");

    const std::string body = Lines({
        {2, "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">"},
        {3, "<xmpMM:History>"},
        {4, "<rdf:Seq>"},
        {5, "<rdf:li>"},
        {6, "<rdf:Description>"},
        {7, "<stEvt:action xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">saved</stEvt:action>"},
        {6, "</rdf:Description>"},
        {5, "</rdf:li>"},
        {4, "</rdf:Seq>"},
        {3, "</xmpMM:History>"},
        {2, "</rdf:Description>"},
        {2, "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"},
        {3, "<dc:format>image/jpeg</dc:format>"},
        {3, "<dc:subject>"},
        {4, "<rdf:Bag>"},
        {5, "<rdf:li>a</rdf:li>"},
        {5, "<rdf:li>b</rdf:li>"},
        {4, "</rdf:Bag>"},
        {3, "</dc:subject>"},
        {3, "<dc:description>"},
        {4, "<rdf:Alt>"},
        {5, "<rdf:li xml:lang=\"x-default\">Hi</rdf:li>"},
        {4, "</rdf:Alt>"},
        {3, "</dc:description>"},
        {2, "</rdf:Description>"},
    });
    EXPECT_EQ(packet.RawXML(), Header + body + Footer);
}

TEST(XMPWriter, EscapesTheFiveEntitiesAndCarriageReturns)
{
    // A carriage return has to go out as a character reference, because an XML parser turns a
    // literal CR LF into a plain LF; the line feed may stay as it is. Bytes above 0x7F, here the
    // UTF-8 for an accented letter, pass through untouched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"<tag>", "&lt;tag&gt;"},
        {"say \"hi\" 'there'", "say &quot;hi&quot; &apos;there&apos;"},
        {"line\r\nbreak", "line&#xD;\nbreak"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(EscapeXML(text), escaped) << text;
}

TEST(XMPWriter, EscapedValuesReadBackUnchanged)
{
    // Carries the five escaped characters and a CR LF in one value, so the round trip fails if
    // writer and reader disagree on any of them.
    const std::string value = "A & B <c> \"d\" 'e'\r\nf";
    TXMPPacket packet;
    packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("title").WriteValue(value);
    packet.SetAboutAttributeValue("uuid:1&2");
    const std::string text = packet.RawXML();
    // The about value is written as an attribute, by a different route than element text, so its
    // escaping is looked at in the text as well as after reading back.
    EXPECT_NE(text.find("rdf:about=\"uuid:1&amp;2\""), std::string::npos);

    TXMPPacket reread;
    reread.SetRawXML(text);
    EXPECT_EQ(reread.ReadString(TXMPNamespace::xsDublinCore, "title", "missing"), value);
    EXPECT_EQ(reread.AboutAttributeValue(), "uuid:1&2");
}

// A declaration is repeated when either half of the namespace differs from the surrounding one.
// "mine" has the same URI as the schema but another prefix, so Own declares it; List and Shared
// take the schema's namespace over and declare nothing.
TEST(XMPWriter, DeclarationsOnlyWhereTheNamespaceDiffersAndNeverOnItems)
{
    TXMPPacket packet;
    auto& schema = packet.FindOrAddSchema(TXMPNamespace::xsXMPBasic);
    auto& own = schema.AddProperty("Own");
    own.NamespaceInfo().SetPrefix("mine");
    auto& list = schema.AddProperty("List");
    list.SetKind(K::xpBagArray);
    // The prefix set on the item must leave no trace: the item is written as rdf:li, and a
    // declaration for "other" would serve nothing.
    list.AddSubProperty("").NamespaceInfo().SetPrefix("other");
    schema.AddProperty("Shared");

    const std::string body = Lines({
        {2, "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"},
        {3, "<mine:Own xmlns:mine=\"http://ns.adobe.com/xap/1.0/\"></mine:Own>"},
        {3, "<xmp:List>"},
        {4, "<rdf:Bag>"},
        {5, "<rdf:li></rdf:li>"},
        {4, "</rdf:Bag>"},
        {3, "</xmp:List>"},
        {3, "<xmp:Shared></xmp:Shared>"},
        {2, "</rdf:Description>"},
    });
    EXPECT_EQ(packet.RawXML(), Header + body + Footer);
}

TEST(XMPWriter, StructuresInsideItemsSitTwoLevelsBelowTheItem)
{
    TXMPPacket packet;
    auto& list = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("list");
    list.SetKind(K::xpSeqArray);
    // Even without members the structure writes its opening and closing rdf:Description, each on
    // its own line. This keeps it apart from an item with an empty value, which is
    // <rdf:li></rdf:li> on one line.
    list.AddSubProperty("").SetKind(K::xpStructure); // empty structure
    auto& filled = list.AddSubProperty("");
    filled.SetKind(K::xpStructure);
    // The member gets no namespace of its own and comes out as dc:inner, taken over from the
    // schema through the list and its item. The empty array, too, keeps its pair of tags.
    filled.AddSubProperty("inner").SetKind(K::xpAltArray);

    const std::string body = Lines({
        {2, "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"},
        {3, "<dc:list>"},
        {4, "<rdf:Seq>"},
        {5, "<rdf:li>"},
        {6, "<rdf:Description>"},
        {6, "</rdf:Description>"},
        {5, "</rdf:li>"},
        {5, "<rdf:li>"},
        {6, "<rdf:Description>"},
        {7, "<dc:inner>"},
        {8, "<rdf:Alt>"},
        {8, "</rdf:Alt>"},
        {7, "</dc:inner>"},
        {6, "</rdf:Description>"},
        {5, "</rdf:li>"},
        {4, "</rdf:Seq>"},
        {3, "</dc:list>"},
        {2, "</rdf:Description>"},
    });
    EXPECT_EQ(packet.RawXML(), Header + body + Footer);
}

// The three schemas are read in the order z, b, a and must be written as a, b, z. A plain byte
// comparison would put "URN:b" first, as capital letters sort before small ones, so the expected
// order also shows that case is ignored.
TEST(XMPWriter, SchemasFollowTheirUriOrderNotTheReadOrder)
{
    TXMPPacket packet;
    packet.SetRawXML("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                     "<rdf:Description xmlns:z=\"urn:z\" z:a=\"1\"/>"
                     "<rdf:Description xmlns:B=\"URN:b\" B:a=\"2\"/>"
                     "<rdf:Description xmlns:a=\"urn:a\" a:a=\"3\"/>"
                     "</rdf:RDF></x:xmpmeta>");
    // The result of FindProperty is used without a check, so the lookup by URI has to reach the
    // schema that was just read and not add a new one.
    packet.FindOrAddSchema("urn:z").FindProperty("a")->WriteValue("changed");
    const std::string text = packet.RawXML();
    const auto a = text.find("xmlns:a=\"urn:a\"");
    const auto b = text.find("xmlns:B=\"URN:b\"");
    const auto z = text.find("xmlns:z=\"urn:z\"");
    // One assertion is enough for all three: npos is the largest value, so a missing a fails the
    // first comparison below and a missing b the second.
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, z);
}

// A prefix that cannot be declared as it is would give text that does not
// parse (or that parses into another structure); such namespaces get "ns".
TEST(XMPWriter, UndeclarablePrefixesAreReplaced)
{
    struct TCase {
        const char* Uri;
        const char* Prefix;
        const char* Expected;
    };
    // The prefixes rdf, xml and xmlns either have a fixed meaning in XML or are in use by the
    // packet around the member, so binding them to another URI is not possible or would change how
    // the tags are read. The last case has no URI either: there is nothing to declare, and the
    // member is written bare.
    const std::vector<TCase> cases = {
        {"urn:default", "", "<ns:p xmlns:ns=\"urn:default\">v</ns:p>"},
        {"urn:other-rdf", "rdf", "<ns:p xmlns:ns=\"urn:other-rdf\">v</ns:p>"},
        {"urn:other-xml", "xml", "<ns:p xmlns:ns=\"urn:other-xml\">v</ns:p>"},
        {"urn:xmlns", "xmlns", "<ns:p xmlns:ns=\"urn:xmlns\">v</ns:p>"},
        {"", "", "<p>v</p>"},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        auto& structure = packet.FindOrAddSchema(TXMPNamespace::xsXMPBasic).AddProperty("s");
        structure.SetKind(K::xpStructure);
        auto& member = structure.AddSubProperty("p");
        member.NamespaceInfo().SetNamespace(c.Uri, c.Prefix);
        member.WriteValue("v");
        const std::string text = packet.RawXML();
        // Five tabs: the schema's description stands at two, xmp:s at three, the structure's
        // rdf:Description at four and the member at five. The closing line feed makes sure that
        // nothing follows the member on its line.
        EXPECT_NE(text.find(std::string("\t\t\t\t\t") + c.Expected + "\n"), std::string::npos) << c.Uri << "\n"
                                                                                           << text;

        TXMPPacket reread;
        reread.SetRawXML(text);
        const auto* schema = reread.FindSchema(TXMPNamespace::xsXMPBasic);
        ASSERT_NE(schema, nullptr) << c.Uri;
        ASSERT_EQ(schema->PropertyCount(), 1);
        // The counts are asserted before the elements are fetched by index. A wrong prefix could
        // leave the text readable but with the member in another place, and this is where it would
        // show.
        ASSERT_EQ(schema->Properties(0).SubPropertyCount(), 1) << c.Uri << "\n" << text;
        const auto& read = schema->Properties(0).SubProperties(0);
        // The URI identifies the namespace, so it has to survive even where the prefix was
        // exchanged for "ns". The prefix is deliberately not compared.
        EXPECT_EQ(read.NamespaceInfo().URI(), c.Uri);
        EXPECT_EQ(read.Value(), "v");
    }
}

} // namespace
} // namespace qm
