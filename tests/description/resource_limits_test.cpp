// The description record in hostile packets: behind a property nested as
// deep as the parser allows or far deeper in an edited tree, and among a
// million other bag items. The record is found, read and written all the
// same, with walks that use no call stack per level and no pass per item.

#include "common/RepeatedText.h"
#include "description/Namespaces.h"
#include "description/Record.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

constexpr std::size_t kMillion = 1000000;

using qm::test::Repeated;

// A packet whose description holds a property nested `levels` deep and, after
// it, a caption and a bag with one item.
std::string PacketBehindNesting(std::size_t levels)
{
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description xmlns:dc='" +
           std::string(ns::kDublinCore) + "'>" + Repeated("<dc:d>", levels) + Repeated("</dc:d>", levels) +
           "<dc:description><rdf:Alt><rdf:li>deep</rdf:li></rdf:Alt></dc:description>"
           "<dc:subject><rdf:Bag><rdf:li>pos=1</rdf:li></rdf:Bag></dc:subject>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(RecordDepth, RecordBehindTheDeepestPropertyTheParserTakesIsRead)
{
    // Three levels of wrapper and description above the property.
    xml::Document document;
    document.LoadFromXML(PacketBehindNesting(xml::kMaxDepth - 3));
    EXPECT_EQ(ReadCaption(document.DocumentNode()), "deep");
    const auto items = ReadSettingsItems(document.DocumentNode());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Items(), std::vector<std::string>{"pos=1"});

    EXPECT_THROW(document.LoadFromXML(PacketBehindNesting(xml::kMaxDepth - 2)), xml::EParseError);
    EXPECT_THROW(document.LoadFromXML(PacketBehindNesting(kMillion)), xml::EParseError);
}

DescriptionSettings Settings(std::int32_t position)
{
    DescriptionSettings settings;
    settings.BarPosition = *BarPositionFromStored(position);
    settings.OriginalHeight = 1200;
    return settings;
}

// The description element of an edited document, declaring dc.
xml::NodePtr Description(const xml::Document& document)
{
    const xml::NodePtr meta = document.DocumentNode()->AddChild("x:xmpmeta");
    meta->SetAttribute("xmlns:x", ns::kXmpMeta);
    meta->SetAttribute("xmlns:rdf", ns::kRdf);
    meta->SetAttribute("xmlns:dc", ns::kDublinCore);
    return meta->AddChild("rdf:RDF")->AddChild("rdf:Description");
}

TEST(RecordDepth, RecordBehindAPropertyAMillionLevelsDeepIsFoundReadAndWritten)
{
    xml::Document document;
    xml::NodePtr node = Description(document)->AddChild("dc:d");
    for (std::size_t i = 1; i < kMillion; ++i)
        node = node->AddChild("d");
    node->SetText("bottom");
    WriteDescriptionRecord(document.DocumentNode(), "caption", Settings(1), {});
    EXPECT_EQ(ReadCaption(document.DocumentNode()), "caption");
    const auto items = ReadSettingsItems(document.DocumentNode());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Values(kKeyPosition), "1");
    EXPECT_EQ(node->Text(), "bottom");
}

TEST(RecordBreadth, RecordItemsAmongAMillionOthersAreUpdatedInPlaceAndReadBack)
{
    xml::Document document;
    const xml::NodePtr bag = Description(document)->AddChild("dc:subject")->AddChild("rdf:Bag");
    for (std::size_t i = 0; i < kMillion; ++i)
        bag->AddChild("rdf:li")->SetText("k" + std::to_string(i) + "=v");

    // The first write appends the eight items behind the others; the second
    // finds each of them again.
    WriteDescriptionRecord(document.DocumentNode(), "first", Settings(0), {});
    WriteDescriptionRecord(document.DocumentNode(), "second", Settings(1), {});
    ASSERT_EQ(bag->ChildNodes().size(), kMillion + 8);
    EXPECT_EQ(bag->ChildNodes()[kMillion - 1]->Text(), "k999999=v");
    EXPECT_EQ(bag->ChildNodes()[kMillion + 2]->Text(), "pos=1");

    const auto items = ReadSettingsItems(document.DocumentNode());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Count(), kMillion + 8);
    EXPECT_EQ(items->Values(kKeyPosition), "1");
    EXPECT_EQ(items->Values(kKeyOriginalHeight), "1200");
    EXPECT_EQ(ReadCaption(document.DocumentNode()), "second");
}

} // namespace
} // namespace qm
