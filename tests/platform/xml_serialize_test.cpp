// Serialising a tree: the layout, the escaping, and that parsing the output
// gives the same tree again.

#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qm::xml {
namespace {

// Every node with its kind, names, namespace, value and attributes, one line
// each in document order, so that two trees compare as two strings.
std::string Dump(const Document& document)
{
    std::string out;
    // An explicit stack instead of recursion, so a deep tree costs heap memory and not call stack.
    // It holds plain pointers into the document, which stays alive for the whole call.
    std::vector<std::pair<const Node*, std::size_t>> pending{{document.DocumentNode().get(), 0}};
    while (!pending.empty()) {
        // Copied, not bound by reference, because pop_back destroys the entry.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        out.append(depth, ' ');
        out += std::to_string(static_cast<int>(node->Type())) + " " + node->NodeName() + " {" +
               node->NamespaceURI() + "} [" + node->NodeValue() + "]";
        for (const Attribute& a : node->Attributes())
            out += " " + a.QualifiedName + "{" + a.NamespaceURI + "}=[" + a.Value + "]";
        out += "\n";
        const auto& children = node->ChildNodes();
        // Pushed last to first, so that the first child is popped next and the lines come out in
        // document order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(it->get(), depth + 1);
    }
    return out;
}

// LoadFromXML throws on text it refuses, so a mistake in a test's own text ends that test with the
// parse error.
Document Parse(std::string_view text)
{
    Document document;
    document.LoadFromXML(text);
    return document;
}

// Compares the tree read from the text with the tree read back from its output, then the two
// outputs. The original text is never compared, since quotes and blanks may change on the way. A
// failed ASSERT leaves only this helper; the caller goes on with its next text.
void ExpectStableRoundTrip(std::string_view text, const std::string& label)
{
    const Document first = Parse(text);
    const std::string written = first.XML();
    Document second;
    std::optional<EParseError> error;
    ASSERT_TRUE(second.TryLoadFromXML(written, &error)) << label << ": " << error->what() << "\n" << written;
    EXPECT_EQ(Dump(second), Dump(first)) << label;
    EXPECT_EQ(second.XML(), written) << label << ": writing is stable";
}

// Child elements get a line and a tab each, until an element holds text: mixed stays on one line
// with everything below it, even j, which has no text of its own, because added blanks would
// become part of the content. Attribute values change to double quotes, while the data of an
// instruction is written as it was read.
TEST(XmlSerialize, WritesTheReadableLayout)
{
    const Document document = Parse(
        "<?xpacket begin='\xEF\xBB\xBF' id='W'?><!--top--><x:a xmlns:x='urn:x' x:v='1'>  <b>  <c/> <d>text</d>"
        "<?pi data?><?empty?><!-- c --></b><mixed>one<i>two</i><j><k/></j>three</mixed><e></e>"
        "<f><![CDATA[<raw>]]></f></x:a><?xpacket end='w'?>");
    EXPECT_EQ(document.XML(),
              "<?xpacket begin='\xEF\xBB\xBF' id='W'?>\n"
              "<!--top-->\n"
              "<x:a xmlns:x=\"urn:x\" x:v=\"1\">\n"
              "\t<b>\n"
              "\t\t<c/>\n"
              "\t\t<d>text</d>\n"
              "\t\t<?pi data?>\n"
              "\t\t<?empty?>\n"
              "\t\t<!-- c -->\n"
              "\t</b>\n"
              "\t<mixed>one<i>two</i><j><k/></j>three</mixed>\n"
              "\t<e/>\n"
              "\t<f><![CDATA[<raw>]]></f>\n"
              "</x:a>\n"
              "<?xpacket end='w'?>\n");
}

TEST(XmlSerialize, EscapesTextAndAttributeValues)
{
    Document document = Parse("<a/>");
    const NodePtr a = document.DocumentElement();
    const std::string hostile = "<&>\"'\r\n\t]]> \xE2\x82\xAC";
    // In an attribute, CR, LF and tab are written as references, since the parser would turn the
    // plain characters into spaces.
    a->SetAttribute("v", hostile);
    // In text only CR needs a reference, as it would come back as LF. Here > is escaped, because
    // ]]> may not stand in text, and the quotes stay plain.
    a->AddChild("t")->SetText(hostile);
    // Setting an empty text gives <empty></empty> and not the short form <empty/>.
    a->AddChild("empty")->SetText("");
    EXPECT_EQ(document.XML(), "<a v=\"&lt;&amp;>&quot;'&#xD;&#xA;&#x9;]]> \xE2\x82\xAC\">\n"
                              "\t<t>&lt;&amp;&gt;\"'&#xD;\n\t]]&gt; \xE2\x82\xAC</t>\n"
                              "\t<empty></empty>\n"
                              "</a>\n");
    const Document reparsed = Parse(document.XML());
    EXPECT_EQ(reparsed.DocumentElement()->GetAttribute("v"), hostile);
    EXPECT_EQ(reparsed.DocumentElement()->ChildNodes()[0]->Text(), hostile);
    EXPECT_EQ(reparsed.DocumentElement()->ChildNodes()[1]->Text(), "");
}

TEST(XmlSerialize, ParsingTheOutputGivesTheSameTree)
{
    const std::pair<const char*, const char*> cases[] = {
        {"namespaces", "<r:a xmlns:r='urn:r' xmlns='urn:d'><b r:x='1' y='2'><r:c xmlns:r='urn:other'/></b></r:a>"},
        {"references", "<a v='&#xD;&#xA;&#x9;x'>&#xD;&lt;&gt;&amp;&#x10FFFF;</a>"},
        {"mixed", "<a>x <b>y</b> z<!-- c -->w<![CDATA[ ]]>v</a>"},
        {"text with outer blanks", "<a>  x  </a>"},
        {"top-level", "<!-- 1 --><?p?><a/><!-- 2 --><?q r?>"},
        {"empty elements", "<a><b></b><c/><d>\n</d></a>"},
    };
    for (const auto& [label, text] : cases)
        ExpectStableRoundTrip(text, label);
}

// Corpus files: whole XMP sidecars, and the packets found inside pictures.
TEST(XmlSerialize, CorpusPacketsSurviveARoundTrip)
{
    const std::filesystem::path corpus(QM_CORPUS_DIR);
    if (!std::filesystem::is_directory(corpus))
        GTEST_SKIP() << "no sample files at " << corpus;
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string bytes = buffer.str();
        std::string_view packet = bytes;
        // In other files the packet is cut out by its tags; the 12 is the length of the closing
        // tag, so that it is included. The view points into bytes, which lives until the end of
        // the round.
        if (entry.path().extension() != ".xmp") {
            const auto begin = bytes.find("<x:xmpmeta");
            const auto end = bytes.find("</x:xmpmeta>", begin);
            if (begin == std::string::npos || end == std::string::npos)
                continue;
            packet = std::string_view(bytes).substr(begin, end + 12 - begin);
        }
        Document document;
        if (!document.TryLoadFromXML(packet))
            continue; // Malformed samples are the parse tests' business.
        ExpectStableRoundTrip(packet, entry.path().filename().string());
        ++checked;
    }
    // Without this, a folder in which no sample could be read would pass unnoticed.
    EXPECT_GT(checked, 0u);
}

TEST(XmlSerialize, ASubtreeAloneAndAnEmptyDocument)
{
    const Document document = Parse("<a><b x='1'><c>t</c></b></a>");
    // The subtree starts at the left margin whatever its depth in the document, and has no line
    // break at the end, unlike the output of XML().
    EXPECT_EQ(Serialize(*document.DocumentElement()->ChildNodes()[0]), "<b x=\"1\">\n\t<c>t</c>\n</b>");
    EXPECT_EQ(Document().XML(), "");
}

} // namespace
} // namespace qm::xml
