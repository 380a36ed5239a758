// The model of schemas and properties: namespaces, change reporting to the
// packet, editing operations and typed values.

#include "metadata/XMPErrors.h"
#include "metadata/XMPPacket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qm {
namespace {

using K = TXMPPropertyKind;

// A packet whose change reports are counted.
struct TCountedPacket {
    // The callback keeps a pointer to this object, so it must stay where it was built and not be
    // copied or moved.
    TCountedPacket()
    {
        Packet.OnChange = [this](TXMPPacket&) { ++Changes; };
    }
    TXMPPacket Packet;
    int Changes = 0;
};

// Gives the members' names in list order, so a single comparison checks count, order and names.
// Items of bags and sequences appear as empty strings.
std::vector<std::string> Names(const TXMPProperty& property)
{
    std::vector<std::string> names;
    for (int i = 0; i < property.SubPropertyCount(); ++i)
        names.push_back(property.SubProperties(i).Name());
    return names;
}

std::vector<std::string> Values(const TXMPProperty& property)
{
    std::vector<std::string> values;
    for (int i = 0; i < property.SubPropertyCount(); ++i)
        values.push_back(property.SubProperties(i).Value());
    return values;
}

// A URI is compared as it stands, with no tidying: a slash added to the colorant URI, or a scheme
// in capitals, makes it unknown. An unknown URI has no preferred prefix.
TEST(XMPNamespaceInfo, KnownUrisMatchExactlyAndGivePreferredPrefixes)
{
    struct TCase {
        const char* Uri;
        TXMPNamespace Kind;
        const char* Prefix;
    };
    const std::vector<TCase> cases = {
        {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", TXMPNamespace::xsRDF, "rdf"},
        {"http://purl.org/dc/elements/1.1/", TXMPNamespace::xsDublinCore, "dc"},
        {"http://ns.adobe.com/xap/1.0/g", TXMPNamespace::xsColorant, "xmpG"},
        {"http://ns.adobe.com/xap/1.0/g/", TXMPNamespace::xsUnknown, ""},
        {"http://ns.microsoft.com/photo/1.0", TXMPNamespace::xsMicrosoftPhoto, "MicrosoftPhoto"},
        {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", TXMPNamespace::xsIPTC, "Iptc4xmpCore"},
        {"http://ns.adobe.com/xap/1.0/", TXMPNamespace::xsXMPBasic, "xmp"},
        {"http://ns.adobe.com/xap/1.0/rights/", TXMPNamespace::xsXMPRights, "xmpRights"},
        {"HTTP://purl.org/dc/elements/1.1/", TXMPNamespace::xsUnknown, ""},
        {"urn:custom", TXMPNamespace::xsUnknown, ""},
    };
    for (const auto& c : cases) {
        const TXMPNamespaceInfo info(c.Uri);
        EXPECT_EQ(info.Kind(), c.Kind) << c.Uri;
        EXPECT_EQ(info.URI(), c.Uri);
        EXPECT_EQ(info.Prefix(), c.Prefix) << c.Uri;
        // CustomURI is filled for unknown namespaces only, while URI gives the text in both cases.
        EXPECT_EQ(info.CustomURI(), c.Kind == TXMPNamespace::xsUnknown ? c.Uri : "");
    }
}

TEST(XMPNamespaceInfo, EveryKnownNamespaceHasItsOwnUriAndPrefix)
{
    // Going from kind to URI and back finds a URI used twice: the lookup can return only one kind
    // for it, so the other would fail. The loop needs the known kinds to be numbered without gaps.
    for (int i = static_cast<int>(FirstKnownNamespace); i <= static_cast<int>(LastKnownNamespace); ++i) {
        const auto kind = static_cast<TXMPNamespace>(i);
        EXPECT_EQ(FindKnownNamespace(KnownNamespaceURI(kind)), kind) << i;
        EXPECT_FALSE(KnownNamespacePrefix(kind).empty()) << i;
    }
    EXPECT_EQ(FindKnownNamespace(""), TXMPNamespace::xsUnknown);
}

// The starting prefix is the preferred one, so setting "dc" again is no change. The kind follows
// from the URI alone and survives a new prefix. SetNamespace may change URI and prefix together,
// but reports once.
TEST(XMPNamespaceInfo, SettingAPrefixReportsOnlyARealChange)
{
    TXMPNamespaceInfo info(KnownNamespaceURI(TXMPNamespace::xsDublinCore));
    int changes = 0;
    info.OnChange = [&] { ++changes; };
    info.SetPrefix("dc");
    EXPECT_EQ(changes, 0);
    info.SetPrefix("dcx");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(info.Prefix(), "dcx");
    EXPECT_EQ(info.Kind(), TXMPNamespace::xsDublinCore);
    info.SetNamespace("urn:other", "o");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(info.Kind(), TXMPNamespace::xsUnknown);
    info.SetNamespace("urn:other", "o");
    EXPECT_EQ(changes, 2);
}

// Every change of the model reaches the packet once; reads and no-op
// writes reach it not at all.
TEST(XMPModel, ChangesAreReportedOnceAndOnlyWhenSomethingChanged)
{
    // An edit gets the schema and two of its properties: one simple with the value "old", one a
    // structure with the single member "m". The expected counts depend on that setup; a member
    // count of 1, for example, is no change.
    struct TCase {
        const char* Name;
        std::function<void(TXMPSchema&, TXMPProperty& simple, TXMPProperty& structure)> Edit;
        int Changes;
    };
    // One call is one report, however much it does: raising the member count from 1 to 3 adds two
    // members but counts once, as does removing a list of names of which only one exists.
    const std::vector<TCase> cases = {
        {"add property", [](auto& s, auto&, auto&) { s.AddProperty("new"); }, 1},
        {"find existing property", [](auto& s, auto&, auto&) { s.FindOrAddProperty("simple"); }, 0},
        {"remove property", [](auto& s, auto&, auto&) { s.RemoveProperty("simple"); }, 1},
        {"remove missing property", [](auto& s, auto&, auto&) { s.RemoveProperty("none"); }, 0},
        {"remove properties", [](auto& s, auto&, auto&) { s.RemoveProperties({"none", "simple"}); }, 1},
        {"rename", [](auto&, auto& p, auto&) { p.SetName("other"); }, 1},
        {"same name", [](auto&, auto& p, auto&) { p.SetName("simple"); }, 0},
        {"new value", [](auto&, auto& p, auto&) { p.WriteValue("new"); }, 1},
        {"same value", [](auto&, auto& p, auto&) { p.WriteValue("old"); }, 0},
        {"read value", [](auto&, auto& p, auto&) { p.ReadValue(""); }, 0},
        {"kind", [](auto&, auto& p, auto&) { p.SetKind(K::xpBagArray); }, 1},
        {"same kind", [](auto&, auto& p, auto&) { p.SetKind(K::xpSimple); }, 0},
        {"add member", [](auto&, auto&, auto& st) { st.AddSubProperty("m2"); }, 1},
        {"member count", [](auto&, auto&, auto& st) { st.SetSubPropertyCount(3); }, 1},
        {"same member count", [](auto&, auto&, auto& st) { st.SetSubPropertyCount(1); }, 0},
        {"remove member", [](auto&, auto&, auto& st) { st.RemoveSubProperty("m"); }, 1},
        {"remove missing member", [](auto&, auto&, auto& st) { st.RemoveSubProperty("x"); }, 0},
        {"member value", [](auto&, auto&, auto& st) { st.SubProperties(0).WriteValue("v"); }, 1},
        {"parent namespace", [](auto&, auto& p, auto&) { p.SetParentNamespace(false); }, 1},
        {"property prefix", [](auto&, auto& p, auto&) { p.NamespaceInfo().SetPrefix("p2"); }, 1},
        {"schema prefix", [](auto& s, auto&, auto&) { s.NamespaceInfo().SetPrefix("s2"); }, 1},
        {"same schema prefix", [](auto& s, auto&, auto&) { s.NamespaceInfo().SetPrefix("dc"); }, 0},
    };
    for (const auto& c : cases) {
        TCountedPacket counted;
        auto& schema = counted.Packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
        // This reference is used after another property has been added, so the test relies on
        // properties keeping their address while the list grows.
        auto& simple = schema.AddProperty("simple");
        simple.WriteValue("old");
        auto& structure = schema.AddProperty("structure");
        structure.SetKind(K::xpStructure);
        structure.AddSubProperty("m");
        const std::string before = counted.Packet.RawXML();
        // Building the model reported changes as well. The counter is cleared after that and after
        // the text was fetched, so it counts the edit alone.
        counted.Changes = 0;

        c.Edit(schema, simple, structure);
        EXPECT_EQ(counted.Changes, c.Changes) << c.Name;
        // A reported change drops the stored text, so the model is written anew.
        EXPECT_EQ(counted.Packet.RawXML() != before, c.Changes > 0) << c.Name;
    }
}

// The schema is in the list at once, yet nothing is reported until something is put into it.
TEST(XMPModel, AddingASchemaIsNoChange)
{
    TCountedPacket counted;
    counted.Packet.FindOrAddSchema("urn:new");
    EXPECT_EQ(counted.Changes, 0);
    EXPECT_EQ(counted.Packet.SchemaCount(), 1);
}

// The structure holds an array that shares its namespace, with an item inside, and a member with a
// namespace of its own. This shows that a change goes down through several levels and stops at a
// member that no longer shares.
TEST(XMPModel, APropertysOwnNamespaceFlowsToTheMembersThatShareIt)
{
    TXMPPacket packet;
    auto& top = packet.FindOrAddSchema(TXMPNamespace::xsXMPBasic).AddProperty("top");
    top.SetKind(K::xpStructure);
    auto& sharing = top.AddSubProperty("sharing");
    sharing.SetKind(K::xpSeqArray);
    auto& item = sharing.AddSubProperty("");
    auto& separate = top.AddSubProperty("separate");
    separate.NamespaceInfo().SetNamespace("urn:separate", "sep");
    ASSERT_TRUE(top.ParentNamespace());
    // Setting a namespace on a member is enough to detach it from its parent; no separate call to
    // SetParentNamespace is needed.
    ASSERT_FALSE(separate.ParentNamespace());

    top.NamespaceInfo().SetNamespace("urn:top", "t");
    EXPECT_FALSE(top.ParentNamespace());
    for (const TXMPProperty* shared : {&sharing, &item}) {
        EXPECT_TRUE(shared->ParentNamespace());
        EXPECT_EQ(shared->NamespaceInfo().Prefix(), "t");
        EXPECT_EQ(shared->NamespaceInfo().URI(), "urn:top");
    }
    EXPECT_EQ(separate.NamespaceInfo().Prefix(), "sep");
    EXPECT_EQ(separate.NamespaceInfo().URI(), "urn:separate");

    // Sharing again takes the parent's namespace back.
    separate.SetParentNamespace(true);
    // It gets the parent's present namespace, "urn:top", not the schema's, which the parent shared
    // at the start.
    EXPECT_EQ(separate.NamespaceInfo().URI(), "urn:top");
}

TEST(XMPModel, ASchemaPrefixFlowsToItsPropertiesButNotToTheirOwnNamespaces)
{
    TXMPPacket packet;
    auto& schema = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
    auto& shared = schema.AddProperty("shared");
    auto& own = schema.AddProperty("own");
    // A prefix of its own detaches the property even though its URI is still the schema's. It is
    // set before the schema's prefix changes, because the later change must pass it by.
    own.NamespaceInfo().SetPrefix("mine");
    schema.NamespaceInfo().SetPrefix("dublin");
    EXPECT_EQ(shared.NamespaceInfo().Prefix(), "dublin");
    EXPECT_TRUE(shared.ParentNamespace());
    EXPECT_EQ(own.NamespaceInfo().Prefix(), "mine");
}

// The messages are compared in full, so changing a wording in the model means changing it here
// too.
TEST(XMPModel, MisuseRaisesInvalidOperationWithItsMessage)
{
    struct TCase {
        const char* Name;
        std::function<void(TXMPPacket&)> Misuse;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {"member of a simple property",
         [](TXMPPacket& p) { p.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s").AddSubProperty("m"); },
         "Property type does not support sub-properties"},
        {"count of a simple property",
         [](TXMPPacket& p) { p.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s").SetSubPropertyCount(2); },
         "Property type does not support sub-properties"},
        {"unnamed structure member",
         [](TXMPPacket& p) {
             // A structure finds its members by name, so an empty name is refused, while a bag
             // takes unnamed items.
             auto& s = p.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
             s.SetKind(K::xpStructure);
             s.AddSubProperty("");
         },
         "Sub-properties must be named"},
        {"unnamed language item",
         [](TXMPPacket& p) {
             // In an alternative array an item's name is its language, which is why it needs one
             // although the other two array kinds do not.
             auto& s = p.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
             s.SetKind(K::xpAltArray);
             s.AddSubProperty("");
         },
         "Sub-properties must be named"},
        {"value of a structure",
         [](TXMPPacket& p) {
             // WriteValue means different things by kind: a simple property takes the text, an
             // array splits it or fills its default item. A structure has no such single place for
             // it.
             auto& s = p.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
             s.SetKind(K::xpStructure);
             s.WriteValue("x");
         },
         "Cannot assign a single value to a structure property"},
        {"property of a schema without prefix", [](TXMPPacket& p) { p.FindOrAddSchema("urn:x").AddProperty("s"); },
         "The schema's PreferredPrefix property must be set before a new item can be added"},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        try {
            c.Misuse(packet);
            // Adding a failure does not leave the loop, so the remaining cases still run. An
            // exception of another type is not caught here and ends the test.
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const EInvalidXMPOperation& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Name;
        }
    }
}

// A negative count is taken as 0, which is what a simple property already has. With nothing to
// change the call passes, whereas a count of 2 is refused above.
TEST(XMPModel, UnchangedCountOnASimplePropertyIsAllowed)
{
    TXMPPacket packet;
    auto& simple = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
    EXPECT_NO_THROW(simple.SetSubPropertyCount(0));
    EXPECT_NO_THROW(simple.SetSubPropertyCount(-4));
}

// Valid indexes run from 0 to the count less one. The schema has one property and the packet one
// schema, so index 1 already fails for both; the bag has two items, so 1 is its last.
TEST(XMPModel, IndexesOutsideAListRaiseARangeError)
{
    TXMPPacket packet;
    auto& schema = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
    auto& bag = schema.AddProperty("bag");
    bag.SetKind(K::xpBagArray);
    bag.SetSubPropertyCount(2);
    EXPECT_THROW(schema.Properties(1), EXMPListIndexError);
    EXPECT_THROW(schema.Properties(-1), EXMPListIndexError);
    EXPECT_THROW(bag.SubProperties(2), EXMPListIndexError);
    EXPECT_THROW(packet.Schemas(1), EXMPListIndexError);
    EXPECT_NO_THROW(bag.SubProperties(1));
}

TEST(XMPModel, MemberCountGrowsWithGeneratedNamesAndShrinksFromTheEnd)
{
    TXMPPacket packet;
    auto& structure = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
    structure.SetKind(K::xpStructure);
    structure.AddSubProperty("first");
    // Generated names carry the index of the new member. Growing from one member to three fills
    // indexes 1 and 2, which gives SubProp1 and SubProp2, and "first" keeps its name.
    structure.SetSubPropertyCount(3);
    EXPECT_EQ(Names(structure), (std::vector<std::string>{"first", "SubProp1", "SubProp2"}));
    structure.SetSubPropertyCount(-1);
    EXPECT_EQ(structure.SubPropertyCount(), 0);

    auto& bag = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("b");
    bag.SetKind(K::xpBagArray);
    bag.SetSubPropertyCount(2);
    // Bag items get no names. They start as simple properties that already know the bag as their
    // parent.
    EXPECT_EQ(Names(bag), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(bag.SubProperties(1).Kind(), K::xpSimple);
    EXPECT_EQ(bag.SubProperties(1).ParentProperty(), &bag);
}

TEST(XMPModel, KindChangesRenameOrDropMembers)
{
    TXMPPacket packet;
    auto& property = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("p");
    property.SetKind(K::xpStructure);
    property.AddSubProperty("a");
    property.AddSubProperty("b");

    // Turning a structure into a bag keeps the members but clears their names. The way back cannot
    // restore "a" and "b", so names are generated from index 0. Only the change to a simple
    // property drops the members.
    property.SetKind(K::xpBagArray);
    EXPECT_EQ(Names(property), (std::vector<std::string>{"", ""}));
    property.SetKind(K::xpStructure);
    EXPECT_EQ(Names(property), (std::vector<std::string>{"SubProp0", "SubProp1"}));
    property.SetKind(K::xpSimple);
    EXPECT_EQ(property.SubPropertyCount(), 0);
}

// With two equal names a schema returns the one added first and a property the one added last.
// Names are compared with their case, so "Twin" finds nothing.
TEST(XMPModel, NameLookupsSearchInOppositeDirections)
{
    TXMPPacket packet;
    auto& schema = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
    auto& first = schema.AddProperty("twin");
    schema.AddProperty("twin");
    EXPECT_EQ(schema.FindProperty("twin"), &first);
    EXPECT_EQ(schema.FindProperty("Twin"), nullptr);

    auto& structure = schema.AddProperty("s");
    structure.SetKind(K::xpStructure);
    structure.AddSubProperty("m");
    auto& last = structure.AddSubProperty("m");
    EXPECT_EQ(structure.FindSubProperty("m"), &last);
    EXPECT_EQ(&structure.SubPropertyByName("m"), &last);
    // One call removes one member, not both of that name. The reference last must not be used
    // after this, as its member may be the one removed.
    EXPECT_TRUE(structure.RemoveSubProperty("m"));
    EXPECT_EQ(structure.SubPropertyCount(), 1);
    // Unlike FindSubProperty, which gives null for a name not found, this adds the member. The new
    // one comes at the end, at index 1.
    const auto* added = &structure.SubPropertyByName("added");
    EXPECT_EQ(added, &structure.SubProperties(1));
}

// Commas and semicolons both separate items. A separator at the end does not start an empty item,
// and empty text leaves no items at all.
TEST(XMPModel, ArraysWrittenAsTextSplitIntoItems)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a,b;c", {"a", "b", "c"}},
        {"a,", {"a"}},
        {"", {}},
        {"one", {"one"}},
    };
    for (const auto kind : {K::xpBagArray, K::xpSeqArray}) {
        for (const auto& [text, items] : cases) {
            TXMPPacket packet;
            auto& array = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("a");
            array.SetKind(kind);
            array.WriteValue("x;y;z;w"); // more items than needed: the rest go
            array.WriteValue(text);
            EXPECT_EQ(Values(array), items) << text;
            EXPECT_EQ(Names(array), std::vector<std::string>(items.size())) << text;
        }
    }
}

TEST(XMPModel, ArraysReadAsTextJoinTheirItems)
{
    TXMPPacket packet;
    auto& bag = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("b");
    bag.SetKind(K::xpBagArray);
    // The default is returned when there is nothing to give: for an empty bag, for a simple
    // property without a value and for a structure, even one whose member has a value.
    EXPECT_EQ(bag.ReadValue("default"), "default");
    bag.WriteValue("a");
    EXPECT_EQ(bag.ReadValue("default"), "a");
    // The items are joined with commas. Text written with semicolons would therefore read back
    // with commas.
    bag.WriteValue("a,b");
    EXPECT_EQ(bag.ReadValue("default"), "a,b");

    auto& structure = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
    structure.SetKind(K::xpStructure);
    structure.AddSubProperty("m").WriteValue("v");
    EXPECT_EQ(structure.ReadValue("default"), "default");

    auto& simple = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("e");
    EXPECT_EQ(simple.ReadValue("default"), "default");
}

TEST(XMPModel, LanguageAlternativesReadAndWriteTheDefaultItem)
{
    TCountedPacket counted;
    auto& alt = counted.Packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("title");
    alt.SetKind(K::xpAltArray);
    alt.AddSubProperty("de").WriteValue("Hallo");
    counted.Changes = 0;

    // Reading can change the model here: without an x-default item one is added, empty, and the
    // caller's default is returned. The German text is not used in its place.
    EXPECT_EQ(alt.ReadValue("none"), "none");
    EXPECT_EQ(Names(alt), (std::vector<std::string>{"de", "x-default"}));
    EXPECT_EQ(counted.Changes, 1); // the missing default item was added

    // The text goes to the x-default item wherever it stands in the list. The other languages keep
    // theirs, and no third item appears.
    alt.WriteValue("Hello");
    EXPECT_EQ(alt.ReadValue("none"), "Hello");
    EXPECT_EQ(alt.SubPropertyCount(), 2);
    EXPECT_EQ(alt.SubProperties(0).Value(), "Hallo");
}

TEST(XMPModel, WritingAnAlternativeReplacesAStructuredDefaultItem)
{
    // How an empty <rdf:li xml:lang="x-default"/> reads.
    TXMPPacket packet;
    auto& alt = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("description");
    alt.SetKind(K::xpAltArray);
    auto& item = alt.AddSubProperty("x-default");
    item.SetKind(K::xpStructure);
    item.AddSubProperty("lang").WriteValue("x-default");

    alt.WriteValue("Caption");
    // The item is changed in place and not exchanged for a new one: the reference taken before the
    // write is still valid and now shows a simple item without members.
    EXPECT_EQ(item.Kind(), K::xpSimple);
    EXPECT_EQ(item.SubPropertyCount(), 0);
    EXPECT_EQ(alt.ReadValue(""), "Caption");
}

TEST(XMPModel, TypedValuesFallBackToTheirDefault)
{
    TXMPPacket packet;
    auto& p = packet.FindOrAddSchema(TXMPNamespace::xsXMPBasic).AddProperty("p");
    struct TCase {
        const char* Text;
        bool Bool;
        int Int;
    };
    // Text that is no number gives the integer fallback 7, and empty text gives both fallbacks. As
    // the truth value's fallback is true, "false" and "0" are the rows that show a parsed result.
    const std::vector<TCase> cases = {
        {"True", true, 7}, {"false", false, 7}, {"1", true, 1}, {"0", false, 0}, {"12", true, 12}, {"", true, 7},
    };
    for (const auto& c : cases) {
        p.WriteValue(c.Text);
        // The type of the default selects the reading, so the same text is asked for once as a
        // truth value and once as an integer.
        EXPECT_EQ(p.ReadValue(true), c.Bool) << c.Text;
        EXPECT_EQ(p.ReadValue(7), c.Int) << c.Text;
    }
    p.WriteValue(false);
    EXPECT_EQ(p.Value(), "False");
    p.WriteValue(-42);
    EXPECT_EQ(p.Value(), "-42");

    // Five milliseconds after the epoch is a time that neither of the later texts means, so
    // getting it back can only be the fallback.
    const TXMPDateTime fallback{std::chrono::milliseconds{5}};
    p.WriteValue("not a date");
    EXPECT_EQ(p.ReadValue(fallback), fallback);
    p.WriteValue("2022-11-28T19:57:21+02:00");
    // The offset is taken off to reach UTC: 19:57:21 at +02:00 is 17:57:21.
    EXPECT_EQ(p.ReadValue(fallback), TXMPDateTime{std::chrono::sys_days{std::chrono::year{2022} / 11 / 28} +
                                                  std::chrono::hours{17} + std::chrono::minutes{57} +
                                                  std::chrono::seconds{21}});
    // The 123 milliseconds at the end check that writing a time and reading it back does not cut
    // it to whole seconds.
    const TXMPDateTime moment{std::chrono::milliseconds{1'600'000'000'123}};
    p.WriteValue(moment);
    EXPECT_EQ(p.ReadValue(fallback), moment);
}

// The policy is set on the packet, but a property deep inside it has to follow it. Writing an
// empty value under xwAlwaysUpdate removes the member, xwUpdateIfExists does not add a missing
// one, and xwRemove removes it whatever value is given.
TEST(XMPModel, UpdateSubPropertyFollowsThePacketPolicy)
{
    struct TCase {
        TXMPWritePolicy Policy;
        const char* Name;
        const char* Value;
        std::vector<std::string> Names;
        std::vector<std::string> Values;
    };
    const std::vector<TCase> cases = {
        {TXMPWritePolicy::xwAlwaysUpdate, "there", "new", {"there"}, {"new"}},
        {TXMPWritePolicy::xwAlwaysUpdate, "missing", "new", {"there", "missing"}, {"old", "new"}},
        {TXMPWritePolicy::xwAlwaysUpdate, "there", "", {}, {}},
        {TXMPWritePolicy::xwUpdateIfExists, "there", "new", {"there"}, {"new"}},
        {TXMPWritePolicy::xwUpdateIfExists, "missing", "new", {"there"}, {"old"}},
        {TXMPWritePolicy::xwRemove, "there", "new", {}, {}},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        packet.SetUpdatePolicy(c.Policy);
        auto& structure = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("s");
        structure.SetKind(K::xpStructure);
        structure.AddSubProperty("there").WriteValue("old");
        structure.UpdateSubProperty(c.Name, K::xpSimple, c.Value);
        EXPECT_EQ(Names(structure), c.Names) << c.Name << "=" << c.Value;
        EXPECT_EQ(Values(structure), c.Values) << c.Name << "=" << c.Value;
    }
}

// A named member cannot live in a bag, so the bag becomes a structure first. The item it held is
// kept and gets the generated name SubProp0, and the new member follows it. The text is split
// because the member's kind is set before its value.
TEST(XMPModel, UpdateSubPropertyTurnsAnUnnamedKindIntoAStructure)
{
    TXMPPacket packet;
    auto& property = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("p");
    property.SetKind(K::xpBagArray);
    property.AddSubProperty("").WriteValue("item");
    property.UpdateSubProperty("list", K::xpSeqArray, "a;b");
    EXPECT_EQ(property.Kind(), K::xpStructure);
    EXPECT_EQ(Names(property), (std::vector<std::string>{"SubProp0", "list"}));
    EXPECT_EQ(property.SubProperties(1).Kind(), K::xpSeqArray);
    EXPECT_EQ(Values(property.SubProperties(1)), (std::vector<std::string>{"a", "b"}));
}

TEST(XMPModel, EnumeratorsStartBeforeTheFirstItem)
{
    TXMPPacket packet;
    auto& schema = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
    schema.AddProperty("a");
    schema.AddProperty("b");
    std::string seen;
    auto properties = schema.GetEnumerator();
    // MoveNext has to come before the first use of Current. At the end it returns false, and goes
    // on doing so when called again.
    while (properties.MoveNext())
        seen += properties.Current().Name();
    EXPECT_EQ(seen, "ab");
    EXPECT_FALSE(properties.MoveNext());

    packet.FindOrAddSchema("urn:b");
    // This schema is added last but comes before "urn:b", so schemas are listed by URI and not in
    // the order of adding. Case is ignored: by plain byte order the capital U would come before
    // the h of "http".
    packet.FindOrAddSchema("URN:A");
    std::string uris;
    auto schemas = packet.GetEnumerator();
    while (schemas.MoveNext())
        uris += std::string(schemas.Current().NamespaceInfo().URI()) + " ";
    EXPECT_EQ(uris, "http://purl.org/dc/elements/1.1/ URN:A urn:b ");
}

} // namespace
} // namespace qm
