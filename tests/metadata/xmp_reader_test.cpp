// Reading packet text into the model: what counts as a packet, where
// schemas and properties come from, and the raw text the packet keeps.

#include "metadata/FormatConstants.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/XMPErrors.h"
#include "metadata/XMPPacket.h"
#include "metadata/XMPReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm {
namespace {

using K = TXMPPropertyKind;

// Must match the standard RDF namespace URI character for character. Wrap puts it into the
// packets, and the tests that bind other prefixes reuse it to tell a match by URI from a match by
// spelling.
const std::string RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The leading space separates the kind from the property name. Array items have no name, so the
// expected texts show one more blank than the indent: a bag nested at depth 2 prints as four
// spaces, an empty name and " bag". A simple property gets no word because DumpProperties prints
// its value instead.
std::string KindName(K kind)
{
    switch (kind) {
    case K::xpSimple: return "";
    case K::xpStructure: return " struct";
    case K::xpAltArray: return " alt";
    case K::xpBagArray: return " bag";
    case K::xpSeqArray: return " seq";
    }
    // Reached just for a value outside the five enumerators. The question mark then shows up in
    // the dump and makes the comparison fail visibly.
    return "?";
}

// Writes one line per property and then recurses into it, since a property is itself a collection
// of properties. The order is the one the model reports, so a dump also checks the order of
// members.
void DumpProperties(std::string& out, const IXMPPropertyCollection& list, int depth)
{
    for (int i = 0; i < list.PropertyCount(); ++i) {
        const auto& p = list.Properties(i);
        out.append(static_cast<std::size_t>(depth) * 2, ' ').append(p.Name()).append(KindName(p.Kind()));
        // The value is quoted so that an empty simple property, p="", looks different from a
        // structure or array without members, which shows its kind and nothing more.
        if (p.Kind() == K::xpSimple)
            out.append("=\"").append(p.Value()).append("\"");
        // Printed even when just the prefix or the letter case differs from the parent's
        // namespace, as in q="2" {second=urn:c} below a schema first=urn:c.
        if (!p.ParentNamespace())
            out.append(" {").append(p.NamespaceInfo().Prefix()).append("=").append(p.NamespaceInfo().URI()).append("}");
        out.push_back('\n');
        // Simple properties are descended into as well, so members that were wrongly attached to
        // one would appear as extra lines.
        DumpProperties(out, p, depth + 1);
    }
}

// The model as text: "about=", then per schema "prefix=uri" and its
// properties indented by depth, with their own namespace in braces.
std::string Dump(TXMPPacket& packet)
{
    std::string out;
    // An empty about value and a missing one give the same dump, so tests on this text cannot tell
    // them apart.
    if (!packet.AboutAttributeValue().empty())
        out.append("about=").append(packet.AboutAttributeValue()).push_back('\n');
    for (int i = 0; i < packet.SchemaCount(); ++i) {
        const auto& schema = packet.Schemas(i);
        out.append(schema.NamespaceInfo().Prefix()).append("=").append(schema.NamespaceInfo().URI()).push_back('\n');
        DumpProperties(out, schema, 1);
    }
    return out;
}

// Binds the prefixes rdf, a and b for the body; a body that uses another prefix has to declare it
// itself. The body goes in unescaped, which lets the refusal cases pass broken markup through
// here.
std::string Wrap(const std::string& body)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDF +
           "\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">" + body + "</rdf:RDF></x:xmpmeta>";
}

// Passes the length explicitly, so zero bytes inside the text reach the reader. False means the
// text was refused; exceptions are not caught here and go on to the test.
bool Read(TXMPPacket& packet, const std::string& text)
{
    TUserMemoryStream stream(text.data(), text.size());
    return packet.TryLoadFromStream(stream);
}

// Name labels a failure, Body is the markup that the test wraps, and Model is the expected dump.
// Where the test adds the schema line itself, Model holds just the property lines.
struct TReadCase {
    const char* Name;
    const char* Body;
    const char* Model;
};

TEST(XMPReader, DescriptionsGiveSchemasAndProperties)
{
    // Schemas are keyed by namespace URI without regard to letter case: urn:C and URN:c end up in
    // one schema, named after the first property's prefix and URI. The later property keeps its
    // own namespace, hence the braces. Names without a namespace give no property, and rdf:about
    // and rdf:ID give none either, while rdf:type as an element does.
    const std::vector<TReadCase> cases = {
        {"two namespaces",
         "<rdf:Description rdf:about=''><a:p>1</a:p></rdf:Description><rdf:Description><b:q>2</b:q></rdf:Description>",
         "a=urn:a\n  p=\"1\"\nb=urn:b\n  q=\"2\"\n"},
        {"one namespace in two descriptions",
         "<rdf:Description><a:p>1</a:p></rdf:Description><rdf:Description><a:q>2</a:q></rdf:Description>",
         "a=urn:a\n  p=\"1\"\n  q=\"2\"\n"},
        {"about from the first description that has one",
         "<rdf:Description rdf:about=''/><rdf:Description rdf:about='x'/><rdf:Description rdf:about='y'/>",
         "about=x\n"},
        {"about without namespace", "<rdf:Description about='plain'/>", "about=plain\n"},
        {"attributes of a description",
         "<rdf:Description rdf:about='' rdf:ID='i' plain='1' a:attr='v' xml:lang='en'/>",
         "xml=http://www.w3.org/XML/1998/namespace\n  lang=\"en\"\na=urn:a\n  attr=\"v\"\n"},
        {"element in the RDF namespace", "<rdf:Description><rdf:type>t</rdf:type></rdf:Description>",
         "rdf=http://www.w3.org/1999/02/22-rdf-syntax-ns#\n  type=\"t\"\n"},
        {"element without namespace", "<rdf:Description><plain>1</plain></rdf:Description>", ""},
        {"description named in other letter case", "<rdf:description><a:p>1</a:p></rdf:description>",
         "a=urn:a\n  p=\"1\"\n"},
        {"other children of rdf:RDF", "<a:p>1</a:p><!--c--><rdf:Bag/>", ""},
        {"prefix of the first property names the schema",
         "<rdf:Description xmlns:first='urn:c'><first:p>1</first:p></rdf:Description>"
         "<rdf:Description xmlns:second='urn:c'><second:q>2</second:q></rdf:Description>",
         "first=urn:c\n  p=\"1\"\n  q=\"2\" {second=urn:c}\n"},
        {"namespace URIs that differ in case",
         "<rdf:Description xmlns:c='urn:C'><c:p>1</c:p></rdf:Description>"
         "<rdf:Description xmlns:d='URN:c'><d:q>2</d:q></rdf:Description>",
         "c=urn:C\n  p=\"1\"\n  q=\"2\" {d=URN:c}\n"},
        {"default namespace", "<rdf:Description><p xmlns='urn:d'>1</p></rdf:Description>", "=urn:d\n  p=\"1\"\n"},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        // A packet whose rdf:RDF yields no property still counts as read, so the cases with an
        // empty model expect true here too. A failure ends the whole test, because the dump of a
        // refused text would say nothing.
        ASSERT_TRUE(Read(packet, Wrap(c.Body))) << c.Name;
        EXPECT_EQ(Dump(packet), c.Model) << c.Name;
    }
}

TEST(XMPReader, PropertyElementsGiveTheirKindAndMembers)
{
    // Containers are recognised by the exact spelling rdf:Bag, rdf:Seq or rdf:Alt, so rdf:bag and
    // r:Bag leave an empty simple value. Items of an Alt take their xml:lang as name, and one
    // without it is dropped. Of several texts the last one counts, so "one", a comment and "two"
    // give "two". With parseType='Resource' the element's other attributes are left out, and a
    // structure lists attributes before child elements.
    const std::vector<TReadCase> cases = {
        {"text", "<a:p>value</a:p>", "  p=\"value\"\n"},
        {"empty", "<a:p/>", "  p=\"\"\n"},
        {"text and an element of another name", "<a:p>text<a:other/>more</a:p>", "  p=\"\"\n"},
        {"two texts around a comment", "<a:p>one<!--c-->two</a:p>", "  p=\"two\"\n"},
        {"character data", "<a:p><![CDATA[<b>]]></a:p>", "  p=\"<b>\"\n"},
        {"bag", "<a:p><rdf:Bag><rdf:li>1</rdf:li><a:x>2</a:x><rdf:li>3</rdf:li></rdf:Bag></a:p>",
         "  p bag\n    =\"1\"\n    =\"3\"\n"},
        {"sequence of bags", "<a:p><rdf:Seq><rdf:li><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag></rdf:li></rdf:Seq></a:p>",
         "  p seq\n     bag\n      =\"x\"\n"},
        {"alternative", "<a:p><rdf:Alt><rdf:li xml:lang='en'>E</rdf:li><rdf:li>none</rdf:li></rdf:Alt></a:p>",
         "  p alt\n    en=\"E\"\n"},
        {"empty language item", "<a:p><rdf:Alt><rdf:li xml:lang='x-default'/></rdf:Alt></a:p>",
         "  p alt\n    x-default struct\n      lang=\"x-default\" {xml=http://www.w3.org/XML/1998/namespace}\n"},
        {"structure", "<a:p><rdf:Description a:m='v'><a:k>w</a:k><b:n>x</b:n></rdf:Description></a:p>",
         "  p struct\n    m=\"v\"\n    k=\"w\"\n    n=\"x\" {b=urn:b}\n"},
        {"structure of attributes", "<a:p a:m='v' b:n='w'/>", "  p struct\n    m=\"v\"\n    n=\"w\" {b=urn:b}\n"},
        {"parse type resource", "<a:p rdf:parseType='Resource' a:left='out'><a:m>v</a:m><b:n>w</b:n></a:p>",
         "  p struct\n    m=\"v\"\n    n=\"w\" {b=urn:b}\n"},
        {"container in other letter case", "<a:p><rdf:bag><rdf:li>1</rdf:li></rdf:bag></a:p>", "  p=\"\"\n"},
        {"container with another prefix", "<a:p xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><r:Bag><r:li>1</r:li></r:Bag></a:p>",
         "  p=\"\"\n"},
        {"items keep their array's namespace",
         "<a:p><rdf:Seq><rdf:li><rdf:Description><a:m>1</a:m></rdf:Description></rdf:li></rdf:Seq></a:p>",
         "  p seq\n     struct\n      m=\"1\"\n"},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        ASSERT_TRUE(Read(packet, Wrap(std::string("<rdf:Description>") + c.Body + "</rdf:Description>"))) << c.Name;
        // Each body holds a single a:p, so the schema line is the same throughout and is added
        // here.
        EXPECT_EQ(Dump(packet), std::string("a=urn:a\n") + c.Model) << c.Name;
    }
}

TEST(XMPReader, FindsTheRdfElementWithOrWithoutAWrapper)
{
    // These texts do not go through Wrap, so the description declares the prefix a itself.
    const std::string description = "<rdf:Description xmlns:a='urn:a'><a:p>1</a:p></rdf:Description>";
    const std::string rdf = "<rdf:RDF xmlns:rdf='" + RDF + "'>" + description + "</rdf:RDF>";
    struct TCase {
        std::string Name;
        std::string Text;
        bool Found;
    };
    // At the top level the local name decides: f:RDF is taken whatever its namespace, and so are
    // xmpmeta and xapmeta with a foreign prefix or none. Inside a wrapper the element has to be a
    // direct child and spelled rdf:RDF; r:RDF is passed over although it is bound to the RDF
    // namespace.
    const std::vector<TCase> cases = {
        {"bare rdf:RDF", rdf, true},
        {"xmpmeta", "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + rdf + "</x:xmpmeta>", true},
        {"xapmeta with another prefix", "<meta:xapmeta xmlns:meta='urn:m'>" + rdf + "</meta:xapmeta>", true},
        {"wrapper without prefix", "<xmpmeta><other/>" + rdf + "</xmpmeta>", true},
        {"RDF in any namespace", "<f:RDF xmlns:f='urn:f' xmlns:rdf='" + RDF + "'>" + description + "</f:RDF>", true},
        {"wrapper around rdf:RDF bound elsewhere",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><r:RDF xmlns:r='" + RDF + "' xmlns:rdf='" + RDF + "'>" + description +
             "</r:RDF></x:xmpmeta>",
         false},
        {"rdf:RDF below another element", "<x:xmpmeta xmlns:x='adobe:ns:meta/'><x:box>" + rdf + "</x:box></x:xmpmeta>",
         false},
        {"another top-level element", "<other>" + rdf + "</other>", false},
        {"wrapper without rdf:RDF", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", false},
        {"processing instructions around", "<?xpacket begin=''?>" + rdf + "<?xpacket end='w'?>", true},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        EXPECT_EQ(Read(packet, c.Text), c.Found) << c.Name;
        // The one description gives the single schema urn:a. A refused text must leave the new
        // packet without schemas.
        EXPECT_EQ(packet.SchemaCount(), c.Found ? 1 : 0) << c.Name;
    }
}

TEST(XMPReader, TextThatIsNoPacketIsRefusedAndChangesNothing)
{
    // The blanks case passes a length of 5, as the literal would otherwise end at its first zero
    // byte. In the document type and two roots cases the wrapped part would read well alone, so
    // the refusal comes from what was added. The byte C3 starts a two-byte UTF-8 sequence, and the
    // bracket after it cannot continue one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"blanks and zero bytes", std::string(" \n\0\0 ", 5)},
        {"not XML", "this is not XML"},
        {"unclosed element", Wrap("<rdf:Description>")},
        {"undeclared prefix", Wrap("<rdf:Description><u:p>1</u:p></rdf:Description>")},
        {"document type", "<!DOCTYPE x [<!ENTITY e 'boom'>]>" + Wrap("")},
        {"well-formed but no RDF", "<a><b/></a>"},
        {"two roots", Wrap("") + Wrap("")},
        {"invalid UTF-8", Wrap("<rdf:Description about='\xC3('/>")},
        {"byte order mark inside", "<x>\xEF\xBB\xBF" + Wrap("") + "</x>"},
    };
    for (const auto& [name, text] : cases) {
        TXMPPacket packet;
        // Gives the packet a known state with an about value and one schema, so that a partial
        // overwrite by the refused text would show in one of the checks below.
        packet.SetRawXML(Wrap("<rdf:Description rdf:about='keep'><a:p>1</a:p></rdf:Description>"));
        // Taken from the packet and not from the input, because a text without the xpacket start
        // is kept as its serialisation and can differ from what was set.
        const std::string raw = packet.RawXML();
        int changes = 0;
        // Attached after SetRawXML, so the count covers just the refused read and must stay at
        // zero.
        packet.OnChange = [&](TXMPPacket&) { ++changes; };

        EXPECT_FALSE(Read(packet, text)) << name;
        EXPECT_EQ(changes, 0) << name;
        EXPECT_EQ(packet.RawXML(), raw) << name;
        EXPECT_EQ(packet.AboutAttributeValue(), "keep") << name;
        EXPECT_EQ(packet.SchemaCount(), 1) << name;
    }
}

// The same three bytes inside an element belong to the refused texts of the previous test; here
// they stand before the first tag.
TEST(XMPReader, ALeadingByteOrderMarkIsAccepted)
{
    TXMPPacket packet;
    EXPECT_TRUE(Read(packet, "\xEF\xBB\xBF" + Wrap("<rdf:Description><a:p>1</a:p></rdf:Description>")));
    EXPECT_EQ(packet.SchemaCount(), 1);
}

TEST(XMPReader, TheXmpSignatureIsSkippedOnlyWhenWhole)
{
    const std::string packetText = "<?xpacket begin=''?>" + Wrap("<rdf:Description><a:p>1</a:p></rdf:Description>");
    TXMPPacket whole;
    ASSERT_TRUE(Read(whole, std::string(XMPSignature) + packetText));
    EXPECT_EQ(Dump(whole), "a=urn:a\n  p=\"1\"\n");
    // The signature is not part of the kept text. The rest comes back unchanged because it begins
    // with the xpacket start, which keeps the text from being replaced by a serialisation.
    EXPECT_EQ(whole.RawXML(), packetText);

    TXMPPacket partial;
    // The signature is 29 bytes long, a URI and a closing zero byte. With 28 the zero is missing,
    // so nothing is skipped and the URI is left standing before the markup, which makes the text
    // no XML.
    EXPECT_FALSE(Read(partial, std::string(XMPSignature.substr(0, 28)) + packetText));
}

TEST(XMPReader, ReadsFromTheStreamPosition)
{
    const std::string text = "garbage" + Wrap("<rdf:Description><a:p>1</a:p></rdf:Description>");
    TUserMemoryStream stream(text.data(), text.size());
    // Skips the seven letters of "garbage", which would make the text unreadable from position 0.
    // The check on Position then shows that the reader consumed the stream to its end.
    stream.SetPosition(7);
    TXMPPacket packet;
    EXPECT_TRUE(packet.TryLoadFromStream(stream));
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(text.size()));
}

TEST(XMPReader, ZeroBytesBecomeSpacesAndTrailingBlanksAreHarmless)
{
    const std::string body = "<rdf:Description><a:p>1</a:p></rdf:Description>";
    // Both literals contain zero bytes and need their lengths: the processing instruction has 20
    // characters and the zero makes 21, and the tail is a space, a line feed and two zeros.
    const std::string text = std::string("<?xpacket begin=''?>\0", 21) + Wrap(body) + std::string(" \n\0\0", 4);
    TXMPPacket packet;
    ASSERT_TRUE(Read(packet, text));
    // The kept text has the same length as the input. Zeros turn into spaces, while the line feed
    // and the trailing blanks stay, so nothing is trimmed.
    std::string expected = text;
    for (char& c : expected)
        if (c == '\0')
            c = ' ';
    EXPECT_EQ(packet.RawXML(), expected);
    EXPECT_EQ(Dump(packet), "a=urn:a\n  p=\"1\"\n");
}

TEST(XMPReader, TextWithoutTheXpacketStartIsKeptAsItsSerialisation)
{
    // None of these starts with an xpacket instruction that has a begin attribute: the last one
    // has the right name but lacks begin, and the second puts just blanks before the root.
    const std::vector<std::string> starts = {"", "  ", "<?xml version='1.0'?>", "<?xpacket?>"};
    for (const auto& start : starts) {
        const std::string text = start + Wrap("<rdf:Description><a:p>1</a:p></rdf:Description>");
        TXMPPacket packet;
        ASSERT_TRUE(Read(packet, text)) << start;
        // A text that differs from the input shows that it was written from the model. As its
        // exact form is not fixed here, the test reads it back and compares the models.
        EXPECT_NE(packet.RawXML(), text) << start;
        TXMPPacket reread;
        ASSERT_TRUE(Read(reread, packet.RawXML())) << start;
        EXPECT_EQ(Dump(reread), Dump(packet)) << start;
    }
}

TEST(XMPReader, TheFirstXmlPrefixedElementIsCutBeforeParsing)
{
    // The cut works on plain text and not on parsed XML, so a start tag inside a comment counts
    // too and takes everything up to its end tag. Just the first such element goes, which leaves
    // xml:y in place. Without an end tag the text stays as it is; with an end tag that lacks its
    // closing bracket, the cut runs to the end of the text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<a><xml:x>y</xml:x><b/></a>", "<a><b/></a>"},
        {"<xml:x><z/></xml:x>rest<xml:y/>", "rest<xml:y/>"},
        {"<!-- <xml:x> -->body</xml:x>tail", "<!-- tail"},
        {"<a><xml:open>", "<a><xml:open>"},
        {"<a><xml:x>unterminated</xml:x", "<a>"},
        {"<a/>", "<a/>"},
    };
    for (const auto& [text, cut] : cases) {
        // The function edits its argument in place, so each case works on a copy and the original
        // stays available for the failure message.
        std::string result = text;
        CutXMLPrefixedElement(result);
        EXPECT_EQ(result, cut) << text;
    }

    TXMPPacket packet;
    // Without the cut this text would have two root elements and be refused, so a successful read
    // shows that the cut comes before parsing.
    EXPECT_TRUE(Read(packet, "<xml:note>hi</xml:note>" + Wrap("<rdf:Description><a:p>1</a:p></rdf:Description>")));
    EXPECT_EQ(Dump(packet), "a=urn:a\n  p=\"1\"\n");
}

TEST(XMPReader, NamespaceDeclarationsAreRecognisedByPrefixOrNamespace)
{
    // The fields are qualified name, prefix, local name, namespace URI and value. Either sign is
    // enough: the third case has the xmlns prefix but no namespace, the second has no prefix but
    // the namespace. A name that merely begins with the letters xmlns has neither.
    const std::vector<std::pair<xml::Attribute, bool>> cases = {
        {{"xmlns:dc", "xmlns", "dc", "http://www.w3.org/2000/xmlns/", "urn:dc"}, true},
        {{"xmlns", "", "xmlns", "http://www.w3.org/2000/xmlns/", "urn:d"}, true},
        {{"xmlns:x", "xmlns", "x", "", "urn:x"}, true},
        {{"dc:format", "dc", "format", "http://purl.org/dc/elements/1.1/", "x"}, false},
        {{"xmlnsx", "", "xmlnsx", "", "x"}, false},
    };
    for (const auto& [attribute, expected] : cases)
        EXPECT_EQ(IsNamespaceDeclaration(attribute), expected) << attribute.QualifiedName;
}

// A stream that promises more bytes than it has.
class TShortStream : public TMemoryStream {
public:
    // Takes the number of bytes to claim beyond those really written, so a reader that trusts Size
    // runs out of data early.
    explicit TShortStream(std::int64_t missing) : FMissing(missing) {}
    std::int64_t Size() override { return TMemoryStream::Size() + FMissing; }

private:
    std::int64_t FMissing;
};

TEST(XMPReader, AShortStreamRaisesAReadErrorAndChangesNothing)
{
    TXMPPacket packet;
    packet.SetRawXML(Wrap("<rdf:Description><a:p>1</a:p></rdf:Description>"));
    const std::string raw = packet.RawXML();

    // A size far beyond memory must not be allocated up front: within the
    // size that the reader parses the buffer grows with the bytes that
    // arrive; beyond it the stream is refused unread.
    const std::int64_t limit = static_cast<std::int64_t>(xml::kMaxTextSize);
    // The wrapped text is shorter than 1000 bytes, so limit - 1000 still promises a total within
    // the limit and the read fails for lack of data. The last value, 2 to the power of 50, is
    // refused for its size. It is shifted as a 64-bit number because an int could not hold it.
    for (const std::int64_t missing : {std::int64_t{100}, limit - 1000, std::int64_t{1} << 50}) {
        TShortStream stream(missing);
        const std::string text = Wrap("<rdf:Description><b:q>2</b:q></rdf:Description>");
        stream.WriteBuffer(text.data(), text.size());
        // Writing leaves the position behind the text, and the reader starts at the current
        // position, so without this step it would find no bytes at all.
        stream.SetPosition(0);
        if (missing < limit)
            EXPECT_THROW(packet.TryLoadFromStream(stream), EReadError) << missing;
        else
            EXPECT_THROW(packet.TryLoadFromStream(stream), EXMPPacketTooLarge) << missing;
        EXPECT_EQ(packet.RawXML(), raw);
        EXPECT_EQ(Dump(packet), "a=urn:a\n  p=\"1\"\n");
    }
}

TEST(XMPReader, TheBuiltInTemplateReadsIntoItsSchemas)
{
    const std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 9.0-c000 79.171c27fab, 2022/08/16-22:35:41        \">\n"
        "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "\t\t<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
        "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmpMM:DocumentID=\"AF085B3DC1D443BAAC7C5ED11B459A50\" "
        "xmpMM:InstanceID=\"xmp.iid:bc546792-c5a4-4847-95a2-2ef6298c239f\" "
        "xmpMM:OriginalDocumentID=\"AF085B3DC1D443BAAC7C5ED11B459A50\" dc:format=\"image/jpeg\" "
        "photoshop:ColorMode=\"3\" photoshop:AuthorsPosition=\"Moorwatch\" xmp:CreateDate=\"2022-06-06T07:17+03:00\" "
        "xmp:MetadataDate=\"2022-11-28T19:57:21+02:00\" xmp:ModifyDate=\"2022-11-28T19:57:21+02:00\">\n"
        "\t\t\t<xmpMM:History>\n\t\t\t\t<rdf:Seq>\n"
        "\t\t\t\t\t<rdf:li stEvt:action=\"saved\" stEvt:instanceID=\"xmp.iid:99d2a543-3199-4d61-892f-21738da4ec3c\" "
        "stEvt:when=\"2022-11-28T19:51:50+02:00\" stEvt:softwareAgent=\"Corvell Quillpage v2.0.0b\" "
        "stEvt:changed=\"/\"/>\n"
        "\t\t\t\t</rdf:Seq>\n\t\t\t</xmpMM:History>\n"
        "\t\t\t<dc:description>\n\t\t\t\t<rdf:Alt>\n\t\t\t\t\t<rdf:li xml:lang=\"x-default\"/>\n"
        "\t\t\t\t</rdf:Alt>\n\t\t\t</dc:description>\n"
        "\t\t\t<dc:subject>\n\t\t\t\t<rdf:Bag>\n"
        "\t\t\t\t\t<rdf:li>pos=</rdf:li>\n\t\t\t\t\t<rdf:li>height=</rdf:li>\n"
        "\t\t\t\t\t<rdf:li>textalign=</rdf:li>\n\t\t\t\t\t<rdf:li>fontsize=</rdf:li>\n"
        "\t\t\t\t</rdf:Bag>\n\t\t\t</dc:subject>\n"
        "\t\t</rdf:Description>\n\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    // The event members belong to another namespace than the xmpMM schema they sit under, so each
    // of their lines ends with this suffix.
    const std::string event = "{stEvt=http://ns.adobe.com/xap/1.0/sType/ResourceEvent#}\n";
    const std::string model =
        "photoshop=http://ns.adobe.com/photoshop/1.0/\n"
        "  ColorMode=\"3\"\n"
        "  AuthorsPosition=\"Moorwatch\"\n"
        "xmp=http://ns.adobe.com/xap/1.0/\n"
        "  CreateDate=\"2022-06-06T07:17+03:00\"\n"
        "  MetadataDate=\"2022-11-28T19:57:21+02:00\"\n"
        "  ModifyDate=\"2022-11-28T19:57:21+02:00\"\n"
        "xmpMM=http://ns.adobe.com/xap/1.0/mm/\n"
        "  DocumentID=\"AF085B3DC1D443BAAC7C5ED11B459A50\"\n"
        "  InstanceID=\"xmp.iid:bc546792-c5a4-4847-95a2-2ef6298c239f\"\n"
        "  OriginalDocumentID=\"AF085B3DC1D443BAAC7C5ED11B459A50\"\n"
        "  History seq\n"
        "     struct\n"
        "      action=\"saved\" " + event +
        "      instanceID=\"xmp.iid:99d2a543-3199-4d61-892f-21738da4ec3c\" " + event +
        "      when=\"2022-11-28T19:51:50+02:00\" " + event +
        "      softwareAgent=\"Corvell Quillpage v2.0.0b\" " + event +
        "      changed=\"/\" " + event +
        "dc=http://purl.org/dc/elements/1.1/\n"
        "  format=\"image/jpeg\"\n"
        "  description alt\n"
        "    x-default struct\n"
        "      lang=\"x-default\" {xml=http://www.w3.org/XML/1998/namespace}\n"
        "  subject bag\n"
        "    =\"pos=\"\n"
        "    =\"height=\"\n"
        "    =\"textalign=\"\n"
        "    =\"fontsize=\"\n";
    TXMPPacket packet;
    packet.SetRawXML(text);
    EXPECT_EQ(Dump(packet), model);
    EXPECT_EQ(packet.RawXML(), text);
    EXPECT_FALSE(packet.Empty());
}

TEST(XMPReader, DeepNestingReadsUpToTheDocumentDepthLimit)
{
    // Builds structures nested to the given depth, each the sole member of the one around it, with
    // an empty structure innermost. The wrapper, rdf:RDF and rdf:Description add three more
    // element levels.
    const auto nested = [](std::size_t depth) {
        std::string body;
        for (std::size_t i = 0; i < depth; ++i)
            body += "<a:p rdf:parseType='Resource'>";
        for (std::size_t i = 0; i < depth; ++i)
            body += "</a:p>";
        return Wrap("<rdf:Description>" + body + "</rdf:Description>");
    };
    TXMPPacket packet;
    ASSERT_TRUE(Read(packet, nested(900)));
    const TXMPProperty* property = &packet.Schemas(0).Properties(0);
    // Starts at 1 because the pointer already stands on the outermost property; each step down
    // adds one, so 900 nested elements must count to 900.
    int depth = 1;
    while (property->SubPropertyCount() > 0) {
        property = &property->SubProperties(0);
        ++depth;
    }
    EXPECT_EQ(depth, 900);
    // The text has no xpacket start, so the kept text is a serialisation, and writing has to cope
    // with the 900 levels too.
    EXPECT_FALSE(packet.RawXML().empty());
    EXPECT_FALSE(Read(packet, nested(xml::kMaxDepth + 10)));
}

TEST(XMPReader, ThousandsOfSchemasComeOutSorted)
{
    std::string body;
    // Counts down so that the descriptions do not arrive in the order that is checked below. They
    // share the prefix n, bound to a new URI each time, so 5000 schemas also show that grouping
    // goes by URI and not by prefix.
    for (int i = 4999; i >= 0; --i)
        body += "<rdf:Description xmlns:n='urn:n" + std::to_string(i) + "'><n:p>" + std::to_string(i) +
                "</n:p></rdf:Description>";
    TXMPPacket packet;
    ASSERT_TRUE(Read(packet, Wrap(body)));
    ASSERT_EQ(packet.SchemaCount(), 5000);
    // The order is that of text and not of numbers: urn:n10 comes before urn:n2. The strict
    // comparison also rules out two schemas with the same URI.
    for (int i = 1; i < packet.SchemaCount(); ++i)
        ASSERT_LT(packet.Schemas(i - 1).NamespaceInfo().URI(), packet.Schemas(i).NamespaceInfo().URI());
}

TEST(XMPReader, ALargePacketReadsWhole)
{
    // As large as the reader takes.
    const std::string value(xml::kMaxTextSize - 4096, 'v');
    TXMPPacket packet;
    // The value is 4096 bytes below the limit, which leaves room for the processing instruction
    // and the surrounding elements.
    ASSERT_TRUE(Read(packet, "<?xpacket begin=''?>" + Wrap("<rdf:Description><a:p>" + value + "</a:p></rdf:Description>")));
    EXPECT_EQ(packet.ReadString("urn:a", "p", ""), value);
}

// Binary mode keeps the bytes free of line-end translation. A file that cannot be opened gives an
// empty string and no error.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The packets of a sample file: a sidecar's whole text, or the data of every
// APP1 segment of a JPEG that carries the XMP signature, behind it.
std::vector<std::string> PacketsIn(const std::filesystem::path& path)
{
    const std::string bytes = ReadFile(path);
    // The extension has to be spelled .xmp in lower case; a file with another one must pass the
    // JPEG check below to give packets.
    if (path.extension() == ".xmp")
        return {bytes};
    std::vector<std::string> packets;
    TUserMemoryStream stream(bytes.data(), bytes.size());
    if (!IsJPEGStream(stream))
        return packets;
    try {
        const auto parser = ParseJPEGSegments(stream, jmsMetadata);
        while (parser->MoveNext()) {
            auto& data = parser->Current()->Data();
            // A view into the current segment's data, valid just while that segment is. Matching
            // packets are copied into the result before the parser moves on.
            const std::string_view segment(reinterpret_cast<const char*>(data.Memory()),
                                           static_cast<std::size_t>(data.Size()));
            // For a segment shorter than the signature, substr returns what there is, so the
            // comparison fails without an exception.
            if (segment.substr(0, XMPSignature.size()) == XMPSignature)
                packets.emplace_back(segment.substr(XMPSignature.size()));
        }
    } catch (const Exception&) {
        // A damaged file ends the walk; the packets found so far count.
    }
    return packets;
}

std::vector<std::filesystem::path> CorpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QM_CORPUS_DIR))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // The directory iterator gives no fixed order; sorting makes runs and their failure messages
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(XMPReaderCorpus, EveryPacketThatReadsWritesAndReadsBackToTheSameModel)
{
    if (!std::filesystem::is_directory(QM_CORPUS_DIR))
        GTEST_SKIP() << "no sample files at " << QM_CORPUS_DIR;
    int read = 0;
    for (const auto& path : CorpusFiles()) {
        for (const auto& text : PacketsIn(path)) {
            TXMPPacket packet;
            if (!Read(packet, text))
                continue;
            ++read;
            const std::string model = Dump(packet);
            // Drops the kept text so that RawXML has to write from the model. Otherwise a packet
            // with the xpacket start would hand back its original text and the writer would not be
            // tested.
            packet.ResetRawXMLCache();
            const std::string written = packet.RawXML();

            TXMPPacket reread;
            ASSERT_TRUE(Read(reread, written)) << path << "\n" << written;
            EXPECT_EQ(Dump(reread), model) << path;
            reread.ResetRawXMLCache();
            // Writing must settle after one round: the text made from the reread model has to
            // equal the first written text byte for byte.
            EXPECT_EQ(reread.RawXML(), written) << path;
        }
    }
    // Keeps the test from passing when the directory holds no readable packet and the loop has
    // checked nothing.
    EXPECT_GT(read, 0);
}

TEST(XMPReaderCorpus, EverySampleFileReadsOrIsRefusedQuietly)
{
    if (!std::filesystem::is_directory(QM_CORPUS_DIR))
        GTEST_SKIP() << "no sample files at " << QM_CORPUS_DIR;
    for (const auto& path : CorpusFiles()) {
        const std::string bytes = ReadFile(path);
        TXMPPacket packet;
        // Feeds the whole file, JPEG or not, through the lazy path: the block is handed over
        // empty, filled on the next line, and SchemaCount is the first call that asks for the
        // model.
        packet.SetDataToLazyLoad(std::make_shared<TMetadataBlock>());
        packet.DataToLazyLoad()->Data().WriteBuffer(bytes.data(), bytes.size());
        EXPECT_NO_THROW(packet.SchemaCount()) << path;
        TXMPPacket direct;
        // The result is ignored on purpose, since a refusal is as good as a read here; just an
        // exception fails the test.
        EXPECT_NO_THROW(Read(direct, bytes)) << path;
    }
}

} // namespace
} // namespace qm
