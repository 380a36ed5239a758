// Parsing text into a tree: what is refused, what the tree keeps, and how
// names and namespaces are resolved.

#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::xml {
namespace {

// Namespaces compare as plain strings, so this has to equal the URI written in the test text, down
// to the closing #.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Direct child elements only, in document order. Text, comments and instructions are skipped, so
// that a test can pick an element by index whatever stands between.
std::vector<NodePtr> Elements(const NodePtr& node)
{
    std::vector<NodePtr> out;
    for (const NodePtr& child : node->ChildNodes()) {
        if (child->Type() == NodeType::Element)
            out.push_back(child);
    }
    return out;
}

struct RefusedText {
    const char* label;
    std::string text;
    // GoogleTest finds this friend through the argument's type and prints the label in its
    // messages. The texts themselves hold control characters and a zero byte, which would garble
    // the output.
    friend void PrintTo(const RefusedText& refused, std::ostream* out) { *out << refused.label; }
};

class ParseRefuses : public ::testing::TestWithParam<RefusedText> {};

// Tries both ways of loading on the same document: TryLoadFromXML must answer false and fill in
// the error, LoadFromXML must throw. After each of them the root is still the one loaded at the
// start, so a refused text never leaves half a tree behind.
TEST_P(ParseRefuses, WithAMessageAndKeepsTheTreeItHad)
{
    Document document;
    document.LoadFromXML("<kept/>");

    std::optional<EParseError> error;
    EXPECT_FALSE(document.TryLoadFromXML(GetParam().text, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->Reason().empty());
    EXPECT_GE(error->Line(), 1u);
    EXPECT_NE(std::string(error->what()).find("line"), std::string::npos);
    ASSERT_NE(document.DocumentElement(), nullptr);
    EXPECT_EQ(document.DocumentElement()->NodeName(), "kept");
    EXPECT_THROW(document.LoadFromXML(GetParam().text), EParseError);
    EXPECT_EQ(document.DocumentElement()->NodeName(), "kept");
}

// Some texts need a second look. ZeroByte passes its length of 8, since a string built from the
// literal alone would end at the zero. InvalidUtf8 has a lead byte followed by "(", which is no
// continuation byte. DuplicateExpandedAttribute writes two different names, but p and q are bound
// to the same URI, so both mean b in urn:x. PrefixOutOfScope declares p on b, whose scope has
// ended when p:c comes. A document type is refused even when it declares nothing.
INSTANTIATE_TEST_SUITE_P(
    BadText, ParseRefuses,
    ::testing::Values(
        RefusedText{"UndeclaredElementPrefix", "<x:a/>"},
        RefusedText{"UndeclaredAttributePrefix", "<a p:b='1'/>"},
        RefusedText{"PrefixOutOfScope", "<a><b xmlns:p='urn:p'/><p:c/></a>"},
        RefusedText{"TwoRootElements", "<a/><b/>"},
        RefusedText{"TextOutsideRoot", "<a/>text"},
        RefusedText{"TextBeforeRoot", "text<a/>"},
        RefusedText{"OnlyWhitespace", "  \n "},
        RefusedText{"Doctype", "<!DOCTYPE a><a/>"},
        RefusedText{"DoctypeWithEntities",
                    "<!DOCTYPE a [<!ENTITY e 'x'><!ENTITY f '&e;&e;&e;'>]><a>&f;</a>"},
        RefusedText{"ExternalEntity", "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>"},
        RefusedText{"UndefinedEntity", "<a>&nbsp;</a>"},
        RefusedText{"TruncatedTag", "<a><b"},
        RefusedText{"UnclosedRoot", "<a><b/>"},
        RefusedText{"MismatchedTag", "<a></b>"},
        RefusedText{"ControlCharacter", std::string("<a>\x01</a>")},
        RefusedText{"ControlCharacterReference", "<a>&#x1;</a>"},
        RefusedText{"ZeroByte", std::string("<a>\0</a>", 8)},
        RefusedText{"InvalidUtf8", "<a>\xC3\x28</a>"},
        RefusedText{"DuplicateAttribute", "<a b='1' b='2'/>"},
        RefusedText{"DuplicateExpandedAttribute", "<a xmlns:p='urn:x' xmlns:q='urn:x' p:b='1' q:b='2'/>"},
        RefusedText{"TwoColonsInElementName", "<a:b:c xmlns:a='urn:a'/>"},
        RefusedText{"LeadingColon", "<:a/>"},
        RefusedText{"TrailingColonInAttribute", "<a b:='1'/>"},
        RefusedText{"EmptyPrefixBinding", "<a xmlns:p=''/>"},
        RefusedText{"XmlnsPrefixedElement", "<xmlns:a/>"},
        RefusedText{"XmlPrefixRebound", "<a xmlns:xml='urn:other'/>"},
        RefusedText{"XmlNamespaceBoundToOtherPrefix", "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>"},
        RefusedText{"XmlnsPrefixDeclared", "<a xmlns:xmlns='urn:x'/>"},
        RefusedText{"ColonInProcessingInstructionTarget", "<?a:b data?><a/>"},
        RefusedText{"UnquotedAttribute", "<a b=1/>"},
        RefusedText{"LessThanInAttribute", "<a b='<'/>"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(XmlParse, ReportsTheLineOfTheFault)
{
    Document document;
    std::optional<EParseError> error;
    EXPECT_FALSE(document.TryLoadFromXML("<a>\n<b>\n<p:c/>\n</b></a>", &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Line(), 3u);
    EXPECT_NE(error->Reason().find("\"p\""), std::string::npos) << error->Reason();
}

// Text of length zero is no error, unlike text of blanks only, which is refused. It replaces the
// earlier tree, so DocumentElement() is null afterwards and callers have to check for that.
TEST(XmlParse, EmptyTextGivesAnEmptyDocument)
{
    Document document;
    document.LoadFromXML("<a/>");
    document.LoadFromXML("");
    EXPECT_FALSE(document.DocumentNode()->HasChildNodes());
    EXPECT_EQ(document.DocumentElement(), nullptr);
    EXPECT_EQ(document.XML(), "");
}

TEST(XmlParse, KeepsTopLevelInstructionsCommentsAndRootInOrder)
{
    Document document;
    document.LoadFromXML("<?xml version='1.0' encoding='ISO-8859-1'?>\n"
                         "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                         "<!-- note -->\n<x:xmpmeta xmlns:x='adobe:ns:meta/'/>\n<?xpacket end='w'?>\n");
    const auto& top = document.DocumentNode()->ChildNodes();
    // Four nodes, not five: the XML declaration gets no node, and the line breaks between the
    // top-level nodes are dropped.
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0]->Type(), NodeType::ProcessingInstruction);
    EXPECT_EQ(top[0]->NodeName(), "xpacket");
    // The value starts after the blank that follows the target. The byte order mark inside it is
    // plain data and must come through unchanged.
    EXPECT_EQ(top[0]->NodeValue(), "begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'");
    EXPECT_EQ(top[1]->Type(), NodeType::Comment);
    EXPECT_EQ(top[1]->NodeName(), "#comment");
    EXPECT_EQ(top[1]->NodeValue(), " note ");
    EXPECT_EQ(top[2]->NodeName(), "x:xmpmeta");
    EXPECT_EQ(top[3]->NodeValue(), "end='w'");
    EXPECT_EQ(document.DocumentNode()->NodeName(), "#document");
    EXPECT_EQ(document.DocumentNode()->Type(), NodeType::Document);
    EXPECT_EQ(top[2]->ParentNode(), document.DocumentNode());
}

TEST(XmlParse, DropsWhitespaceOnlyTextAndKeepsAllOtherText)
{
    Document document;
    document.LoadFromXML("<a>\n\t<b>  padded  </b>\n\t<c> </c><d>x<!--c-->y</d>"
                         "<e><![CDATA[  ]]></e><f>&#xD;</f><g>1 &amp; 2 &lt; 3&#xD;&#10;z</g></a>");
    const auto children = Elements(document.DocumentElement());
    // The six are the elements b to g.
    ASSERT_EQ(document.DocumentElement()->ChildNodes().size(), 6u) << "whitespace between elements is dropped";
    EXPECT_EQ(children[0]->Text(), "  padded  ");
    // A blank is dropped even when it is all that an element holds, so c has no child.
    EXPECT_FALSE(children[1]->HasChildNodes());
    ASSERT_EQ(children[2]->ChildNodes().size(), 3u) << "a comment splits text into two nodes";
    EXPECT_EQ(children[2]->ChildNodes()[0]->NodeValue(), "x");
    EXPECT_EQ(children[2]->ChildNodes()[1]->NodeName(), "#comment");
    EXPECT_EQ(children[2]->ChildNodes()[2]->NodeValue(), "y");
    ASSERT_EQ(children[3]->ChildNodes().size(), 1u) << "character data sections are kept even when blank";
    EXPECT_EQ(children[3]->ChildNodes()[0]->NodeName(), "#cdata-section");
    EXPECT_EQ(children[3]->Text(), "  ");
    EXPECT_FALSE(children[4]->HasChildNodes()) << "a lone carriage return is white space";
    // The carriage return that was dropped as the only content of f is kept here, because it
    // stands in a text node with other characters.
    EXPECT_EQ(children[5]->Text(), "1 & 2 < 3\r\nz");
    EXPECT_EQ(children[5]->ChildNodes()[0]->NodeName(), "#text");
}

// Line breaks written as such, CR LF or a lone CR, become one LF in text. In an attribute value
// each tab or line break becomes a space, so "x\ty\r\nz" gives "x y z", with CR LF counting as
// one. Characters written as references escape both rules, which is the only way a tab or a
// carriage return survives in an attribute.
TEST(XmlParse, NormalisesLineBreaksOfTheTextButNotReferences)
{
    Document document;
    document.LoadFromXML("<a b='x\ty\r\nz' c='&#9;&#xD;'>1\r\n2\r3</a>");
    const NodePtr a = document.DocumentElement();
    EXPECT_EQ(a->Text(), "1\n2\n3");
    EXPECT_EQ(a->GetAttribute("b"), "x y z");
    EXPECT_EQ(a->GetAttribute("c"), "\t\r");
}

TEST(XmlParse, ResolvesNamesAndNamespaces)
{
    Document document;
    document.LoadFromXML("<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='urn:default'>"
                         "<rdf:Description rdf:about='' plain='p' xml:lang='en' xmlns:dc='urn:dc1' dc:format='f'>"
                         "<dc:title xmlns:dc='urn:dc2'/><dc:subject/><bare/></rdf:Description></rdf:RDF>"
                         "</x:xmpmeta>");
    const NodePtr root = document.DocumentElement();
    EXPECT_EQ(root->Prefix(), "x");
    EXPECT_EQ(root->LocalName(), "xmpmeta");
    EXPECT_EQ(root->NamespaceURI(), "adobe:ns:meta/");

    const NodePtr rdf = Elements(root)[0];
    const NodePtr description = Elements(rdf)[0];
    EXPECT_EQ(description->NamespaceURI(), kRdf);
    EXPECT_EQ(description->LocalName(), "Description");

    const auto& attributes = description->Attributes();
    // Namespace declarations count as attributes and keep their place among the others, so
    // xmlns:dc is one of the five.
    ASSERT_EQ(attributes.size(), 5u);
    const char* const names[] = {"rdf:about", "plain", "xml:lang", "xmlns:dc", "dc:format"};
    for (std::size_t i = 0; i < attributes.size(); ++i)
        EXPECT_EQ(attributes[i].QualifiedName, names[i]) << "written order kept";
    EXPECT_EQ(attributes[0].NamespaceURI, kRdf);
    EXPECT_EQ(attributes[0].LocalName, "about");
    // The default namespace urn:default is in scope here, but it applies to elements only, as the
    // bare element further down shows.
    EXPECT_EQ(attributes[1].NamespaceURI, "") << "an unprefixed attribute has no namespace";
    // The xml prefix is bound without any declaration in the text.
    EXPECT_EQ(attributes[2].NamespaceURI, kXmlNamespace);
    EXPECT_EQ(attributes[3].NamespaceURI, kXmlnsNamespace);
    EXPECT_EQ(attributes[3].Prefix, "xmlns");
    EXPECT_EQ(attributes[3].LocalName, "dc");
    EXPECT_EQ(attributes[4].NamespaceURI, "urn:dc1") << "declared later in the same start tag";

    EXPECT_EQ(description->GetAttributeNS(kRdf, "about"), "");
    // The value of rdf:about is empty, so comparing the value says little; the pointer shows that
    // the attribute is there.
    EXPECT_NE(description->FindAttributeNS(kRdf, "about"), nullptr);
    EXPECT_EQ(description->GetAttributeNS(kXmlNamespace, "lang"), "en");
    EXPECT_EQ(description->GetAttribute("xml:lang"), "en");
    // FindAttribute compares the name as written, prefix included, so the local name alone finds
    // nothing.
    EXPECT_EQ(description->FindAttribute("lang"), nullptr);

    const auto properties = Elements(description);
    EXPECT_EQ(properties[0]->NamespaceURI(), "urn:dc2") << "an inner declaration wins";
    EXPECT_EQ(properties[1]->NamespaceURI(), "urn:dc1") << "the outer one is back after the inner scope";
    EXPECT_EQ(properties[2]->NamespaceURI(), "urn:default");
    EXPECT_EQ(properties[2]->Prefix(), "");

    const auto& rdfAttributes = rdf->Attributes();
    // A default declaration has no prefix, yet it belongs to the xmlns namespace and is the
    // exception to the rule that unprefixed attributes have none.
    EXPECT_EQ(rdfAttributes[1].QualifiedName, "xmlns");
    EXPECT_EQ(rdfAttributes[1].LocalName, "xmlns");
    EXPECT_EQ(rdfAttributes[1].NamespaceURI, kXmlnsNamespace);
}

TEST(XmlParse, RefusesNestingBeyondTheLimitWithoutExhaustingTheStack)
{
    // Opens depth elements inside each other and closes them all: a depth of 2 gives
    // <a><a></a></a>.
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "<a>";
        for (std::size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    Document document;
    // The limit itself is still allowed; one level more is the first to be refused.
    EXPECT_TRUE(document.TryLoadFromXML(nested(kMaxDepth)));
    std::optional<EParseError> tooDeep;
    EXPECT_FALSE(document.TryLoadFromXML(nested(kMaxDepth + 1), &tooDeep));
    ASSERT_TRUE(tooDeep.has_value());
    EXPECT_NE(tooDeep->Reason().find("nested"), std::string::npos);
    // Far beyond the limit the answer must still be an ordinary false. A parser that went down all
    // the levels by recursion could run out of stack and end the test program instead.
    EXPECT_FALSE(document.TryLoadFromXML(nested(100000)));
    EXPECT_FALSE(document.TryLoadFromXML(std::string(100000, '<')));
}

TEST(XmlParse, TakesTheTextAsUtf8WhateverTheDeclarationSays)
{
    Document document;
    // The two bytes are one character in UTF-8. Had the declared encoding been followed, they
    // would count as two characters and come out as four bytes.
    document.LoadFromXML("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA4</a>");
    EXPECT_EQ(document.DocumentElement()->Text(), "\xC3\xA4");
}

} // namespace
} // namespace qm::xml
