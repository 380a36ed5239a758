// Writing the description record into a packet and reading it back.

#include "description/Record.h"
#include "description/Namespaces.h"
#include "description/Template.h"
#include "description/RdfTree.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// The settings of a fresh window showing the built-in 1600 by 1200 picture.
DescriptionSettings StartSettings()
{
    DescriptionSettings settings;
    // Only the height is set; every other value is the default of DescriptionSettings. The first
    // test shows what those defaults are stored as, for example pos=0, textalign=0 and
    // scale=5000000.
    settings.OriginalHeight = 1200;
    return settings;
}

// What the save command does with the packet template: parse, write, serialise.
std::string Save(std::string_view packet, std::string_view caption, const DescriptionSettings& settings)
{
    xml::Document document;
    document.LoadFromXML(packet);
    // The write edits the parsed tree in place, so the text has to be taken from the same document
    // afterwards. If the parse or the write throws, no packet text comes back.
    WriteDescriptionRecord(document.DocumentNode(), caption, settings, {});
    return document.XML();
}

xml::Document Parse(std::string_view text)
{
    xml::Document document;
    document.LoadFromXML(text);
    return document;
}

// A packet without a settings bag, for which ReadSettingsItems returns null, comes out here as an
// empty vector. A test that must see the null itself calls ReadSettingsItems directly, as
// MissingGroupsGiveNothing does.
std::vector<std::string> BagItems(std::string_view packet)
{
    const xml::Document document = Parse(packet);
    const auto items = ReadSettingsItems(document.DocumentNode());
    return items ? items->Items() : std::vector<std::string>{};
}

// An absent caption gives nullopt, while a caption element that is present but empty gives an
// empty string. Tests rely on the two being different.
std::optional<std::string> Caption(std::string_view packet)
{
    const xml::Document document = Parse(packet);
    return ReadCaption(document.DocumentNode());
}

// The content goes straight inside rdf:RDF, so it must bring its own rdf:Description and declare
// dc itself; only x and rdf are declared here. The wrapper name is used in both the start and the
// end tag and needs the x prefix.
std::string Packet(std::string_view descriptionContent, std::string_view wrapper = "x:xmpmeta")
{
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><" + std::string(wrapper) +
           " xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
           std::string(descriptionContent) + "</rdf:RDF></" + std::string(wrapper) + "><?xpacket end='w'?>";
}

// The first four items stand in the template: pos and textalign are filled where they are, while
// height and fontsize stay empty because the record has no value for them. The other six are
// appended. Ratios and track bar values are stored times 100000: 0.2 as a float is about
// 0.200000002980232, hence 20000.0002980232, and a scale of 50 gives 5000000.
TEST(DescriptionRecord, WorkedExampleGivesTheTenBagItemsInOrder)
{
    const std::string saved = Save(BuiltInPacketTemplate(), "", StartSettings());
    EXPECT_EQ(BagItems(saved), (std::vector<std::string>{
                                   "pos=0",
                                   "height=",
                                   "textalign=0",
                                   "fontsize=",
                                   "software=Quillmark v0.0.0.2b",
                                   "url=https://quillmark.app",
                                   "barratio=20000.0002980232",
                                   "originalheight=1200",
                                   "scale=5000000",
                                   "margins=200000",
                               }));
    // With a start position of 0, rfind can match only at the very beginning, so a result of 0
    // means the text starts with the scheme.
    EXPECT_EQ(std::string(kProductUrl).rfind("https://", 0), 0u) << "an absolute web address";
}

// The expected text is made from the template by a handful of replacements and then compared as a
// whole, so any other change to the packet, even in white space, fails the test.
TEST(DescriptionRecord, KeepsEverythingElseOfTheTemplate)
{
    const std::string saved = Save(BuiltInPacketTemplate(), "Caption", StartSettings());
    std::string expected(BuiltInPacketTemplate());
    // Each call changes the first occurrence only. The ASSERT leaves the lambda, not the test, so
    // a text that is not found skips its own replacement and the rest still runs.
    const auto replace = [&](std::string_view from, std::string_view to) {
        const auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("<rdf:li xml:lang=\"x-default\"/>", "<rdf:li xml:lang=\"x-default\">Caption</rdf:li>");
    // The "<" of the end tag is part of the search text, so only an item with nothing after its
    // equals sign can match.
    replace("pos=<", "pos=0<");
    replace("textalign=<", "textalign=0<");
    const std::string tail = "\t\t\t\t\t<rdf:li>software=Quillmark v0.0.0.2b</rdf:li>\n"
                             "\t\t\t\t\t<rdf:li>url=https://quillmark.app</rdf:li>\n"
                             "\t\t\t\t\t<rdf:li>barratio=20000.0002980232</rdf:li>\n"
                             "\t\t\t\t\t<rdf:li>originalheight=1200</rdf:li>\n"
                             "\t\t\t\t\t<rdf:li>scale=5000000</rdf:li>\n"
                             "\t\t\t\t\t<rdf:li>margins=200000</rdf:li>\n";
    // The bag's end tag is searched for and put back behind the tail, which places the six new
    // items last in the bag, each on its own line with five tabs.
    replace("\t\t\t\t</rdf:Bag>", tail + "\t\t\t\t</rdf:Bag>");
    EXPECT_EQ(saved, expected);
}

// The caption is checked at three stages: the serialised text, where markup characters are escaped
// once and \r\n has become \n; the parsed element, which holds the plain text; and ReadCaption,
// which turns the line feed back into \r\n.
TEST(DescriptionRecord, CaptionIsPlainTextWithLineFeedsInThePacketAndReadsBack)
{
    const std::string caption = "A & B\r\nx<y>z";
    const std::string saved = Save(BuiltInPacketTemplate(), caption, StartSettings());
    // The ">" and "<" around the text pin it to the whole content of the element, so neither a
    // doubled escape nor a leftover \r can slip through.
    EXPECT_NE(saved.find(">A &amp; B\nx&lt;y&gt;z<"), std::string::npos) << saved;

    const xml::Document document = Parse(saved);
    const xml::NodePtr element = FindCaptionItem(document.DocumentNode());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->Text(), "A & B\nx<y>z");
    EXPECT_EQ(element->GetAttribute("xml:lang"), "x-default");
    EXPECT_EQ(Caption(saved), caption);
}

// Each pair is a caption as typed and as read after a save. "-amp;" becomes "&" in either letter
// case, and a lone \r or a lone \n comes back as \r\n. Tabs and multi-byte UTF-8 characters pass
// unchanged.
TEST(DescriptionRecord, CaptionsThatComeBackChanged)
{
    // Entity text in a caption is decoded as older saves' escaping was: the
    // only captions that do not come back as typed.
    const std::pair<std::string, std::string> cases[] = {
        {"a -amp; b -AMP; c", "a & b & c"},
        {"&lt; turns", "< turns"},
        {"", ""},
        {"tab\there \xE2\x80\x94 \xC3\xA4", "tab\there \xE2\x80\x94 \xC3\xA4"},
        {"lone\rreturn and\nfeed", "lone\r\nreturn and\r\nfeed"},
    };
    for (const auto& [caption, loaded] : cases)
        EXPECT_EQ(Caption(Save(BuiltInPacketTemplate(), caption, StartSettings())), loaded) << caption;
}

// Decoding happens in two stages. The XML parser turns "&amp;#xd;" into the literal text "&#xd;"
// and "&#10;" into a line feed; the caption reader then decodes the literal text to \r. The pair
// must end as one \r\n, without a second \r added for the line feed.
TEST(DescriptionRecord, CaptionElementWithLowerCaseCarriageReturnEntity)
{
    EXPECT_EQ(Caption(Packet("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description>"
                             "<rdf:Alt><rdf:li>a&amp;#xd;&#10;b</rdf:li></rdf:Alt></dc:description>"
                             "</rdf:Description>")),
              "a\r\nb");
}

// Reading and writing must choose the same alternative. The x-default item wins even when it comes
// second, and a save changes that one alone, leaving "Erste" and the order as they were. Without
// an x-default item, the first in document order is the caption.
TEST(DescriptionRecord, DefaultLanguageAlternativeIsTheCaptionElseTheFirst)
{
    const std::string packet =
        Packet("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
               "<rdf:li xml:lang='de'>Erste</rdf:li><rdf:li xml:lang='x-default'>Second</rdf:li>"
               "</rdf:Alt></dc:description></rdf:Description>");
    EXPECT_EQ(Caption(packet), "Second");
    const std::string saved = Save(packet, "New", StartSettings());
    const xml::Document document = Parse(saved);
    // The parent of the caption item is the rdf:Alt, so its children are all the language
    // alternatives.
    const xml::NodePtr alternative = FindCaptionItem(document.DocumentNode())->ParentNode();
    const auto& alternatives = alternative->ChildNodes();
    ASSERT_EQ(alternatives.size(), 2u);
    EXPECT_EQ(alternatives[0]->Text(), "Erste");
    EXPECT_EQ(alternatives[1]->Text(), "New");

    EXPECT_EQ(Caption(Packet("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description>"
                             "<rdf:Alt><rdf:li xml:lang='de'>Erste</rdf:li><rdf:li xml:lang='fr'>Deux</rdf:li>"
                             "</rdf:Alt></dc:description></rdf:Description>")),
              "Erste");
}

TEST(DescriptionRecord, NumbersAreWrittenWithAFullStopAndReadWithEither)
{
    const std::string saved = Save(BuiltInPacketTemplate(), "", StartSettings());
    const xml::Document document = Parse(saved);
    const auto items = ReadSettingsItems(document.DocumentNode());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->Values("barratio"), "20000.0002980232");
    // As a save under a comma-decimal locale once wrote it.
    const TItemList comma{"barratio=20000,0002980232", "scale=5000000", "margins=200000,5"};
    // The comparison is exact, with no tolerance: 20000,0002980232 divided by 100000 has to land
    // on the very float 0.2f. In the same way 200000,5 gives 2.000005 for the margins.
    EXPECT_EQ(ReadBarRatio(comma), 0.2f);
    EXPECT_EQ(ReadTrackBarSetting(comma, kKeyScale), 50.0f);
    EXPECT_EQ(ReadTrackBarSetting(comma, kKeyMargins), 2.000005f);
}

// All the values differ from those of StartSettings, so a setting that was lost and replaced by
// its default would show. Above is stored as 1.
TEST(DescriptionRecord, SettingsReadBackAsWritten)
{
    DescriptionSettings settings;
    settings.BarPosition = EBarPosition::Above;
    settings.BarRatio = 0.35f;
    settings.OriginalHeight = 987;
    settings.TextAlign = 2;
    settings.TextScale = 137.0f;
    settings.Margins = 29.0f;
    const std::string saved = Save(BuiltInPacketTemplate(), "", settings);
    const xml::Document document = Parse(saved);
    const auto items = ReadSettingsItems(document.DocumentNode());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(ReadIntegerSetting(*items, kKeyPosition), 1);
    // 0.35 as a float is about 0.349999994, stored as roughly 34999.9994. The written text must
    // carry enough digits for the division to give back the same float.
    EXPECT_EQ(ReadBarRatio(*items), 0.35f);
    EXPECT_EQ(ReadIntegerSetting(*items, kKeyOriginalHeight), 987);
    EXPECT_EQ(ReadIntegerSetting(*items, kKeyTextAlign), 2);
    EXPECT_EQ(ReadTrackBarSetting(*items, kKeyScale), 137.0f);
    EXPECT_EQ(ReadTrackBarSetting(*items, kKeyMargins), 29.0f);
}

// Nothing here throws: an empty, malformed, oversized or missing value gives nullopt, even for a
// number of 100000 digits. That item is also looked up as "huge", since item names ignore case.
TEST(DescriptionRecord, ValuesThatDoNotConvert)
{
    const TItemList items{"pos=", "barratio=1e300", "originalheight=12.5", "textalign=two", "scale=",
                          "margins=1e39", "HUGE=" + std::string(100000, '7')};
    EXPECT_EQ(ReadIntegerSetting(items, kKeyPosition), std::nullopt) << "empty";
    EXPECT_EQ(ReadBarRatio(items), std::nullopt) << "beyond single precision after the division";
    EXPECT_EQ(ReadIntegerSetting(items, kKeyOriginalHeight), std::nullopt);
    EXPECT_EQ(ReadIntegerSetting(items, kKeyTextAlign), std::nullopt);
    EXPECT_EQ(ReadTrackBarSetting(items, kKeyScale), std::nullopt);
    // Divided by 100000, 1e39 would be 1e34 and would fit a float, yet the result is nullopt. For
    // track bar settings the stored number itself must therefore fit single precision.
    EXPECT_EQ(ReadTrackBarSetting(items, kKeyMargins), std::nullopt);
    EXPECT_EQ(ReadIntegerSetting(items, "huge"), std::nullopt);
    EXPECT_EQ(ReadTrackBarSetting(items, "huge"), std::nullopt);
    EXPECT_EQ(ReadIntegerSetting(items, "missing"), std::nullopt);
}

// Names are compared without regard to case and the first match wins, so POS=7 hides the later
// pos=0.
TEST(DescriptionRecord, AnItemWrittenEarlierByAnotherProgramIsTheOneRead)
{
    const std::string packet = Packet(
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
        "<rdf:li>POS=7</rdf:li><rdf:li>pos=0</rdf:li></rdf:Bag></dc:subject></rdf:Description>");
    const xml::Document document = Parse(packet);
    const auto items = ReadSettingsItems(document.DocumentNode());
    EXPECT_EQ(ReadIntegerSetting(*items, kKeyPosition), 7);
}

// The count stays at ten because the eight record items are found again by name; height and
// fontsize are the other two. The indexes are those of the first test, so an item that was
// appended a second time or moved would be noticed.
TEST(DescriptionRecord, ASecondSaveUpdatesTheItemsInPlace)
{
    const std::string first = Save(BuiltInPacketTemplate(), "one", StartSettings());
    DescriptionSettings changed = StartSettings();
    changed.BarPosition = EBarPosition::Above;
    changed.TextAlign = 1;
    changed.OriginalHeight = 600;
    const std::string second = Save(first, "two", changed);
    const std::vector<std::string> items = BagItems(second);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], "pos=1");
    EXPECT_EQ(items[2], "textalign=1");
    EXPECT_EQ(items[7], "originalheight=600");
    EXPECT_EQ(Caption(second), "two");
    // Saving the same values again must reproduce the packet byte for byte, layout included.
    EXPECT_EQ(Save(first, "one", StartSettings()), first) << "an unchanged save gives the same packet";
}

// With no description to extend, the write builds the entire path and declares dc on the new
// element, since the packet declares only x and rdf. The bag has eight items rather than ten
// because height and fontsize come only from the template.
TEST(DescriptionRecord, AnEmptyPacketGetsTheRecordInANewDescription)
{
    const std::string saved = Save(Packet(""), "Hi", StartSettings());
    const xml::Document document = Parse(saved);
    const xml::NodePtr caption = FindCaptionItem(document.DocumentNode());
    ASSERT_NE(caption, nullptr);
    // The three steps up go from the caption item to the rdf:Alt, then to dc:description, then to
    // rdf:Description.
    const xml::NodePtr description = caption->ParentNode()->ParentNode()->ParentNode();
    EXPECT_EQ(description->NodeName(), "rdf:Description");
    EXPECT_EQ(description->GetAttribute("rdf:about"), "");
    EXPECT_EQ(description->GetAttribute("xmlns:dc"), ns::kDublinCore);
    // The item made here is the default language's, where readers look.
    ASSERT_EQ(caption->Attributes().size(), 1u);
    EXPECT_EQ(caption->GetAttribute("xml:lang"), "x-default");
    EXPECT_EQ(caption->ParentNode()->ParentNode()->NamespaceURI(), ns::kDublinCore);
    EXPECT_EQ(Caption(saved), "Hi");
    EXPECT_EQ(BagItems(saved).size(), 8u);
}

// Elements are recognised by namespace, not by prefix, and the newly made bag must use the
// prefixes r and d that the packet declares. The searches for "rdf:" and "dc:" cannot hit the
// namespace addresses, which contain "rdf-" and "/dc/" instead.
TEST(DescriptionRecord, AnyPrefixAndTheOlderWrapperAreReadAndWritten)
{
    const std::string packet =
        "<m:xapmeta xmlns:m='adobe:ns:meta/'><r:RDF xmlns:r='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<r:Description xmlns:d='http://purl.org/dc/elements/1.1/'><d:description><r:Alt><r:li>c</r:li>"
        "</r:Alt></d:description></r:Description></r:RDF></m:xapmeta>";
    EXPECT_EQ(Caption(packet), "c");
    const std::string saved = Save(packet, "new", StartSettings());
    EXPECT_EQ(Caption(saved), "new");
    EXPECT_EQ(BagItems(saved).size(), 8u);
    EXPECT_EQ(saved.find("rdf:"), std::string::npos) << "written with the packet's own prefixes\n" << saved;
    EXPECT_EQ(saved.find("dc:"), std::string::npos) << saved;
}

// Here dc is bound to a foreign namespace, so its description element is not a caption. The write
// must leave it untouched and declare the Dublin Core namespace under a free prefix, dc1, because
// rebinding dc would change what the existing element means.
TEST(DescriptionRecord, APrefixTakenByAnotherNamespaceIsNotReused)
{
    const std::string packet =
        Packet("<rdf:Description xmlns:dc='urn:not-dublin-core'><dc:description>other</dc:description>"
               "</rdf:Description>");
    EXPECT_EQ(Caption(packet), std::nullopt);
    const std::string saved = Save(packet, "mine", StartSettings());
    EXPECT_EQ(Caption(saved), "mine");
    EXPECT_NE(saved.find("<dc:description>other</dc:description>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("xmlns:dc1=\"http://purl.org/dc/elements/1.1/\""), std::string::npos) << saved;
}

// The text is well-formed XML and loads; it is the write that throws, because there is no wrapper
// to put the record in.
TEST(DescriptionRecord, ATopElementThatIsNoXmpWrapperCannotTakeTheRecord)
{
    EXPECT_THROW(Save("<html/>", "c", StartSettings()), ERecordNotPlaced);
}

// Caption and settings are read independently, so a missing dc:subject does not affect the
// caption. A description with neither gives nullopt for one and null for the other.
TEST(DescriptionRecord, MissingGroupsGiveNothing)
{
    const std::string withoutSubject = Packet(
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
        "<rdf:li>c</rdf:li></rdf:Alt></dc:description></rdf:Description>");
    EXPECT_EQ(Caption(withoutSubject), "c");
    EXPECT_TRUE(BagItems(withoutSubject).empty());

    const xml::Document bare = Parse(Packet("<rdf:Description/>"));
    EXPECT_EQ(ReadCaption(bare.DocumentNode()), std::nullopt);
    EXPECT_EQ(ReadSettingsItems(bare.DocumentNode()), nullptr);
}

// An element nested in a caption or bag item makes both directions throw, so nested content is
// neither dropped nor overwritten in silence. The second packet has no caption at all, yet its bad
// bag item alone is enough to make the save fail.
TEST(DescriptionRecord, ContentOtherThanTextFailsTheReadAndTheWrite)
{
    const std::string badCaption = Packet(
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
        "<rdf:li>a<b/></rdf:li></rdf:Alt></dc:description></rdf:Description>");
    EXPECT_THROW(Caption(badCaption), xml::EXmlError);
    EXPECT_THROW(Save(badCaption, "x", StartSettings()), xml::EXmlError);

    const std::string badItem = Packet(
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
        "<rdf:li><rdf:Seq/></rdf:li></rdf:Bag></dc:subject></rdf:Description>");
    EXPECT_THROW(BagItems(badItem), xml::EXmlError);
    EXPECT_THROW(Save(badItem, "x", StartSettings()), xml::EXmlError);
}

// XML 1.0 has no way to write the control character 7, not even as a character reference, so the
// save has to throw instead of producing a packet that no parser would load.
TEST(DescriptionRecord, ACaptionWithCharactersXmlCannotHoldIsRefused)
{
    EXPECT_THROW(Save(BuiltInPacketTemplate(), std::string("bell\x07"), StartSettings()), xml::EXmlError);
}

} // namespace
} // namespace qm
