// Editing a tree: element text, appended elements and their namespaces,
// attributes, and the limits that keep an edited tree serialisable.

#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::xml {
namespace {

// Tests that build or parse small trees, edit them through node pointers and check the result both
// in memory and, in several tests, after writing with XML() and parsing again. The round trip
// catches edits that look right in the tree but would be escaped or normalised wrongly on output.
// Refused edits are expected to throw EXmlError, and the tests that follow a refusal with a count
// or a text check show that the tree kept its earlier content. The last tests cover node lifetime
// and very deep nesting.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

Document Parse(std::string_view text)
{
    Document document;
    document.LoadFromXML(text);
    return document;
}

// Going through at() makes a missing child throw std::out_of_range, so a wrongly shaped tree fails
// the test instead of reading past the end.
NodePtr Child(const NodePtr& node, std::size_t index)
{
    return node->ChildNodes().at(index);
}

// When readable is false, text is nullptr and must not be compared: the test returns before it
// reaches that field. PrintTo makes the test framework show the label in place of the raw struct.
struct TextCase {
    const char* label;
    const char* xml;
    bool readable;
    const char* text;
    friend void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }
};

class ElementText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ElementText, FollowsTheSingleTextNodeRule)
{
    const Document document = Parse(GetParam().xml);
    const NodePtr element = document.DocumentElement();
    if (!GetParam().readable) {
        try {
            (void)element->Text();
            FAIL() << "reading the text should fail";
        } catch (const EXmlError& error) {
            // The expected message contains the element name, so every unreadable case must use r
            // as its root.
            EXPECT_EQ(std::string(error.what()), "Element \"r\" does not contain a single text node");
        }
        // Writing follows the same rule as reading: an element whose content is not plain text is
        // refused, so child elements or comments are not silently lost.
        EXPECT_THROW(element->SetText("new"), EXmlError);
        EXPECT_FALSE(element->IsTextElement());
        return;
    }
    EXPECT_EQ(element->Text(), GetParam().text);
    // The new text holds characters that need care on output. A bare & or < would break the
    // markup, and a literal carriage return would come back as a line feed, because XML parsers
    // normalise line endings.
    element->SetText("new & <improved>\r");
    EXPECT_EQ(element->Text(), "new & <improved>\r");
    // One child is expected whatever the start: the empty element gains a text node, and existing
    // text is replaced, not added to.
    ASSERT_EQ(element->ChildNodes().size(), 1u);
    EXPECT_EQ(Parse(document.XML()).DocumentElement()->Text(), "new & <improved>\r") << document.XML();
}

// Labels become part of the test names, so they must be unique and hold only letters and digits.
// Two adjacent CDATA sections count as two nodes and are not merged into readable text.
INSTANTIATE_TEST_SUITE_P(
    Content, ElementText,
    ::testing::Values(TextCase{"NoChildren", "<r/>", true, ""},
                      TextCase{"WhitespaceOnly", "<r>  \n </r>", true, ""},
                      TextCase{"OneTextNode", "<r>a &amp; b</r>", true, "a & b"},
                      TextCase{"OneCDataSection", "<r><![CDATA[a <b>]]></r>", true, "a <b>"},
                      TextCase{"ChildElement", "<r><c/></r>", false, nullptr},
                      TextCase{"TextAndElement", "<r>t<c/></r>", false, nullptr},
                      TextCase{"TextAroundComment", "<r>a<!--c-->b</r>", false, nullptr},
                      TextCase{"OnlyAComment", "<r><!--c--></r>", false, nullptr},
                      TextCase{"TwoCDataSections", "<r><![CDATA[a]]><![CDATA[b]]></r>", false, nullptr}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(XmlTree, TextThatCannotStayCharacterDataBecomesAPlainTextNode)
{
    // Neither string can be written inside a CDATA section: "]]>" would close it early, and a
    // carriage return needs a character reference, which CDATA does not recognise.
    for (const char* text : {"a]]>b", "a\rb"}) {
        Document document = Parse("<r><![CDATA[old]]></r>");
        document.DocumentElement()->SetText(text);
        EXPECT_EQ(Parse(document.XML()).DocumentElement()->Text(), text) << document.XML();
    }
}

TEST(XmlTree, RefusesTextThatXmlCannotHold)
{
    Document document = Parse("<r>keep</r>");
    // In order: a control character, a NUL, a UTF-8 sequence cut after its lead byte, the
    // noncharacter U+FFFE and an encoded surrogate, U+D800. The NUL needs an explicit length,
    // since a string built from a plain literal would stop at it and be empty.
    for (const std::string& text : {std::string("a\x01"), std::string("\0", 1), std::string("\xC3"),
                                   std::string("\xEF\xBF\xBE"), std::string("\xED\xA0\x80")}) {
        EXPECT_THROW(document.DocumentElement()->SetText(text), EXmlError);
        EXPECT_THROW(document.DocumentElement()->SetAttribute("a", text), EXmlError);
    }
    EXPECT_EQ(document.DocumentElement()->Text(), "keep");
    EXPECT_TRUE(document.DocumentElement()->Attributes().empty());
}

TEST(XmlTree, AddChildTakesTheNamespaceOfTheNearestDeclaration)
{
    Document document = Parse("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/"
                              "02/22-rdf-syntax-ns#'><rdf:Description xmlns:dc='urn:dc'/></rdf:RDF></x:xmpmeta>");
    const NodePtr description = Child(Child(document.DocumentElement(), 0), 0);

    const NodePtr title = description->AddChild("dc:title");
    EXPECT_EQ(title->NamespaceURI(), "urn:dc");
    const NodePtr alt = title->AddChild("rdf:Alt");
    EXPECT_EQ(alt->NamespaceURI(), kRdf) << "declared two levels up";
    // An undeclared prefix is accepted here and leaves the namespace empty; it does not throw.
    const NodePtr unknown = alt->AddChild("q:thing");
    EXPECT_EQ(unknown->NodeName(), "q:thing");
    EXPECT_EQ(unknown->NamespaceURI(), "");
    const NodePtr bare = alt->AddChild("li");
    EXPECT_EQ(bare->NodeName(), "rdf:li") << "an unprefixed name takes the parent's prefix";
    EXPECT_EQ(bare->NamespaceURI(), kRdf);
    // The xml prefix is bound by the XML standard itself, so it resolves without a declaration in
    // the tree.
    EXPECT_EQ(alt->AddChild("xml:x")->NamespaceURI(), kXmlNamespace);

    // Resolving a namespace must not write an xmlns attribute on the new element.
    for (const NodePtr& added : {title, alt, unknown, bare})
        EXPECT_TRUE(added->Attributes().empty());
    EXPECT_EQ(alt->ParentNode(), title);
    EXPECT_EQ(title, description->ChildNodes().back()) << "appended as the last child";
}

TEST(XmlTree, AddChildUnderTheDocumentNode)
{
    Document document;
    const NodePtr root = document.DocumentNode()->AddChild("x:xmpmeta");
    EXPECT_EQ(root->NamespaceURI(), "");
    EXPECT_EQ(document.DocumentElement(), root);
    EXPECT_EQ(root->AddChild("plain")->NodeName(), "x:plain");

    Document unprefixed;
    const NodePtr top = unprefixed.DocumentNode()->AddChild("top");
    EXPECT_EQ(top->NodeName(), "top");
    EXPECT_EQ(top->AddChild("inner")->NodeName(), "inner");

    // With a default namespace the parent has no prefix to pass on, so the name stays "b" while
    // the namespace is still inherited.
    Document withDefault = Parse("<a xmlns='urn:d'/>");
    const NodePtr inDefault = withDefault.DocumentElement()->AddChild("b");
    EXPECT_EQ(inDefault->NodeName(), "b");
    EXPECT_EQ(inDefault->NamespaceURI(), "urn:d");
}

TEST(XmlTree, ASecondTopLevelElementIsRefused)
{
    Document document = Parse("<?xpacket begin=''?><x:xapmeta xmlns:x='adobe:ns:meta/'/>");
    try {
        document.DocumentNode()->AddChild("x:xmpmeta");
        FAIL() << "a second root element was added";
    } catch (const EXmlError& error) {
        EXPECT_NE(std::string(error.what()).find("one top level element"), std::string::npos);
    }
    // The two children are the processing instruction and the original root, so the refused
    // element left nothing behind.
    EXPECT_EQ(document.DocumentNode()->ChildNodes().size(), 2u);
}

TEST(XmlTree, AddChildRefusesBadNamesAndLeafNodes)
{
    Document document = Parse("<a>text<!--c--><?p d?></a>");
    const NodePtr a = document.DocumentElement();
    // Some of these would inject markup if written out unchecked: "a/><b" would close the tag and
    // open another. "xmlns:a" is well formed but uses a prefix reserved for declarations.
    for (const char* name : {"", "1a", "a b", "a:b:c", ":a", "a:", "a/><b", "a x='1'", "xmlns:a", "a>b"})
        EXPECT_THROW(a->AddChild(name), EXmlError) << name;
    // The leaves are a text node, a comment and a processing instruction.
    for (const NodePtr& leaf : a->ChildNodes())
        EXPECT_THROW(leaf->AddChild("b"), EXmlError);
    EXPECT_EQ(a->ChildNodes().size(), 3u);
    // Non-ASCII letters are valid in names, as are hyphens, dots and digits after the first
    // character.
    EXPECT_EQ(a->AddChild("\xC3\xA4-\xC3\xA9.1")->NodeName(), "\xC3\xA4-\xC3\xA9.1");
}

TEST(XmlTree, SetAttributeAddsOrReplacesAndDeclaresPrefixes)
{
    Document document = Parse("<rdf:Description xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                              "rdf:about='' xmlns:dc='urn:old'/>");
    const NodePtr description = document.DocumentElement();
    // The parsed order is xmlns:rdf, rdf:about, xmlns:dc. Replacing keeps the position, so
    // xmlns:dc stays at index 2, and the two new names land at 3 and 4.
    description->SetAttribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
    description->SetAttribute("xmlns:photoshop", "http://ns.adobe.com/photoshop/1.0/");
    description->SetAttribute("rdf:about", "uuid:1");
    description->SetAttribute("plain", "v");

    const auto& attributes = description->Attributes();
    ASSERT_EQ(attributes.size(), 5u);
    EXPECT_EQ(attributes[2].QualifiedName, "xmlns:dc") << "replaced in place";
    EXPECT_EQ(attributes[2].Value, "http://purl.org/dc/elements/1.1/");
    EXPECT_EQ(attributes[3].NamespaceURI, kXmlnsNamespace);
    // An unprefixed attribute belongs to no namespace, even on a prefixed element.
    EXPECT_EQ(attributes[4].NamespaceURI, "");
    EXPECT_EQ(description->GetAttributeNS(kRdf, "about"), "uuid:1");

    // Lookup must see the replaced declaration, not the "urn:old" value that was parsed.
    EXPECT_EQ(description->AddChild("dc:subject")->NamespaceURI(), "http://purl.org/dc/elements/1.1/");
    description->SetAttribute("photoshop:ColorMode", "3");
    EXPECT_EQ(description->FindAttribute("photoshop:ColorMode")->NamespaceURI, "http://ns.adobe.com/photoshop/1.0/");

    const Document reparsed = Parse(document.XML());
    EXPECT_EQ(reparsed.DocumentElement()->GetAttributeNS("http://ns.adobe.com/photoshop/1.0/", "ColorMode"), "3");
}

TEST(XmlTree, SetAttributeRefusesWhatWouldNotParseAgain)
{
    Document document = Parse("<a/>");
    const NodePtr a = document.DocumentElement();
    // The namespace rules forbid binding a prefix to an empty name, declaring xmlns, or tying the
    // reserved xml and xmlns names to other prefixes. The last three pairs fail on the attribute
    // name alone.
    const std::pair<const char*, const char*> refused[] = {
        {"xmlns:p", ""},
        {"xmlns:xmlns", "urn:x"},
        {"xmlns:xml", "urn:x"},
        {"xmlns:p", "http://www.w3.org/XML/1998/namespace"},
        {"xmlns:p", "http://www.w3.org/2000/xmlns/"},
        {"xmlns", "http://www.w3.org/2000/xmlns/"},
        {"a b", "v"},
        {"a:b:c", "v"},
        {"", "v"},
    };
    for (const auto& [name, value] : refused)
        EXPECT_THROW(a->SetAttribute(name, value), EXmlError) << name << "=" << value;
    EXPECT_TRUE(a->Attributes().empty());
    const NodePtr text = Parse("<b>t</b>").DocumentElement()->ChildNodes()[0];
    EXPECT_THROW(text->SetAttribute("a", "v"), EXmlError);
}

TEST(XmlTree, NodesOutliveTheirDocument)
{
    NodePtr kept;
    {
        const Document document = Parse("<a><b>t</b></a>");
        kept = document.DocumentElement()->ChildNodes()[0];
    }
    // Holding a node does not keep its ancestors alive: the parent reads as null once the document
    // is gone, while the node's own subtree stays usable.
    EXPECT_EQ(kept->ParentNode(), nullptr);
    EXPECT_EQ(kept->Text(), "t");
    EXPECT_EQ(kept->AddChild("c")->NodeName(), "c");
}

TEST(XmlTree, AVeryDeepEditedTreeSerialisesAndFreesWithoutRecursion)
{
    constexpr std::size_t kLevels = 100000;
    Document document;
    NodePtr node = document.DocumentNode();
    for (std::size_t i = 0; i < kLevels; ++i)
        node = node->AddChild("d");
    node->SetText("bottom");
    // Drops the outside reference to the deepest node, so that replacing the document below
    // releases the whole chain.
    node.reset();

    const std::string text = document.XML();
    EXPECT_EQ(text.substr(0, 8), "<d>\n\t<d>");
    EXPECT_NE(text.find("<d>bottom</d>"), std::string::npos);
    // The limit is 10,000,000 bytes. One tab per level on both the opening and closing lines would
    // need about 100,000 squared, or ten billion.
    EXPECT_LT(text.size(), kLevels * 100) << "indentation must not grow with the square of the depth";
    // Assigning an empty document frees the old tree here; a destructor that called itself once
    // per level could exhaust the stack at this depth.
    document = Document();
    EXPECT_FALSE(document.DocumentNode()->HasChildNodes());
}

} // namespace
} // namespace qm::xml
