/*
 * Checks how Photoshop resource blocks are written, read back and enumerated, alone, inside a JPEG
 * APP13 segment and inside a PSD file. The helpers build the expected bytes by hand, so the
 * classes under test are compared with an independent layout rather than with their own output.
 * Most tests walk a table of cases and attach the case name or value to failures. Damaged blocks
 * are expected to load with LoadedCleanly false, while a damaged PSD header is expected to throw.
 */
#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/JpegSegment.h"
#include "metadata/MetadataErrors.h"
#include "metadata/PsdHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "text_persist.h"

namespace qm {
namespace {

using namespace std::string_literals;

std::string BE16(std::uint16_t v)
{
    // High byte first, and zero bytes are kept because the string is built from a list of
    // characters: 0x0424 gives 24 hex after 04.
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string BE32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// One resource block as Photoshop lays it out, pads included.
std::string Block(std::uint16_t type, const std::string& name, const std::string& data, const std::string& sig = "8BIM")
{
    // The length takes one byte, so names longer than 255 must be cut by the caller.
    std::string out = sig + BE16(type) + static_cast<char>(name.size()) + name;
    // Length byte and name together must fill an even number of bytes, so it is the even-length
    // names that get a pad: "ab" takes 1 + 2 + 1.
    if (name.size() % 2 == 0)
        out += '\0';
    // The size field holds the unpadded length; the pad after odd data is not counted in it.
    out += BE32(static_cast<std::uint32_t>(data.size())) + data;
    if (data.size() % 2 != 0)
        out += '\0';
    return out;
}

std::string Content(TCustomMemoryStream& stream)
{
    // Takes the whole stream from its start, whatever the current position.
    return {reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())};
}

using test::TTextPersist;

TEST(AdobeBlock, WritesTheLayoutAndReadsItBack)
{
    struct Case {
        std::string name;
        std::string data;
        std::int64_t totalSize;
    };
    // The third case adds up as 4 + 2 + 1 + 2 + 1 (pad) + 4 + 4 = 18. The last needs no name pad,
    // since 1 + 255 is even, and totals 266.
    const Case cases[] = {
        {"", "abc", 16}, // 4 + 2 + 1 + 1 (pad) + 4 + 3 + 1 (pad)
        {"a", "", 12},
        {"ab", "abcd", 18},
        {"abc", "x", 16},
        {std::string(300, 'n'), "", 4 + 2 + 1 + 255 + 4}, // name cut to 255
    };
    for (const Case& c : cases) {
        TTextPersist data(c.data);
        TAdobeBlock block("8BIM", 0x0404, c.name, &data);
        EXPECT_EQ(block.TotalSize(), c.totalSize);
        TMemoryStream out;
        block.SaveToStream(out);
        EXPECT_EQ(out.Size(), c.totalSize);
        EXPECT_EQ(Content(out), Block(0x0404, c.name.substr(0, 255), c.data));

        // Writing leaves the position at the end, so it is set back before the same bytes are
        // read.
        out.SetPosition(0);
        TAdobeBlock copy(out);
        EXPECT_TRUE(copy.LoadedCleanly());
        // The reader must consume the trailing pad too, or a following block would start one byte
        // early.
        EXPECT_EQ(out.Position(), c.totalSize);
        EXPECT_EQ(copy.Signature(), "8BIM");
        EXPECT_EQ(copy.TypeID(), 0x0404);
        EXPECT_EQ(copy.Name(), c.name.substr(0, 255));
        EXPECT_EQ(Content(copy.Data()), c.data);
    }
}

TEST(AdobeBlock, SignatureIsPaddedOrCutToFourCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "    "}, {"8B", "8B  "}, {"8BIM", "8BIM"}, {"8BIMX", "8BIM"}, {"AgHg", "AgHg"}};
    // Each signature goes in both through the setter and through the constructor, which must agree
    // on the padding and cutting.
    for (const auto& [given, stored] : cases) {
        TAdobeBlock block;
        block.SetSignature(given);
        EXPECT_EQ(block.Signature(), stored);
        EXPECT_EQ(TAdobeBlock(given, 1, "").Signature(), stored);
    }
    TAdobeBlock empty;
    EXPECT_EQ(empty.Signature(), "    ");
    EXPECT_EQ(empty.TypeID(), 0);
    // A block that was never read from a stream counts as clean, unlike one read from an empty
    // stream.
    EXPECT_TRUE(empty.LoadedCleanly());
}

TEST(AdobeBlock, ReadKeepsForeignSignatures)
{
    const std::string bytes = Block(0x0424, "n", "<x/>", "MeSa");
    TUserMemoryStream stream(bytes.data(), bytes.size());
    TAdobeBlock block(stream);
    EXPECT_TRUE(block.LoadedCleanly());
    EXPECT_EQ(block.Signature(), "MeSa");
}

TEST(AdobeBlock, EveryCutOfABlockLoadsUncleanlyWithoutAnError)
{
    // The whole block is 4 + 2 + 1 + 2 + 1 + 4 + 3 + 1 = 18 bytes. Cuts run from an empty stream
    // to 17 bytes, where only the final pad is gone, and even that must count as unclean.
    const std::string whole = Block(0x0404, "ab", "odd");
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const std::string bytes = whole.substr(0, cut);
        TUserMemoryStream stream(bytes.data(), bytes.size());
        TAdobeBlock block(stream);
        EXPECT_FALSE(block.LoadedCleanly()) << cut;
    }
}

TEST(AdobeBlock, HostileSizesStopTheReadCleanly)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t position; // where the read stops
    };
    // Position 12 is just behind the size field: 4 + 2 + 2 + 4, with an empty name and its pad.
    // The size is taken as signed, so 0xFFFFFFFF is -1. In the last case the name claims 32 bytes
    // with five left, and the read stops at 7, behind the length byte.
    const Case cases[] = {
        {"Negative", "8BIM"s + BE16(0x0404) + "\0\0"s + BE32(0xFFFFFFFF) + "data", 12},
        {"TwoGigabytes", "8BIM"s + BE16(0x0404) + "\0\0"s + BE32(0x7FFFFFFF) + "data", 12},
        {"OneMoreThanThere", "8BIM"s + BE16(0x0404) + "\0\0"s + BE32(5) + "data", 12},
        {"NameRunsPastTheEnd", "8BIM"s + BE16(0x0404) + "\x20"s + "short", 7},
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(c.bytes.data(), c.bytes.size());
        TAdobeBlock block(stream);
        EXPECT_FALSE(block.LoadedCleanly()) << c.name;
        EXPECT_EQ(block.Data().Size(), 0) << c.name;
        EXPECT_EQ(stream.Position(), c.position) << c.name;
    }
}

TEST(AdobeBlock, RecognisesContentByTypeID)
{
    struct Case {
        std::uint16_t type;
        std::string data;
        bool exif, iptc, xmp;
    };
    // The last case repeats the IPTC bytes of the second under another type, so the content alone
    // must not be enough. The s suffix keeps the embedded zero bytes, at which a plain literal
    // would be cut.
    const Case cases[] = {
        {0x0422, "MM\0\x2A\0\0\0\x08"s, true, false, false},
        {0x0404, "\x1C\x02\x00\x00\x04"s, false, true, false},
        {0x0424, "<?xpacket begin=''?><x:xmpmeta/>", false, false, true},
        {0x0425, "\x1C\x02\x00\x00\x04"s, false, false, false},
    };
    for (const Case& c : cases) {
        TTextPersist data(c.data);
        TAdobeBlock block("8BIM", c.type, "", &data);
        EXPECT_EQ(block.IsExifBlock(), c.exif) << c.type;
        EXPECT_EQ(block.IsIPTCBlock(), c.iptc) << c.type;
        EXPECT_EQ(block.IsXMPBlock(), c.xmp) << c.type;
    }
}

// Walks the enumerator to its end and collects the block names; with clean given, it gets one flag
// per name in the same order. Flags are appended, so the caller passes an empty vector.
std::vector<std::string> Names(const std::shared_ptr<IAdobeResBlockEnumerator>& enumerator,
                               std::vector<bool>* clean = nullptr)
{
    std::vector<std::string> names;
    for (const auto& block : Enumerate(enumerator)) {
        names.push_back(block->Name());
        if (clean)
            clean->push_back(block->LoadedCleanly());
    }
    return names;
}

TEST(AdobeEnumerator, HandsOutConsecutiveBlocksAndEndsAfterABrokenOne)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> names;
        std::vector<bool> clean;
    };
    // The smallest block takes 4 + 2 + 2 + 4 = 12 bytes, which is why 11 trailing bytes yield
    // nothing and an empty block yields an entry. A broken block is still handed out, with
    // whatever name was read, but ends the walk: block "c" after the negative size never appears.
    const Case cases[] = {
        {"ThreeBlocks", Block(1, "a", "1") + Block(2, "bb", "") + Block(3, "c", "333"), {"a", "bb", "c"},
         {true, true, true}},
        {"ElevenTrailingBytesAreNotABlock", Block(1, "a", "1") + std::string(11, 'x'), {"a"}, {true}},
        {"AnEmptyBlockAtTheEndIsABlock", Block(1, "a", "1") + Block(2, "", ""), {"a", ""}, {true, true}},
        {"CutBlockAtTheEnd", Block(1, "a", "1") + "8BIM"s + BE16(2) + "\0\0"s + BE32(4) + "x", {"a", ""},
         {true, false}},
        {"NegativeSizeEndsTheWalk",
         Block(1, "a", "1") + "8BIM"s + BE16(2) + "\x01z"s + BE32(0x80000000) + Block(3, "c", "3"), {"a", "z"},
         {true, false}},
        {"Empty", "", {}, {}},
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(c.bytes.data(), c.bytes.size());
        std::vector<bool> clean;
        EXPECT_EQ(Names(std::make_shared<TAdobeResBlockEnumerator>(BorrowStream(stream)), &clean), c.names) << c.name;
        EXPECT_EQ(clean, c.clean) << c.name;
    }
    // An enumerator made without a stream has to behave as an empty one.
    EXPECT_EQ(Names(std::make_shared<TAdobeResBlockEnumerator>()), std::vector<std::string>{});
}

TEST(AdobeSegment, PhotoshopHeadersOpenTheBlocksOfAnAPP13Segment)
{
    const std::string blocks = Block(0x0404, "", "\x1C\x02\x00\x00\x04"s) + Block(0x0425, "", "md5");
    // The right bytes under the wrong type, then the right type without data: neither block may
    // count as IPTC.
    const std::string notIPTC = Block(0x0425, "", "\x1C\x02\x00\x00\x04"s) + Block(0x0404, "", "");
    struct Case {
        const char* name;
        std::uint8_t marker;
        std::string data;
        bool header;
        std::size_t blocks;
        bool iptc;
    };
    // The 3.0 header is 14 bytes with its zero, yet 19 bytes in total are refused and 20 accepted.
    // Those 20 leave six bytes behind the header, too few for a block, hence a header with no
    // blocks.
    const Case cases[] = {
        {"Photoshop3", 0xED, "Photoshop 3.0\0"s + blocks, true, 2, true},
        {"Photoshop25", 0xED, "Adobe_Photoshop2.5:" + blocks, true, 2, true},
        {"NoIPTCBlock", 0xED, "Photoshop 3.0\0"s + notIPTC, true, 2, false},
        {"UnknownHeader", 0xED, "Photoshop 2.0\0"s + blocks, false, 0, false},
        {"NineteenBytes", 0xED, "Photoshop 3.0\0\0\0\0\0\0"s, false, 0, false},
        {"TwentyBytes", 0xED, "Photoshop 3.0\0\0\0\0\0\0\0"s, true, 0, false},
        {"NotAPP13", 0xE1, "Photoshop 3.0\0"s + blocks, false, 0, false},
    };
    for (const Case& c : cases) {
        TUserJPEGSegment segment(c.marker);
        segment.Data().WriteBuffer(c.data.data(), c.data.size());
        EXPECT_EQ(segment.HasAdobeHeader(), c.header) << c.name;
        EXPECT_EQ(Names(segment.GetEnumerator()).size(), c.blocks) << c.name;
        EXPECT_EQ(segment.IsIPTCBlock(), c.iptc) << c.name;
    }
}

// A Photoshop file with the given resource section and a layer section.
std::string PSD(const std::string& palette, const std::string& resources, const std::string& tail = BE32(0))
{
    // The fixed fields end at offset 26, where the palette length stands. With an empty palette
    // the resource length is at 30 and the tail at 34; the tests below cut at these offsets.
    // Height comes before width.
    return "8BPS\0\1\0\0\0\0\0\0"s + BE16(3) + BE32(480) + BE32(640) + BE16(8) + BE16(3) + BE32(static_cast<std::uint32_t>(palette.size())) +
           palette + BE32(static_cast<std::uint32_t>(resources.size())) + resources + tail;
}

TEST(PsdParser, ReadsTheHeaderAndEnumeratesOnlyTheResourceSection)
{
    const std::string resources = Block(0x0424, "x", "<?xpacket ") + Block(0x0404, "i", "\x1C\x02");
    // Bytes behind the section that would make a block must not be read.
    const std::string bytes = PSD("pal", resources, BE32(20) + Block(1, "layer", "12345678"));
    TUserMemoryStream stream(bytes.data(), bytes.size());
    auto parser = std::make_shared<TAdobeResBlockParser>(BorrowStream(stream));
    const TPSDInfo& info = parser->Info();
    EXPECT_EQ(info.Header.Channels, 3);
    EXPECT_EQ(info.Header.Height, 480u);
    EXPECT_EQ(info.Header.Width, 640u);
    EXPECT_EQ(info.Header.Depth, 8);
    EXPECT_EQ(info.Header.ColorMode, 3);
    EXPECT_EQ(std::string(info.Header.PaletteData.begin(), info.Header.PaletteData.end()), "pal");
    // Both section sizes include their own four-byte length field: the blocks take 22 + 14 = 36
    // bytes, giving 40, and the declared layer length of 20 gives 24.
    EXPECT_EQ(info.ResourceSectionSize, static_cast<std::int64_t>(resources.size()) + 4);
    EXPECT_EQ(info.LayersSectionSize, 24);
    // The parser is itself the enumerator, and reading the layer length beforehand must not
    // disturb where its walk starts.
    EXPECT_EQ(Names(parser), (std::vector<std::string>{"x", "i"}));
}

TEST(PsdParser, ABlockRunningPastItsSectionIsNotLoadedCleanly)
{
    // This block takes 22 bytes and the section claims 18, so six of its ten data bytes lie
    // inside. The name still fits and is reported.
    const std::string block = Block(0x0424, "x", "0123456789");
    // The section claims four bytes fewer than the block takes, so the
    // block's data would run into what follows the section (where the layer
    // section's length is then read).
    const std::string bytes =
        PSD("", "").substr(0, 30) + BE32(static_cast<std::uint32_t>(block.size() - 4)) + block + BE32(0);
    TUserMemoryStream stream(bytes.data(), bytes.size());
    std::vector<bool> clean;
    EXPECT_EQ(Names(std::make_shared<TAdobeResBlockParser>(BorrowStream(stream)), &clean),
              std::vector<std::string>{"x"});
    EXPECT_EQ(clean, std::vector<bool>{false});
}

TEST(PsdParser, BrokenHeadersGiveTheirErrors)
{
    const std::string good = PSD("", Block(1, "", ""));
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // Two messages are told apart. Running out of bytes in the fixed fields or in the palette data
    // is a read error; a cut or negative length, or a resource section longer than the stream, is
    // an invalid header. The WrongSignature case keeps 8BPS and changes only the version from 1 to
    // 2.
    const Case cases[] = {
        {"CutInTheFixedFields", good.substr(0, 20), "Stream read error"},
        {"CutInThePaletteLength", good.substr(0, 28), "Photoshop (PSD) file header is not valid"},
        {"PaletteRunsPastTheEnd", PSD("", "").substr(0, 26) + BE32(1000) + "abc", "Stream read error"},
        {"HugePalette", PSD("", "").substr(0, 26) + BE32(0x7FFFFFFF), "Stream read error"},
        {"NegativePalette", PSD("", "").substr(0, 26) + BE32(0xFFFFFFFE), "Photoshop (PSD) file header is not valid"},
        {"WrongSignature", "8BPS\0\2"s + good.substr(6), "Photoshop (PSD) file header is not valid"},
        {"NoResourceLength", good.substr(0, 30), "Photoshop (PSD) file header is not valid"},
        {"NegativeResourceLength", PSD("", "").substr(0, 30) + BE32(0x80000000) + BE32(0),
         "Photoshop (PSD) file header is not valid"},
        {"ResourcesRunPastTheEnd", PSD("", "").substr(0, 30) + BE32(0x7FFFFFFF) + BE32(0),
         "Photoshop (PSD) file header is not valid"},
        {"NoLayerLength", PSD("", "", ""), "Photoshop (PSD) file header is not valid"},
        {"NegativeLayerLength", PSD("", "", BE32(0xFFFFFFFF)), "Photoshop (PSD) file header is not valid"},
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(c.bytes.data(), c.bytes.size());
        try {
            // The constructor reads the header, so it must throw before any block is asked for. If
            // it does not, the failure is recorded and the remaining cases still run.
            TAdobeResBlockParser parser(BorrowStream(stream));
            ADD_FAILURE() << c.name << " accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.what(), c.message) << c.name;
        }
    }
}

TEST(PsdParser, IsPSDStreamLeavesThePositionAlone)
{
    // The extra byte puts the file at offset 1, so the check has to work from the current position
    // and not from the start of the stream.
    const std::string psd = "x" + PSD("", "");
    TUserMemoryStream stream(psd.data(), psd.size());
    EXPECT_FALSE(IsPSDStream(stream));
    EXPECT_EQ(stream.Position(), 0);
    stream.SetPosition(1);
    EXPECT_TRUE(IsPSDStream(stream));
    EXPECT_EQ(stream.Position(), 1);
    // Three bytes are left here, fewer than the signature needs, and the answer must be false
    // rather than an exception.
    stream.SetPosition(static_cast<std::int64_t>(psd.size()) - 3);
    EXPECT_FALSE(IsPSDStream(stream));
}

} // namespace
} // namespace qm
