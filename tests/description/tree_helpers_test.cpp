// Finding and updating elements by written name: FindNodeDeep,
// CollectChildValues, FindOrCreatePath and UpdateBagItems.

#include "description/TreeHelpers.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// Tests the helpers that search and edit a packet tree by written element name, ignoring ASCII
// case and paying no heed to namespaces. FindNodeDeep gives the first match below a node,
// FindOrCreatePath follows a list of names and adds what is missing, and the bag helpers move
// name=value items between child elements and a TItemList. Most tests parse a small packet, run
// one helper and then look at the tree. The namespace constants serve only to check which
// namespace a created element ended up in.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";

xml::Document Parse(std::string_view text)
{
    xml::Document document;
    document.LoadFromXML(text);
    return document;
}

std::string Packet(std::string_view descriptions)
{
    return "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
           std::string(descriptions) + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// Items are inserted as raw markup without escaping. The tests use this on purpose: an item "<b/>"
// becomes an rdf:li with a child element instead of text.
std::string Bag(const std::vector<std::string>& items)
{
    std::string text = "<rdf:Bag xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    for (const std::string& item : items)
        text += "<rdf:li>" + std::string(item) + "</rdf:li>";
    return text + "</rdf:Bag>";
}

// The name is put before the text, so expected values also show how an added element's name was
// written.
std::vector<std::string> Texts(const xml::NodePtr& parent)
{
    std::vector<std::string> texts;
    for (const xml::NodePtr& child : parent->ChildNodes())
        texts.push_back(child->NodeName() + ":" + child->Text());
    return texts;
}

// RDF:BAG matches rdf:Bag even though its prefix is bound to some other address. Bytes outside A
// to Z compare as they are, so C3 84 and C3 A4 remain different, and the whole name has to match:
// rdf:Bag2 finds nothing.
TEST(NameComparison, FoldsOnlyAsciiLetters)
{
    const xml::Document document =
        Parse("<r><RDF:BAG xmlns:RDF='urn:r'/><\xC3\x84/><_1.-/></r>");
    const xml::NodePtr start = document.DocumentNode();
    EXPECT_NE(FindNodeDeep(start, "rdf:Bag"), nullptr);
    EXPECT_EQ(FindNodeDeep(start, "\xC3\xA4"), nullptr) << "A with diaeresis is not lowered";
    EXPECT_NE(FindNodeDeep(start, "\xC3\x84"), nullptr);
    EXPECT_NE(FindNodeDeep(start, "_1.-"), nullptr);
    EXPECT_EQ(FindNodeDeep(start, "rdf:Bag2"), nullptr);
}

// The search covers only what lies below the start node. Starting from the first description it
// therefore gives the nested one, not the start node itself and not the later sibling. It takes
// the first rdf:li whatever its xml:lang; preferring x-default is not done at this level.
TEST(FindNodeDeep, FindsTheFirstMatchInDocumentOrder)
{
    const xml::Document document = Parse(Packet(
        "<rdf:Description about='first'><dc:description xmlns:dc='urn:dc'><rdf:Alt>"
        "<rdf:li xml:lang='de'>one</rdf:li><rdf:li xml:lang='x-default'>two</rdf:li></rdf:Alt>"
        "</dc:description><deep><rdf:Description about='nested'/></deep></rdf:Description>"
        "<rdf:Description about='second'/>"));
    const xml::NodePtr description = FindNodeDeep(document.DocumentNode(), "rdf:description");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetAttribute("about"), "first");

    const xml::NodePtr item = FindNodeDeep(FindNodeDeep(description, "dc:description"), "rdf:li");
    EXPECT_EQ(item->Text(), "one");

    const xml::NodePtr fromFirst = FindNodeDeep(description, "rdf:Description");
    ASSERT_NE(fromFirst, nullptr) << "the start node itself is never the result";
    EXPECT_EQ(fromFirst->GetAttribute("about"), "nested");

    // The first child of the wrapper is rdf:RDF itself, so looking for that name from there finds
    // nothing.
    const xml::NodePtr wrapper = FindNodeDeep(document.DocumentNode(), "x:xmpmeta");
    EXPECT_EQ(FindNodeDeep(wrapper->ChildNodes()[0], "rdf:RDF"), nullptr);
}

// The walk goes depth first: everything under "a" is visited before its sibling, so a match four
// levels down beats one directly under the root.
TEST(FindNodeDeep, ADeepMatchInAnEarlierSiblingWinsOverAShallowOneLater)
{
    const xml::Document document = Parse("<r><a><b><c><t id='deep'/></c></b></a><t id='shallow'/></r>");
    EXPECT_EQ(FindNodeDeep(document.DocumentNode(), "T")->GetAttribute("id"), "deep");
}

// Nodes other than elements take part under their node names: an instruction under its target,
// text as #text and comments as #comment. A search for an element name can thus also hit an
// instruction with the same target.
TEST(FindNodeDeep, ComparesNodesOfEveryKind)
{
    const xml::Document document = Parse("<?xpacket begin=''?><r>text<!--c--></r>");
    EXPECT_EQ(FindNodeDeep(document.DocumentNode(), "XPACKET")->Type(), xml::NodeType::ProcessingInstruction);
    EXPECT_EQ(FindNodeDeep(document.DocumentNode(), "#text")->NodeValue(), "text");
    EXPECT_EQ(FindNodeDeep(document.DocumentNode(), "#comment")->NodeValue(), "c");
}

// One call frame per level could exhaust the stack at 100000 levels. The search for "missing"
// makes the walk go all the way down and back up.
TEST(FindNodeDeep, WalksADeepTreeWithoutRecursion)
{
    xml::Document document;
    xml::NodePtr node = document.DocumentNode();
    for (int i = 0; i < 100000; ++i)
        node = node->AddChild("d");
    node->AddChild("target");
    EXPECT_EQ(FindNodeDeep(document.DocumentNode(), "target"), node->ChildNodes()[0]);
    EXPECT_EQ(FindNodeDeep(document.DocumentNode(), "missing"), nullptr);
}

// Only direct children with a matching name count: "other" and the item inside "wrap" are left
// out, rdf:LI is taken, and an empty rdf:li adds an empty string so that positions are kept.
TEST(CollectChildValues, GivesTheTextsOfDirectChildrenInOrder)
{
    const xml::Document document = Parse(
        "<rdf:Bag xmlns:rdf='urn:r'><rdf:li>pos=0</rdf:li><other>x=1</other><rdf:LI>height=</rdf:LI>"
        "<wrap><rdf:li>deep=1</rdf:li></wrap><rdf:li/><rdf:li>textalign=2</rdf:li></rdf:Bag>");
    const std::unique_ptr<TItemList> items = CollectChildValues(document.DocumentElement(), "rdf:li");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->Items(), (std::vector<std::string>{"pos=0", "height=", "", "textalign=2"}));

    EXPECT_EQ(CollectChildValues(document.DocumentElement(), "rdf:Seq"), nullptr);
    EXPECT_EQ(CollectChildValues(Parse("<rdf:Bag xmlns:rdf='urn:r'/>").DocumentElement(), "rdf:li"), nullptr)
        << "never an empty list";
}

// The exception leaves the caller with no list at all, not with one that ends at a=1.
TEST(CollectChildValues, StopsAtAnItemThatHoldsMoreThanText)
{
    const xml::Document document = Parse(Bag({"a=1", "<b/>", "c=3"}));
    EXPECT_THROW(CollectChildValues(document.DocumentElement(), "rdf:li"), xml::EXmlError);
}

// Prefixes that nobody declared are no obstacle: the elements keep their prefixed names, have an
// empty namespace and get no xmlns attributes. Callers who want proper namespaces must declare
// them first.
TEST(FindOrCreatePath, CreatesTheWholePathInAnEmptyDocument)
{
    xml::Document document;
    const xml::NodePtr description =
        FindOrCreatePath(document.DocumentNode(), "x:xmpmeta>rdf:RDF>rdf:Description");
    EXPECT_EQ(description->NodeName(), "rdf:Description");
    std::vector<std::string> chain;
    // Walks from the result up to the document node, which is not an element and so ends the loop.
    // The chain is therefore in reverse order, innermost name first.
    for (xml::NodePtr node = description; node->Type() == xml::NodeType::Element; node = node->ParentNode()) {
        chain.push_back(node->NodeName());
        EXPECT_EQ(node->NamespaceURI(), "");
        EXPECT_TRUE(node->Attributes().empty());
        EXPECT_EQ(node->ParentNode()->ChildNodes().size(), 1u);
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"rdf:Description", "rdf:RDF", "x:xmpmeta"}));
}

// The names in a path are separated by ">". Each new element takes its namespace from the
// declarations in scope, dc from the description and rdf from its parent, and the new group goes
// behind the existing dc:subject.
TEST(FindOrCreatePath, CreatesTheMissingRestInTheDeclaredNamespaces)
{
    const xml::Document document = Parse(Packet("<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/"
                                                 "elements/1.1/'><dc:subject/></rdf:Description>"));
    const xml::NodePtr description = FindNodeDeep(document.DocumentNode(), "rdf:Description");
    const xml::NodePtr item = FindOrCreatePath(description, "dc:description>rdf:Alt>rdf:li");
    const xml::NodePtr alt = item->ParentNode();
    const xml::NodePtr group = alt->ParentNode();
    EXPECT_EQ(group->NodeName(), "dc:description");
    EXPECT_EQ(group->NamespaceURI(), kDc);
    EXPECT_EQ(alt->NamespaceURI(), kRdf);
    EXPECT_EQ(item->NamespaceURI(), kRdf);
    EXPECT_TRUE(item->Attributes().empty()) << "no xml:lang on a created item";
    EXPECT_EQ(description->ChildNodes().back(), group);
}

// Differences in case and foreign namespace addresses do not prevent a match. Comparing the
// serialised text before and after proves that nothing was added.
TEST(FindOrCreatePath, FindsAnExistingPathWithoutCreatingAnything)
{
    const xml::Document document = Parse(Packet("<rdf:Description><dc:Subject xmlns:dc='urn:dc'>"
                                                "<RDF:bag xmlns:RDF='urn:r'/></dc:Subject></rdf:Description>"));
    const std::string before = document.XML();
    const xml::NodePtr bag = FindOrCreatePath(document.DocumentNode(), "x:xmpmeta>rdf:rdf>rdf:description>"
                                                                       "dc:subject>rdf:Bag");
    EXPECT_EQ(bag->NodeName(), "RDF:bag");
    EXPECT_EQ(document.XML(), before);
}

// Each step settles on the first match and never returns. The first "a" has no "b", so b and c are
// created under it, although the second "a" already holds the full path. The result is hence a
// new, empty c and not the one with "later".
TEST(FindOrCreatePath, TakesTheFirstMatchWithoutBacktracking)
{
    const xml::Document document = Parse("<r><a/><a><b><c>later</c></b></a></r>");
    const xml::NodePtr c = FindOrCreatePath(document.DocumentElement(), "a>b>c");
    EXPECT_EQ(c->ParentNode()->ParentNode(), document.DocumentElement()->ChildNodes()[0])
        << "the rest is created under the first a";
    EXPECT_FALSE(c->HasChildNodes());
    EXPECT_EQ(document.DocumentElement()->ChildNodes().size(), 2u);
}

// The wrapper is called xapmeta, so the first step finds no match and tries to add a second
// top-level element. The document refuses, the exception reaches the caller, and the tree still
// has its single top element.
TEST(FindOrCreatePath, PassesTheRefusalOfASecondTopLevelElement)
{
    const xml::Document document =
        Parse("<x:xapmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='urn:r'/></x:xapmeta>");
    EXPECT_THROW(FindOrCreatePath(document.DocumentNode(), "x:xmpmeta>rdf:RDF>rdf:Description"), xml::EXmlError);
    EXPECT_EQ(document.DocumentNode()->ChildNodes().size(), 1u);
}

struct BagCase {
    // Also used as the suffix of the test name, for which GoogleTest accepts only letters, digits
    // and underscores, and no duplicates.
    const char* label;
    std::vector<std::string> before;
    std::vector<std::string> items;
    // Expected children in the form that Texts gives, "name:text", unlike "before", which holds
    // bare item texts.
    std::vector<std::string> after;
    friend void PrintTo(const BagCase& c, std::ostream* out) { *out << c.label; }
};

class UpdateBagItemsCase : public ::testing::TestWithParam<BagCase> {};

TEST_P(UpdateBagItemsCase, UpdatesTheFirstFittingElementOrAppends)
{
    const xml::Document document = Parse(Bag(GetParam().before));
    TItemList items;
    for (const std::string& item : GetParam().items)
        items.Add(item);
    UpdateBagItems(document.DocumentElement(), "rdf:li", items);
    EXPECT_EQ(Texts(document.DocumentElement()), GetParam().after);
}

// An item fits the first element whose lowered text contains the item's name plus "=" anywhere;
// that element's text is then replaced whole, otherwise the item is appended. So "pos=" fits
// "xpos=3". The item's own name is not lowered, so "Pos=" never fits. "plain" has an empty name
// and looks for just "=", which "pos=0" contains. Items are applied one by one: in an empty bag
// pos=1 is appended, then pos=2 overwrites it.
INSTANTIATE_TEST_SUITE_P(
    Items, UpdateBagItemsCase,
    ::testing::Values(
        BagCase{"EmptyListChangesNothing", {"pos=", "x"}, {}, {"rdf:li:pos=", "rdf:li:x"}},
        BagCase{"FillsTheTemplateItem", {"pos="}, {"pos=1"}, {"rdf:li:pos=1"}},
        BagCase{"NeedleMatchesAnywhere", {"xpos=3", "pos="}, {"pos=1"}, {"rdf:li:pos=1", "rdf:li:pos="}},
        BagCase{"CapitalInNameNeverFits", {"pos=0"}, {"Pos=1"}, {"rdf:li:pos=0", "rdf:li:Pos=1"}},
        BagCase{"ElementTextIsLowered", {"POS=0"}, {"pos=1"}, {"rdf:li:pos=1"}},
        BagCase{"LaterItemSeesAddedElement", {}, {"pos=1", "pos=2"}, {"rdf:li:pos=2"}},
        BagCase{"NewItemGoesToTheEnd", {"height="}, {"url=x"}, {"rdf:li:height=", "rdf:li:url=x"}},
        BagCase{"ValueMayHoldEquals", {"url=a=b"}, {"url=c=d"}, {"rdf:li:url=c=d"}},
        BagCase{"EmptyElementGetsText", {""}, {"a=1"}, {"rdf:li:", "rdf:li:a=1"}},
        BagCase{"ItemWithoutEqualsFitsAnyEquals", {"pos=0"}, {"plain"}, {"rdf:li:plain"}}),
    [](const auto& param) { return std::string(param.param.label); });

// Children with other names are passed over without reading their text, so the element nested in
// "other" does no harm and the comment holding "pos=" is not taken for an item. An appended
// element gets the name exactly as passed in, here RDF:LI.
TEST(UpdateBagItems, SkipsOtherElementsAndAppendsInTheBagNamespace)
{
    const xml::Document document =
        Parse("<rdf:Bag xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><other><x/></other>"
              "<!--pos=--><rdf:li>pos=</rdf:li></rdf:Bag>");
    UpdateBagItems(document.DocumentElement(), "RDF:LI", TItemList{"pos=1", "scale=2"});
    const auto& children = document.DocumentElement()->ChildNodes();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[2]->Text(), "pos=1");
    EXPECT_EQ(children[3]->NodeName(), "RDF:LI");
    EXPECT_EQ(children[3]->NamespaceURI(), "") << "RDF is not a declared prefix";
    EXPECT_EQ(children[3]->Text(), "scale=2");
}

// a=1 fits the first element and is written before the search for c=1 reaches the nested element
// and throws. Nothing is rolled back, so after a failure a caller has a partly updated bag.
TEST(UpdateBagItems, StopsAtAnItemElementThatHoldsMoreThanText)
{
    const xml::Document document = Parse(Bag({"a=0", "<b/>", "c=0"}));
    EXPECT_THROW(UpdateBagItems(document.DocumentElement(), "rdf:li", TItemList{"a=1", "c=1"}), xml::EXmlError);
    EXPECT_EQ(document.DocumentElement()->ChildNodes()[0]->Text(), "a=1") << "earlier items stay written";
    EXPECT_EQ(document.DocumentElement()->ChildNodes()[2]->Text(), "c=0");
}

// An item is split at its first "=", so values may contain more of them, and the whole name has to
// match: "po" does not find "pos". Values returns an empty string both for an empty value and for
// a name that is not there, so callers cannot tell the two apart from the result.
TEST(ItemList, ValuesFindsTheFirstItemByNameIgnoringCase)
{
    const TItemList items{"plain", "POS=7", "pos=0", "url=a=b", "=empty name", "height="};
    EXPECT_EQ(items.Values("pos"), "7");
    EXPECT_EQ(items.Values("Url"), "a=b");
    EXPECT_EQ(items.Values("height"), "");
    EXPECT_EQ(items.Values("plain"), "") << "an item without = is never found";
    EXPECT_EQ(items.Values(""), "empty name");
    EXPECT_EQ(items.Values("po"), "");
    EXPECT_EQ(TItemList::NameOf("plain"), "");
    EXPECT_EQ(TItemList::NameOf("a=b=c"), "a");
    EXPECT_EQ(TItemList::ValueOf("a=b=c"), "b=c");
}

} // namespace
} // namespace qm
