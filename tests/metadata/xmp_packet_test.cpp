// The packet object: its raw text and when it is kept or rewritten, the
// lazily loaded block, change notification, assignment, file input and
// output, typed access and the update operations.

#include "metadata/FormatConstants.h"
#include "metadata/MetadataBlock.h"
#include "metadata/XMPErrors.h"
#include "metadata/XMPPacket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qm {
namespace {

using K = TXMPPropertyKind;
using P = TXMPWritePolicy;

// The exact bytes written for a model without properties. Tests compare it byte for byte, so its
// tabs, its line breaks and the single space after the closing xpacket instruction all matter.
const std::string EmptyPacketText =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"OstrelExifVersion=1.5.3\">\n"
    "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";

// Builds a valid packet in a layout the writer does not produce: no x:xmptk attribute, no tabs and
// no space at the end. That lets a test tell kept text from text written again out of the model.
// Both arguments are inserted without escaping, so they must already be valid XML, and dc is the
// only property prefix declared.
std::string Packet(const std::string& body, const std::string& about = "")
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"" + about + "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + body +
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Builds the string from the stream's memory and explicit size, so NUL characters would survive
// into the comparison.
std::string Saved(TXMPPacket& packet)
{
    TMemoryStream stream;
    packet.SaveToStream(stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// Puts the bytes into a fresh block unchanged. No signature is added, so a caller that wants one
// prepends XMPSignature. The shared pointer lets tests check later whether a packet still holds
// this very block.
std::shared_ptr<IMetadataBlock> Block(const std::string& bytes)
{
    auto block = std::make_shared<TMetadataBlock>();
    block->Data().WriteBuffer(bytes.data(), bytes.size());
    return block;
}

// Counts change notifications. Loading a text counts as a change too, so tests set Changes back to
// zero after their setup and measure only the step that follows.
struct TCountedPacket {
    TCountedPacket()
    {
        // The handler captures this struct's address, so the object has to stay where it was
        // constructed while the packet can still report changes.
        Packet.OnChange = [this](TXMPPacket&) { ++Changes; };
    }
    TXMPPacket Packet;
    int Changes = 0;
};

TEST(XMPPacket, ANewPacketIsEmptyAndWritesTheEmptyPacketText)
{
    TXMPPacket packet;
    EXPECT_TRUE(packet.Empty());
    EXPECT_EQ(packet.SchemaCount(), 0);
    EXPECT_EQ(packet.RawXML(), EmptyPacketText);
    EXPECT_EQ(Saved(packet), EmptyPacketText);
    EXPECT_TRUE(packet.Empty());
}

TEST(XMPPacket, XpacketTextIsKeptByteForByteAndSavedWithOneSpace)
{
    // Saving adds a space only where the text does not already end in one. The first two texts
    // gain a space, even after a line break, while the third already ends in two and gains none.
    // In the fourth the NUL becomes a space on loading, which then counts as the final one. The
    // explicit length 1 is needed because a plain literal would stop at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Packet("<dc:format>image/jpeg</dc:format>"), Packet("<dc:format>image/jpeg</dc:format>") + " "},
        {Packet("") + "\n", Packet("") + "\n "},
        {Packet("") + "  ", Packet("") + "  "},
        {Packet("") + std::string("\0", 1), Packet("") + " "},
    };
    for (const auto& [text, saved] : cases) {
        TCountedPacket counted;
        counted.Packet.SetRawXML(text);
        EXPECT_EQ(counted.Changes, 1);
        std::string expected = text;
        std::replace(expected.begin(), expected.end(), '\0', ' ');
        // RawXML shows the text without the added space, which appears only in the saved output
        // below.
        EXPECT_EQ(counted.Packet.RawXML(), expected);
        EXPECT_EQ(Saved(counted.Packet), saved);
    }
}

TEST(XMPPacket, RefusedTextRaisesAndKeepsEverything)
{
    TCountedPacket counted;
    auto& packet = counted.Packet;
    packet.SetRawXML(Packet("<dc:format>keep</dc:format>", "about"));
    const std::string raw = packet.RawXML();
    counted.Changes = 0;

    // Being well-formed is not enough: the second and third texts parse as XML and are still
    // refused.
    for (const std::string text : {"not XML at all", "<a><b/></a>", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"}) {
        try {
            packet.SetRawXML(text);
            ADD_FAILURE() << text;
        } catch (const EInvalidXMPPacket& e) {
            EXPECT_STREQ(e.what(), "XMP packet is not valid");
        }
        // The text, the about value and the properties must all survive, so a new text has to be
        // accepted before anything of the old state is given up.
        EXPECT_EQ(packet.RawXML(), raw);
        EXPECT_EQ(packet.AboutAttributeValue(), "about");
        EXPECT_EQ(packet.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "keep");
    }
    EXPECT_EQ(counted.Changes, 0);
}

TEST(XMPPacket, ALoadErrorHandlerReplacesTheException)
{
    TXMPPacket packet;
    auto block = Block(Packet(""));
    // The held block is there to show that a failed load does not discard it, even when the error
    // goes to a handler.
    packet.SetDataToLazyLoad(block);
    int calls = 0;
    TStream* reported = nullptr;
    // The handler receives the packet itself and the caller's own stream object, which is why both
    // are compared by address.
    packet.OnLoadError = [&](TXMPPacket& sender, TStream& source) {
        EXPECT_EQ(&sender, &packet);
        reported = &source;
        ++calls;
    };
    const std::string text = "<broken";
    TUserMemoryStream stream(text.data(), text.size());
    EXPECT_NO_THROW(packet.LoadFromStream(stream));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, &stream);
    EXPECT_EQ(packet.DataToLazyLoad(), block);
}

TEST(XMPPacket, EmptyTextClearsThePacket)
{
    TCountedPacket counted;
    counted.Packet.SetRawXML(Packet("<dc:format>f</dc:format>"));
    counted.Changes = 0;
    // The model holds a property here, so clearing it is reported exactly once.
    counted.Packet.SetRawXML("");
    EXPECT_EQ(counted.Changes, 1);
    EXPECT_TRUE(counted.Packet.Empty());
    EXPECT_EQ(counted.Packet.RawXML(), EmptyPacketText);

    // A packet read from text without properties has nothing in its model:
    // clearing it drops the text without a change report.
    counted.Packet.SetRawXML(Packet(""));
    counted.Changes = 0;
    counted.Packet.SetRawXML("");
    EXPECT_EQ(counted.Changes, 0);
    EXPECT_EQ(counted.Packet.RawXML(), EmptyPacketText);
}

TEST(XMPPacket, TextWithoutPropertiesLeavesThePacketEmpty)
{
    TXMPPacket packet;
    packet.SetRawXML(Packet("", "uuid:x"));
    // Empty looks at the properties and not at the about value, so a packet can be empty and still
    // carry an about text.
    EXPECT_TRUE(packet.Empty());
    EXPECT_EQ(packet.AboutAttributeValue(), "uuid:x");
}

TEST(XMPPacket, AnEditReplacesTheStoredTextByTheWrittenModel)
{
    TXMPPacket packet;
    packet.SetRawXML(Packet("<dc:format>image/jpeg</dc:format>"));
    // The edit is made on the property, not on the packet, yet it has to reach the packet so that
    // the stored text is dropped. Otherwise RawXML would go on returning image/jpeg.
    packet.FindSchema(TXMPNamespace::xsDublinCore)->FindProperty("format")->WriteValue("image/png");
    const std::string expected =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"OstrelExifVersion=1.5.3\">\n"
        "\t<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "\t\t<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "\t\t\t<dc:format>image/png</dc:format>\n"
        "\t\t</rdf:Description>\n"
        "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";
    // RawXML and saving give identical bytes because the written model already ends in a space, so
    // saving has none to add.
    EXPECT_EQ(packet.RawXML(), expected);
    EXPECT_EQ(Saved(packet), expected);
}

TEST(XMPPacket, AboutValueChangesAreReported)
{
    TCountedPacket counted;
    counted.Packet.SetRawXML(Packet("<dc:format>f</dc:format>", "a"));
    counted.Changes = 0;
    // Setting the value it already has is not a change. Only the switch from a to b below is
    // reported, and it must show up in the text as well.
    counted.Packet.SetAboutAttributeValue("a");
    EXPECT_EQ(counted.Changes, 0);
    counted.Packet.SetAboutAttributeValue("b");
    EXPECT_EQ(counted.Changes, 1);
    EXPECT_NE(counted.Packet.RawXML().find("rdf:about=\"b\""), std::string::npos);
}

TEST(XMPPacket, UrisThatDifferInCaseNameOneSchema)
{
    TXMPPacket packet;
    auto& schema = packet.FindOrAddSchema("urn:Mixed");
    EXPECT_EQ(&packet.FindOrAddSchema("URN:mixed"), &schema);
    EXPECT_EQ(packet.FindSchema("urn:MIXED"), &schema);
    // The first spelling stays: later lookups in another case find the schema without renaming it.
    EXPECT_EQ(schema.NamespaceInfo().URI(), "urn:Mixed");
    EXPECT_EQ(packet.SchemaCount(), 1);
    // No Dublin Core schema was added before, yet access by namespace returns a reference, and the
    // lookup by URI then finds the same object. The count is therefore checked before this line.
    const auto* dc = &packet.Schemas(TXMPNamespace::xsDublinCore);
    EXPECT_EQ(packet.FindSchema("HTTP://PURL.ORG/dc/elements/1.1/"), dc);
}

TEST(XMPPacket, AHeldBlockIsReturnedUnparsed)
{
    const std::string packetText = Packet("<dc:format>f</dc:format>");
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Raw;
    };
    // A leading signature is cut off and everything after it is passed on as it stands, even when
    // it is not valid XML. A block with nothing but the signature gives an empty text, not the
    // empty packet text.
    const std::vector<TCase> cases = {
        {"without signature", packetText, packetText},
        {"with signature", std::string(XMPSignature) + packetText, packetText},
        {"signature only", std::string(XMPSignature), ""},
        {"broken", std::string(XMPSignature) + "<broken", "<broken"},
    };
    for (const auto& c : cases) {
        TXMPPacket saved;
        saved.SetDataToLazyLoad(Block(c.Bytes));
        // No space is added when a held block is saved, unlike text given to SetRawXML. Saving and
        // reading use separate packets so that neither can influence the other.
        EXPECT_EQ(Saved(saved), c.Raw) << c.Name;

        TXMPPacket packet;
        packet.SetDataToLazyLoad(Block(c.Bytes));
        // A held block counts as content without being parsed, even if it turns out to hold
        // nothing usable.
        EXPECT_FALSE(packet.Empty()) << c.Name;
        EXPECT_EQ(packet.RawXML(), c.Raw) << c.Name;
        // Checked again because reading the text must not load the block. Had the broken one been
        // loaded, the packet would now be empty.
        EXPECT_FALSE(packet.Empty()) << c.Name;
    }
}

TEST(XMPPacket, TheModelReadsAHeldBlockOnFirstUse)
{
    TCountedPacket counted;
    auto& packet = counted.Packet;
    packet.SetDataToLazyLoad(Block(std::string(XMPSignature) + Packet("<dc:format>f</dc:format>")));
    EXPECT_EQ(counted.Changes, 0);
    // Asking for the count parses the block. The change is reported at this point and not when the
    // block was set, and the block is released. From then on the text is the packet without its
    // signature.
    EXPECT_EQ(packet.SchemaCount(), 1);
    EXPECT_EQ(counted.Changes, 1);
    EXPECT_EQ(packet.DataToLazyLoad(), nullptr);
    EXPECT_EQ(packet.RawXML(), Packet("<dc:format>f</dc:format>"));
    EXPECT_EQ(packet.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "f");
}

TEST(XMPPacket, AHeldBlockThatIsNoPacketLeavesThePacketEmptyWithoutRaising)
{
    for (const std::string bytes : {"<broken", "", "<a/>"}) {
        TXMPPacket packet;
        packet.SetDataToLazyLoad(Block(bytes));
        // Before the first model access the bytes come back unchanged, even the invalid ones.
        EXPECT_EQ(packet.RawXML(), bytes);
        // A failed lazy load raises nothing, unlike SetRawXML with the same text. The block is
        // dropped all the same, so afterwards the packet can no longer return the original bytes.
        EXPECT_NO_THROW(EXPECT_EQ(packet.SchemaCount(), 0));
        EXPECT_TRUE(packet.Empty());
        EXPECT_EQ(packet.DataToLazyLoad(), nullptr);
        EXPECT_EQ(packet.RawXML(), EmptyPacketText);
    }
}

TEST(XMPPacket, EveryModelAccessLoadsTheHeldBlock)
{
    // The lookups for names that do not exist belong here too, since a packet can only tell that a
    // schema is missing once the block has been read.
    const std::vector<std::pair<const char*, std::function<void(TXMPPacket&)>>> accesses = {
        {"SchemaCount", [](TXMPPacket& p) { p.SchemaCount(); }},
        {"Schemas", [](TXMPPacket& p) { p.Schemas(0); }},
        {"FindSchema", [](TXMPPacket& p) { p.FindSchema("urn:x"); }},
        {"FindOrAddSchema", [](TXMPPacket& p) { p.FindOrAddSchema("urn:x"); }},
        {"about value", [](TXMPPacket& p) { p.SetAboutAttributeValue("a"); }},
        {"enumerator", [](TXMPPacket& p) { p.GetEnumerator().MoveNext(); }},
        {"typed read", [](TXMPPacket& p) { p.ReadString(TXMPNamespace::xsDublinCore, "x", ""); }},
    };
    for (const auto& [name, access] : accesses) {
        TXMPPacket packet;
        // Each access needs a fresh packet, because the first one to load the block would hide
        // whether the others do.
        packet.SetDataToLazyLoad(Block(Packet("<dc:format>f</dc:format>")));
        access(packet);
        // This has to come before the FindSchema check, which would load the block itself. That
        // second check shows that the block's content arrived and was not replaced by a new, empty
        // model.
        EXPECT_EQ(packet.DataToLazyLoad(), nullptr) << name;
        EXPECT_NE(packet.FindSchema(TXMPNamespace::xsDublinCore), nullptr) << name;
    }
}

TEST(XMPPacket, SettingABlockClearsUnlessItIsAlreadyHeld)
{
    TCountedPacket counted;
    auto& packet = counted.Packet;
    auto block = Block(Packet("<dc:format>f</dc:format>"));
    packet.SetDataToLazyLoad(block);
    EXPECT_EQ(packet.RawXML(), Packet("<dc:format>f</dc:format>"));
    // Setting the block that is already held does nothing: it stays held and no change is
    // reported.
    packet.SetDataToLazyLoad(block);
    EXPECT_EQ(packet.DataToLazyLoad(), block);
    EXPECT_EQ(counted.Changes, 0);

    // Loads the block so that the model has content. Replacing that content is what gets reported
    // below, while setting the first block on an empty packet reported nothing.
    packet.SchemaCount();
    counted.Changes = 0;
    auto other = Block(Packet("<dc:format>other</dc:format>"));
    packet.SetDataToLazyLoad(other);
    EXPECT_EQ(counted.Changes, 1);
    EXPECT_EQ(packet.RawXML(), Packet("<dc:format>other</dc:format>"));

    // A null block is allowed and leaves the packet empty, with the text of the second block gone.
    packet.SetDataToLazyLoad(nullptr);
    EXPECT_TRUE(packet.Empty());
    EXPECT_EQ(packet.RawXML(), EmptyPacketText);
}

TEST(XMPPacket, SettingTheTextDropsAHeldBlock)
{
    TXMPPacket packet;
    packet.SetDataToLazyLoad(Block(Packet("<dc:format>block</dc:format>")));
    // An accepted text wins over the block, which is released without its content reaching the
    // model.
    packet.SetRawXML(Packet("<dc:format>text</dc:format>"));
    EXPECT_EQ(packet.DataToLazyLoad(), nullptr);
    EXPECT_EQ(packet.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "text");

    // A refused text keeps the block.
    auto block = Block(Packet("<dc:format>block</dc:format>"));
    packet.SetDataToLazyLoad(block);
    EXPECT_THROW(packet.SetRawXML("<refused"), EInvalidXMPPacket);
    EXPECT_EQ(packet.DataToLazyLoad(), block);
}

TEST(XMPPacket, TheSaveSequenceWritesTheProgramsText)
{
    TXMPPacket packet;
    const std::string templateText = Packet("<dc:subject><rdf:Bag><rdf:li>pos=</rdf:li></rdf:Bag></dc:subject>");
    packet.SetRawXML(templateText);
    EXPECT_EQ(packet.RawXML(), templateText);
    const std::string edited = Packet("<dc:subject><rdf:Bag><rdf:li>pos=1</rdf:li></rdf:Bag></dc:subject>") + "\n";
    packet.SetRawXML(edited);
    // A refused text between two steps must not disturb the last accepted one. The save below
    // still writes the edited text, with its line break kept and one space after it.
    EXPECT_THROW(packet.SetRawXML("<x>"), EInvalidXMPPacket);
    EXPECT_FALSE(packet.Empty());
    EXPECT_EQ(Saved(packet), edited + " ");
}

TEST(XMPPacket, AssignTakesOverABlockOrTheText)
{
    TXMPPacket target;
    target.SetRawXML(Packet("<dc:format>old</dc:format>"));

    TXMPPacket withBlock;
    auto block = Block(Packet("<dc:format>block</dc:format>"));
    withBlock.SetDataToLazyLoad(block);
    // The target takes over the same block object instead of parsing it, and its own earlier text
    // is replaced.
    target.Assign(&withBlock);
    EXPECT_EQ(target.DataToLazyLoad(), block);

    TXMPPacket withText;
    withText.SetRawXML(Packet("<dc:format>text</dc:format>"));
    target.Assign(&withText);
    EXPECT_EQ(target.RawXML(), withText.RawXML());
    EXPECT_EQ(target.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "text");

    // Self-assignment must keep the content. It would be lost if the target were cleared before
    // the source was read.
    target.Assign(&target);
    EXPECT_EQ(target.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "text");

    target.Assign(nullptr);
    EXPECT_TRUE(target.Empty());
}

TEST(XMPPacket, AssignmentWithLinesJoinsAndSplitsAtLineBreaks)
{
    TXMPPacket packet;
    packet.Assign(std::vector<std::string>{"<?xpacket begin=''?>", "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"});
    // A line feed follows every line, including the last one.
    EXPECT_EQ(packet.RawXML(), "<?xpacket begin=''?>\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>\n");

    // CR LF, a lone CR and a lone LF each end one line. The final two line feeds therefore give
    // one empty line and not two: the first ends the closing RDF tag and the second ends the empty
    // line. The earlier entry in the list is replaced, not appended to.
    packet.SetRawXML("<?xpacket a?>\r\n<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\r</rdf:RDF>\n\n");
    std::vector<std::string> lines{"stale"};
    packet.AssignTo(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"<?xpacket a?>", "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>",
                                               "</rdf:RDF>", ""}));
}

TEST(XMPPacket, FilesHoldPacketText)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("xmp_packet_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = (folder / "sidecar.xmp").string();

    TXMPPacket packet;
    packet.FindOrAddSchema(TXMPNamespace::xsDublinCore).AddProperty("format").WriteValue("image/jpeg");
    packet.SaveToFile(path);
    std::ifstream file(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file equals RawXML because this text comes from the model and already ends in a space.
    // Text that was set without one would gain it on saving.
    EXPECT_EQ(written, packet.RawXML());

    TXMPPacket loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "image/jpeg");

    // The temporary stream closes at the end of this statement, so the file is completely written
    // before it is loaded again.
    std::ofstream(path, std::ios::binary) << "not a packet";
    EXPECT_THROW(loaded.LoadFromFile(path), EInvalidXMPPacket);
    EXPECT_EQ(loaded.ReadString(TXMPNamespace::xsDublinCore, "format", ""), "image/jpeg");
    // A missing file raises a different exception from a file whose content is refused.
    EXPECT_THROW(loaded.LoadFromFile((folder / "missing.xmp").string()), EFileError);
    std::filesystem::remove_all(folder);
}

TEST(XMPPacket, TypedAccessGivesDefaultsForMissingPropertiesAndCreatesOnWrite)
{
    TXMPPacket packet;
    EXPECT_EQ(packet.ReadString(TXMPNamespace::xsXMPBasic, "Label", "none"), "none");
    EXPECT_EQ(packet.ReadInteger("urn:x", "n", 5), 5);
    // Reading a missing property returns the default and must not create its schema as a side
    // effect.
    EXPECT_EQ(packet.SchemaCount(), 0);

    packet.WriteString(TXMPNamespace::xsXMPBasic, "Label", "red");
    packet.WriteInteger(TXMPNamespace::xsXMPBasic, "Rating", 4);
    packet.WriteBool(TXMPNamespace::xsXMPBasic, "Flag", true);
    // This is a whole number of seconds, so the round trip below says nothing about fractions of a
    // second.
    const TXMPDateTime moment{std::chrono::milliseconds{1'700'000'000'000}};
    packet.WriteDateTime(TXMPNamespace::xsXMPBasic, "ModifyDate", moment);
    EXPECT_EQ(packet.ReadString(TXMPNamespace::xsXMPBasic, "Label", ""), "red");
    EXPECT_EQ(packet.ReadInteger(TXMPNamespace::xsXMPBasic, "Rating", 0), 4);
    EXPECT_TRUE(packet.ReadBool(TXMPNamespace::xsXMPBasic, "Flag", false));
    EXPECT_EQ(packet.ReadDateTime(TXMPNamespace::xsXMPBasic, "ModifyDate", TXMPDateTime{}), moment);
    // The predefined namespace and its URI lead to the same schema.
    EXPECT_EQ(packet.ReadString("http://ns.adobe.com/xap/1.0/", "Label", ""), "red");
    // Reading under an unknown URI just gives the default, as above, but writing under this one
    // raises.
    EXPECT_THROW(packet.WriteString("urn:no-prefix", "p", "v"), EInvalidXMPOperation);
}

TEST(XMPPacket, UpdatesFollowThePolicy)
{
    // Exists tells whether Label starts out with the value old. Result is what must be there after
    // the update.
    struct TCase {
        P Policy;
        bool Exists;
        const char* Value;
        const char* Result; // nullptr: no such property afterwards
    };
    // White space at the end is trimmed, so the first value is stored as new. An empty value
    // removes the property, xwUpdateIfExists does not create one, and xwRemove ignores the value
    // it is given.
    const std::vector<TCase> cases = {
        {P::xwAlwaysUpdate, false, "new \t\r\n", "new"},
        {P::xwAlwaysUpdate, true, "new", "new"},
        {P::xwAlwaysUpdate, true, "", nullptr},
        {P::xwUpdateIfExists, false, "new", nullptr},
        {P::xwUpdateIfExists, true, "new", "new"},
        {P::xwRemove, true, "new", nullptr},
        {P::xwRemove, false, "new", nullptr},
    };
    for (const auto& c : cases) {
        TXMPPacket packet;
        if (c.Exists)
            packet.WriteString(TXMPNamespace::xsXMPBasic, "Label", "old");
        packet.SetUpdatePolicy(c.Policy);
        packet.UpdateProperty(TXMPNamespace::xsXMPBasic, "Label", c.Value);
        const auto* schema = packet.FindSchema(TXMPNamespace::xsXMPBasic);
        // The schema itself may be missing when the policy created nothing, so it is tested before
        // the property is looked up.
        const auto* property = schema ? schema->FindProperty("Label") : nullptr;
        // An assertion that stops the test, because the comparison below needs both pointers to be
        // set.
        ASSERT_EQ(property != nullptr, c.Result != nullptr) << static_cast<int>(c.Policy) << c.Exists << c.Value;
        if (property) {
            EXPECT_EQ(property->Value(), c.Result);
        }
    }
}

TEST(XMPPacket, TiffUpdatesAlsoReachALowerCaseCopy)
{
    TXMPPacket packet;
    packet.WriteString(TXMPNamespace::xsTIFF, "imagewidth", "1");
    // Creates ImageWidth, which did not exist, and also changes the existing imagewidth from 1 to
    // 640.
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "ImageWidth", "640");
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "Make", "Acme");
    const auto& tiff = *packet.FindSchema(TXMPNamespace::xsTIFF);
    EXPECT_EQ(tiff.FindProperty("ImageWidth")->Value(), "640");
    EXPECT_EQ(tiff.FindProperty("imagewidth")->Value(), "640");
    EXPECT_EQ(tiff.FindProperty("make"), nullptr); // not created where it was missing

    // An empty value removes both spellings. Make is still present, so the schema does not run out
    // of properties while the reference to it is in use.
    packet.UpdateProperty(TXMPNamespace::xsTIFF, "ImageWidth", "");
    EXPECT_EQ(tiff.FindProperty("ImageWidth"), nullptr);
    EXPECT_EQ(tiff.FindProperty("imagewidth"), nullptr);
}

TEST(XMPPacket, ArrayUpdatesReplaceNamedKindsAndSetEveryItem)
{
    TXMPPacket packet;
    auto& dc = packet.FindOrAddSchema(TXMPNamespace::xsDublinCore);
    auto& subject = dc.AddProperty("subject");
    subject.SetKind(K::xpAltArray);
    // A named item in an array of another kind, so the update below has to change both the kind
    // and the items.
    subject.AddSubProperty("en").WriteValue("old");
    dc.AddProperty("after");

    // The alternative array becomes a bag with exactly three items, so the old one is gone. Each
    // item is trimmed at its end, which turns "b\n" into b. The property is looked up again
    // instead of using the earlier reference, which may not survive the change of kind.
    packet.UpdateBagProperty(TXMPNamespace::xsDublinCore, "subject", {"a ", "b\n", "c"});
    const auto* bag = dc.FindProperty("subject");
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->Kind(), K::xpBagArray);
    ASSERT_EQ(bag->SubPropertyCount(), 3);
    EXPECT_EQ(bag->SubProperties(0).Value(), "a");
    EXPECT_EQ(bag->SubProperties(1).Value(), "b");
    EXPECT_EQ(bag->SubProperties(1).Name(), "");

    // Going from three items to one must leave no remainder of the longer list.
    packet.UpdateSeqProperty(TXMPNamespace::xsDublinCore, "subject", {"x"});
    EXPECT_EQ(dc.FindProperty("subject")->Kind(), K::xpSeqArray);
    EXPECT_EQ(dc.FindProperty("subject")->ReadValue(""), "x");

    // An empty list removes the property, just as an empty string does for a simple value.
    packet.UpdateSeqProperty(TXMPNamespace::xsDublinCore, "subject", {});
    EXPECT_EQ(dc.FindProperty("subject"), nullptr);
    EXPECT_TRUE(packet.RemoveProperty(TXMPNamespace::xsDublinCore, "after"));
    // The result is false because neither name exists any more: after was removed one line
    // earlier.
    EXPECT_FALSE(packet.RemoveProperties(TXMPNamespace::xsDublinCore, {"after", "none"}));
}

TEST(XMPPacket, DateUpdatesWriteTheZoneOnlyWhenAskedAndRemoveEarlyDates)
{
    TXMPPacket packet;
    const TXMPDateTime moment{std::chrono::milliseconds{1'700'000'000'000}};
    packet.UpdateDateTimeProperty(TXMPNamespace::xsXMPBasic, "CreateDate", moment, true);
    packet.UpdateDateTimeProperty(TXMPNamespace::xsXMPBasic, "ModifyDate", moment, false);
    // The expected text comes from the formatter itself, so no time zone has to be written into
    // the test.
    EXPECT_EQ(packet.ReadString(TXMPNamespace::xsXMPBasic, "CreateDate", ""), FormatXMPDateTime(moment, true));
    EXPECT_EQ(packet.ReadString(TXMPNamespace::xsXMPBasic, "ModifyDate", ""), FormatXMPDateTime(moment, false));

    // 31 December of year 0 is the day before 1 January of year 1. Such a date removes the
    // existing CreateDate instead of being written, while ModifyDate stays and the schema can
    // still be found.
    packet.UpdateDateTimeProperty(TXMPNamespace::xsXMPBasic, "CreateDate",
                                  TXMPDateTime{std::chrono::sys_days{std::chrono::year{0} / 12 / 31}}, true);
    EXPECT_EQ(packet.FindSchema(TXMPNamespace::xsXMPBasic)->FindProperty("CreateDate"), nullptr);
}

} // namespace
} // namespace qm
