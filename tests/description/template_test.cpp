// The built-in packet templates: their exact text and the tree they give.

#include "description/Namespaces.h"
#include "description/Template.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// Pins the built-in packet template in three ways: as text line by line, as a parsed tree, and as
// a round trip through the parser and serialiser. Lines cuts the text at each \n and keeps what
// follows the last one, so "a\n" gives "a" and an empty string. That is why 27 lines stand for 26
// line breaks and the last line is empty. The tree test then looks at the same text through the
// document layer, where attribute order and node kinds count and the indentation is no longer
// visible.
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The condition assigns "to" before anything reads it, and the step sets "from" just past the
    // line break, so two breaks in a row give an empty line.
    for (std::size_t to; (to = text.find('\n', from)) != std::string_view::npos; from = to + 1)
        lines.emplace_back(text.substr(from, to - from));
    lines.emplace_back(text.substr(from));
    return lines;
}

TEST(PacketTemplate, IsTheBuiltInPacketLineByLine)
{
    const std::vector<std::string> lines = Lines(BuiltInPacketTemplate());
    // An ASSERT, because the fixed indexes below would run past the end of a shorter vector. The
    // indexes count from 0.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[0], "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    EXPECT_EQ(lines[1], "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 9.0-c000 79.171c27fab, "
                        "2022/08/16-22:35:41        \">");
    EXPECT_EQ(lines[2], "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">");
    EXPECT_EQ(lines[6], "\t\t\t\t\t<rdf:li stEvt:action=\"saved\" "
                        "stEvt:instanceID=\"xmp.iid:99d2a543-3199-4d61-892f-21738da4ec3c\" "
                        "stEvt:when=\"2022-11-28T19:51:50+02:00\" stEvt:softwareAgent=\"Corvell Quillpage v2.0.0b\" "
                        "stEvt:changed=\"/\"/>");
    EXPECT_EQ(lines[11], "\t\t\t\t\t<rdf:li xml:lang=\"x-default\"/>");
    EXPECT_EQ(lines[16], "\t\t\t\t\t<rdf:li>pos=</rdf:li>");
    EXPECT_EQ(lines[19], "\t\t\t\t\t<rdf:li>fontsize=</rdf:li>");
    EXPECT_EQ(lines[24], "</x:xmpmeta>");
    EXPECT_EQ(lines[25], "<?xpacket end=\"w\"?>");
    EXPECT_EQ(lines[26], "") << "the text ends with a line break";
    // Lines splits at \n only and most lines are not compared in full, so this is what would catch
    // a stray \r in the others.
    EXPECT_EQ(BuiltInPacketTemplate().find('\r'), std::string_view::npos);
    for (std::size_t i = 2; i < 24; ++i)
        EXPECT_EQ(lines[i].find("  "), std::string::npos) << "tabs only, line " << i;
}

TEST(PacketTemplate, DescriptionCarriesItsAttributesInOrder)
{
    xml::Document document;
    document.LoadFromXML(BuiltInPacketTemplate());
    // The first child is the rdf:RDF element itself although the text has a line break and a tab
    // before it: white space used for layout gives no nodes.
    const xml::NodePtr rdf = document.DocumentElement()->ChildNodes().at(0);
    const xml::NodePtr description = rdf->ChildNodes().at(0);
    // Namespace declarations count as ordinary attributes here. Comparing whole vectors checks the
    // order and the number of attributes as well as their values.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"rdf:about", ""},
        {"xmlns:xmpMM", std::string(ns::kXmpMediaManagement)},
        {"xmlns:stEvt", std::string(ns::kResourceEvent)},
        {"xmlns:dc", std::string(ns::kDublinCore)},
        {"xmlns:photoshop", std::string(ns::kPhotoshop)},
        {"xmlns:xmp", std::string(ns::kXmpBasic)},
        {"xmpMM:DocumentID", "AF085B3DC1D443BAAC7C5ED11B459A50"},
        {"xmpMM:InstanceID", "xmp.iid:bc546792-c5a4-4847-95a2-2ef6298c239f"},
        {"xmpMM:OriginalDocumentID", "AF085B3DC1D443BAAC7C5ED11B459A50"},
        {"dc:format", "image/jpeg"},
        {"photoshop:ColorMode", "3"},
        {"photoshop:AuthorsPosition", "Moorwatch"},
        {"xmp:CreateDate", "2022-06-06T07:17+03:00"},
        {"xmp:MetadataDate", "2022-11-28T19:57:21+02:00"},
        {"xmp:ModifyDate", "2022-11-28T19:57:21+02:00"},
    };
    std::vector<std::pair<std::string, std::string>> actual;
    for (const xml::Attribute& attribute : description->Attributes())
        actual.emplace_back(attribute.QualifiedName, attribute.Value);
    EXPECT_EQ(actual, expected);

    // The top level holds the opening instruction, the wrapper element and the closing
    // instruction. An instruction's name is its target, and its value is the rest of its text.
    const auto& top = document.DocumentNode()->ChildNodes();
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0]->NodeName(), "xpacket");
    EXPECT_EQ(top[2]->NodeValue(), "end=\"w\"");
    const auto& properties = description->ChildNodes();
    ASSERT_EQ(properties.size(), 3u);
    EXPECT_EQ(properties[0]->NodeName(), "xmpMM:History");
    EXPECT_EQ(properties[1]->NodeName(), "dc:description");
    EXPECT_EQ(properties[2]->NodeName(), "dc:subject");
    const xml::NodePtr caption = properties[1]->ChildNodes().at(0)->ChildNodes().at(0);
    EXPECT_FALSE(caption->HasChildNodes());
    EXPECT_EQ(caption->GetAttributeNS(xml::kXmlNamespace, "lang"), "x-default");
}

// The template is written in the layout of the document layer, so a packet
// that was read and written again without changes keeps its text.
TEST(PacketTemplate, SerialisingTheParsedTemplateGivesItsText)
{
    xml::Document document;
    document.LoadFromXML(BuiltInPacketTemplate());
    EXPECT_EQ(document.XML(), BuiltInPacketTemplate());
}

} // namespace
} // namespace qm
