/*
 * Loads and saves metadata in JPEG streams built from chosen segments, and pins down which packet
 * a load picks and where a save puts the new one. Load and Save wrap a fresh container around a
 * picture in memory; parameterised suites feed them tables of cases. The load tests also cover
 * change reports and nested updates, including the state of the container after a failed load. The
 * save tests compare whole files, since segments that are not replaced must come out unchanged,
 * and a refused save must leave the stream as it was.
 */
#include "container_fixtures.h"

#include "metadata/ExifData.h"
#include "metadata/MetadataErrors.h"
#include "metadata/XMPErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qm {
namespace {

using namespace fixtures;

// Asks a fresh container for the text instead of spelling it out, so the tests hold whatever the
// class returns for an empty packet.
std::string EmptyPacketText()
{
    TExifData fresh;
    return fresh.XMPPacket().RawXML();
}

// A copy of what a load left behind, since the container and its stream end with Load. Answer is
// the return value of LoadFromGraphic, which tells whether the format is supported and not whether
// metadata was found.
struct Loaded {
    bool Answer;
    std::string RawXML;
    bool Exif, XMP;
    std::int64_t XMPPosition, XMPSize;
};

// Errors raised by the load pass through, so this suits pictures that are expected to load or to
// answer false.
Loaded Load(const Bytes& picture)
{
    TUserMemoryStream stream(picture.data(), picture.size());
    TExifData container;
    Loaded result{};
    result.Answer = container.LoadFromGraphic(stream);
    result.RawXML = container.XMPPacket().RawXML();
    result.Exif = container.MetadataInSource().Contains(TJPEGMetadataKind::mkExif);
    result.XMP = container.MetadataInSource().Contains(TJPEGMetadataKind::mkXMP);
    result.XMPPosition = container.XMPSegmentPosition();
    result.XMPSize = container.XMPPacketSizeInSource();
    return result;
}

// --- Loading -----------------------------------------------------------------

struct LoadCase {
    const char* Name;
    Bytes Picture;
    std::string ExpectedRawXML; // empty: the empty packet text
    // XMP stands for a segment of its own. A packet found just in tag 700 of the Exif segment is
    // loaded too, but leaves this flag false, as in TagInExifOnly.
    bool Exif, XMP;
};

class ContainerLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ContainerLoadTest, FindsThePacketTheRulesName)
{
    const LoadCase& c = GetParam();
    const Loaded loaded = Load(c.Picture);
    // True even for NoMetadata: the stream is a JPEG stream, and that is enough.
    EXPECT_TRUE(loaded.Answer);
    EXPECT_EQ(loaded.RawXML, c.ExpectedRawXML.empty() ? EmptyPacketText() : c.ExpectedRawXML);
    EXPECT_EQ(loaded.Exif, c.Exif);
    EXPECT_EQ(loaded.XMP, c.XMP);
}

// The first XMP segment wins over later ones, and a segment wins over tag 700 whichever of the two
// comes first. A byte order mark or a blank in front of the packet does not hide it and stays part
// of the raw text. The search ends at the compressed data, so a packet behind it does not count.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, ContainerLoadTest,
    ::testing::Values(
        LoadCase{"NoMetadata", Jpeg({App0()}), "", false, false},
        LoadCase{"FirstOfTwoXMPSegments", Jpeg({App0(), XMPSegment(Packet("one")), XMPSegment(Packet("two"))}),
                 Packet("one"), false, true},
        LoadCase{"TagInExifOnly", Jpeg({ExifSegment(Packet("tag"))}), Packet("tag"), true, false},
        LoadCase{"SegmentAfterExifWins", Jpeg({ExifSegment(Packet("tag")), XMPSegment(Packet("segment"))}),
                 Packet("segment"), true, true},
        LoadCase{"SegmentBeforeExifWins", Jpeg({XMPSegment(Packet("segment")), ExifSegment(Packet("tag"))}),
                 Packet("segment"), true, true},
        LoadCase{"ByteOrderMarkIsRecognised", Jpeg({XMPSegment("\xEF\xBB\xBF" + Packet("bom"))}),
                 "\xEF\xBB\xBF" + Packet("bom"), false, true},
        LoadCase{"BlankIsRecognised", Jpeg({XMPSegment(" " + Packet("blank"))}), " " + Packet("blank"), false,
                 true},
        LoadCase{"PacketAfterCompressedDataIsNotFound",
                 Cat({Jpeg({App0()}), XMPSegment(Packet("late"))}), "", false, false}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ContainerLoad, APacketBehindAMarkBlanksOrADeclarationIsRead)
{
    // The raw text alone would not show whether the packet can be parsed. These fronts must not
    // stop the model from reading it.
    for (const std::string& front : {std::string("\xEF\xBB\xBF"), std::string(" \r\n\t"),
                                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")}) {
        const Bytes picture = Jpeg({App0(), XMPSegment(front + Packet("read"))});
        TUserMemoryStream source(picture.data(), picture.size());
        TExifData container;
        ASSERT_TRUE(container.LoadFromGraphic(source));
        // The default is an empty string, so a packet that could not be read would not pass for
        // one that says "read".
        EXPECT_EQ(container.XMPPacket().ReadString(TXMPNamespace::xsDublinCore, "format", ""), "read")
            << testing::PrintToString(front);
    }
}

TEST(ContainerLoad, XMPSegmentPositionAndSizeDescribeTheSegment)
{
    const Bytes segment = XMPSegment(Packet("x"));
    const Loaded loaded = Load(Jpeg({App0(), segment}));
    // The position is that of the segment's marker: 2 bytes of SOI and 18 of APP0, which is 14
    // bytes of data with 4 of marker and length.
    EXPECT_EQ(loaded.XMPPosition, 2 + 18);
    // Marker and length take the 4 bytes left out, so the size covers the 29-byte signature and
    // the packet text.
    EXPECT_EQ(loaded.XMPSize, static_cast<std::int64_t>(segment.size() - 4));
}

TEST(ContainerLoad, OtherFormatsAnswerFalseWithAnEmptyPacket)
{
    const Bytes png = ToBytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    const Bytes bmp = ToBytes(std::string_view("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0", 14));
    // An empty stream counts as another format and answers false. A stream that ends right after
    // SOI is a broken JPEG and raises an error instead, as EndsAfterSOI checks.
    for (const Bytes& picture : {png, bmp, Bytes{}}) {
        const Loaded loaded = Load(picture);
        EXPECT_FALSE(loaded.Answer);
        EXPECT_EQ(loaded.RawXML, EmptyPacketText());
    }
}

TEST(ContainerLoad, ALoadReplacesWhatTheContainerHeldAndReportsNoChange)
{
    TExifData container;
    int changes = 0;
    // Set before the first load, so that a report from either of the two loads would be counted.
    container.OnChange = [&](TCustomExifData&) { ++changes; };
    const Bytes first = Jpeg({ExifSegment(), XMPSegment(Packet("first"))});
    TUserMemoryStream one(first.data(), first.size());
    ASSERT_TRUE(container.LoadFromGraphic(one));
    EXPECT_FALSE(container.Empty());

    // This picture has no metadata at all. Anything still found after the load would be left over
    // from the first one.
    const Bytes second = Jpeg({App0()});
    TUserMemoryStream two(second.data(), second.size());
    ASSERT_TRUE(container.LoadFromGraphic(two));
    EXPECT_TRUE(container.Empty());
    EXPECT_TRUE(container.XMPPacket().Empty());
    EXPECT_TRUE(container.MetadataInSource().IsEmpty());
    // Loading is no change made by the user of the container, so neither the handler nor the
    // modified flag may react, although tags and packet were replaced twice.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(container.Modified());
}

struct BrokenCase {
    const char* Name;
    Bytes Picture;
};

class ContainerBrokenLoadTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(ContainerBrokenLoadTest, RaisesADocumentedErrorAndStillFinishes)
{
    const Bytes& picture = GetParam().Picture;
    TUserMemoryStream stream(picture.data(), picture.size());
    TExifData container;
    int changes = 0;
    container.OnChange = [&](TCustomExifData&) { ++changes; };
    // The cases raise errors of different classes, so just their common base class is checked.
    EXPECT_THROW(container.LoadFromGraphic(stream), Exception);
    EXPECT_FALSE(container.Modified());
    EXPECT_EQ(changes, 0);
    // The update count is back at zero: a change is reported at once again.
    container.SetTag(TExifSectionKind::esGeneral, MakeUnsignedTag(0x0112, 1, container.Endianness()));
    // Had the failed load left its update open, this change would be held back and the count would
    // still be 0.
    EXPECT_EQ(changes, 1);
}

// The second case announces 0x1000 = 4096 bytes for the segment but holds two bytes of data. The
// third has one of the two length bytes. In the last the segment itself is complete, but its
// eight-byte TIFF structure puts the first directory at offset 4096, far outside.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, ContainerBrokenLoadTest,
    ::testing::Values(BrokenCase{"EndsAfterSOI", {0xFF, 0xD8}},
                      BrokenCase{"EndsInsideAWantedSegment", {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x'}},
                      BrokenCase{"EndsInsideALengthField", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}},
                      BrokenCase{"BrokenExifStructure",
                                 Jpeg({Segment(0xE1, ToBytes(std::string_view("Exif\0\0MM\0\x2A\0\0\x10\0\0\0", 14)))})}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ContainerLoad, BeginAndEndUpdateBatchChanges)
{
    TExifData container;
    int changes = 0;
    container.OnChange = [&](TCustomExifData&) { ++changes; };
    container.BeginUpdate();
    // A second, nested update. The first EndUpdate brings the count from 2 to 1 and must report
    // nothing; the second brings it to 0 and reports both changes as one.
    container.BeginUpdate();
    container.SetTag(TExifSectionKind::esGeneral, MakeUnsignedTag(0x0112, 1, container.Endianness()));
    container.SetTag(TExifSectionKind::esGeneral, MakeUnsignedTag(0x0112, 3, container.Endianness()));
    container.EndUpdate();
    EXPECT_EQ(changes, 0);
    // The modified flag waits for the outermost EndUpdate just as the handler does.
    EXPECT_FALSE(container.Modified());
    container.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(container.Modified());
}

// --- Saving ------------------------------------------------------------------

Bytes Save(const Bytes& picture, const std::string& packet)
{
    TMemoryStream stream;
    stream.WriteBuffer(picture.data(), picture.size());
    // The container holds a packet but no tags, so Exif segments in the result are those of the
    // picture.
    TExifData container;
    container.XMPPacket().SetRawXML(packet);
    container.SaveToGraphic(stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

TEST(ContainerSave, CodecOutputGetsTheDocumentedLayout)
{
    const Bytes app0 = App0();
    const Bytes codec = Jpeg({app0});
    const std::string packet = Packet("layout");
    const Bytes saved = Save(codec, packet);

    // The length field counts its own 2 bytes, the 29-byte signature and the text with its added
    // space, but not the 2 marker bytes.
    const std::size_t xmpLength = 2 + 29 + packet.size() + 1; // one space is added
    // The new segment goes directly behind APP0, and the rest of the picture follows as it was.
    const Bytes expected = Cat({{0xFF, 0xD8}, app0, {0xFF, 0xE1, std::uint8_t(xmpLength >> 8), std::uint8_t(xmpLength)},
                                ToBytes(XMPSignatureText), ToBytes(packet + " "),
                                Bytes(codec.begin() + 2 + static_cast<std::ptrdiff_t>(app0.size()), codec.end())});
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(Load(saved).RawXML, packet + " ");
}

struct SaveCase {
    const char* Name;
    Bytes Before;
    Bytes After; // with "new" standing for the written XMP segment
};

// The text a save writes for a packet given through SetRawXML: one space is added at its end.
const std::string NewPacket = Packet("new") + " ";

class ContainerSaveLayoutTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ContainerSaveLayoutTest, MovesAndCutsTheRightSegments)
{
    EXPECT_EQ(Save(GetParam().Before, Packet("new")), GetParam().After);
}

// Segments that a save has to carry through. Their data matters just for telling them apart when
// the files are compared.
const Bytes App2 = Segment(0xE2, ToBytes("ICC_PROFILE"));
const Bytes App13 = Segment(0xED, ToBytes("Photoshop 3.0"));
const Bytes Com = Segment(0xFE, ToBytes("comment"));

// The new XMP goes directly behind the first Exif segment; without one it goes behind APP0, and
// without APP0 behind SOI. APP0 is moved to the front when it comes late. Standard XMP segments
// before the compressed data are cut, with or without an xpacket wrapper, while extended XMP
// stays. What looks like a segment inside the compressed data is picture data and must not be
// touched. Fill bytes in front of a cut segment remain and then lead to the next marker.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, ContainerSaveLayoutTest,
    ::testing::Values(
        SaveCase{"NoApp0GoesBehindSOI", Jpeg({App2}), Jpeg({XMPSegment(NewPacket), App2})},
        SaveCase{"LateApp0MovesToTheFront", Jpeg({App2, App0(), Com}), Jpeg({App0(), XMPSegment(NewPacket), App2, Com})},
        SaveCase{"EveryStandardXMPIsReplacedByOne",
                 Jpeg({App0(), XMPSegment(Packet("a")), App13, XMPSegment(Packet("b"))}),
                 Jpeg({App0(), XMPSegment(NewPacket), App13})},
        SaveCase{"XMPBehindABlankIsReplaced", Jpeg({App0(), XMPSegment(" " + Packet("blank"))}),
                 Jpeg({App0(), XMPSegment(NewPacket)})},
        SaveCase{"XMPWithoutWrapperIsReplaced",
                 Jpeg({App0(), XMPSegment("<?xml version='1.0'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>")}),
                 Jpeg({App0(), XMPSegment(NewPacket)})},
        SaveCase{"ExtendedXMPStays", Jpeg({App0(), XMPSegment(Packet("a")), ExtendedXMPSegment("0123", "<x>")}),
                 Jpeg({App0(), XMPSegment(NewPacket), ExtendedXMPSegment("0123", "<x>")})},
        SaveCase{"ExifStaysInItsPlaceAndXMPFollowsIt", Jpeg({App2, ExifSegment(), Com, ExifSegment("")}),
                 Jpeg({App2, ExifSegment(), XMPSegment(NewPacket), Com, ExifSegment("")})},
        SaveCase{"NewXMPGoesBehindExif", Jpeg({App0(), ExifSegment(), App2}),
                 Jpeg({App0(), ExifSegment(), XMPSegment(NewPacket), App2})},
        SaveCase{"XMPBeforeExifMovesBehindIt", Jpeg({App0(), XMPSegment(Packet("old")), ExifSegment(), App13}),
                 Jpeg({App0(), ExifSegment(), XMPSegment(NewPacket), App13})},
        SaveCase{"ExifBehindOtherAPP1Segments",
                 Jpeg({App0(), ExtendedXMPSegment("0123", "<x>"), App2, ExifSegment(), XMPSegment(Packet("old"))}),
                 Jpeg({App0(), ExtendedXMPSegment("0123", "<x>"), App2, ExifSegment(), XMPSegment(NewPacket)})},
        SaveCase{"SegmentsInsideTheCompressedDataStay",
                 Cat({{0xFF, 0xD8}, App0(), Segment(0xDA, {1, 1, 0, 0, 63, 0}), App0(), XMPSegment(Packet("in")),
                      {0xFF, 0xD9}}),
                 Cat({{0xFF, 0xD8}, App0(), XMPSegment(NewPacket), Segment(0xDA, {1, 1, 0, 0, 63, 0}), App0(),
                      XMPSegment(Packet("in")), {0xFF, 0xD9}})},
        SaveCase{"FillBytesBeforeACutSegmentStay",
                 Cat({{0xFF, 0xD8, 0xFF, 0xFF}, XMPSegment(Packet("old")), PictureTail()}),
                 Cat({{0xFF, 0xD8}, XMPSegment(NewPacket), {0xFF, 0xFF}, PictureTail()})}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(ContainerSave, SavingTwiceGivesTheSameBytes)
{
    const Bytes codec = Jpeg({App0(), ExifSegment(), App2});
    const Bytes once = Save(codec, Packet("same"));
    // The second save has to cut the segment of the first and put its own in the same place, so
    // repeated saves do not make the file grow.
    EXPECT_EQ(Save(once, Packet("same")), once);
}

// A packet whose dc:format names it and that names extended XMP.
std::string LinkingPacket(std::string_view name, std::string_view guid)
{
    std::string packet = Packet(name);
    const std::string link = "<xmpNote:HasExtendedXMP xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\">" +
                             std::string(guid) + "</xmpNote:HasExtendedXMP>";
    // The link goes inside the description that holds dc:format. The search relies on Packet
    // writing that closing tag; without it insert would throw.
    packet.insert(packet.find("</rdf:Description>"), link);
    return packet;
}

std::string SavedLink(const Bytes& saved)
{
    TUserMemoryStream stream(saved.data(), saved.size());
    TExifData container;
    container.LoadFromGraphic(stream);
    // Makes sure that the link returned below was read from the new packet and not from an old one
    // left in the file. The new packets handed in must therefore be named "new".
    EXPECT_EQ(container.XMPPacket().ReadString(TXMPNamespace::xsDublinCore, "format", ""), "new");
    return container.XMPPacket().ReadString("http://ns.adobe.com/xmp/note/", "HasExtendedXMP", "");
}

TEST(ContainerSave, TheNewPacketNamesTheExtendedXMPTheOldOneNamed)
{
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string other = "FEDCBA9876543210FEDCBA9876543210";
    // The GUID has the full 32 characters, so the fixture adds no padding and the segment carries
    // the same text as the link.
    const Bytes extension = ExtendedXMPSegment(guid, "<x:xmpmeta/>");
    // NewPacket is here the text given to the save and hides the constant of the same name, which
    // includes the added space.
    struct Case {
        const char* Name;
        Bytes Picture;
        std::string NewPacket;
        std::string ExpectedLink;
    };
    // The old link is carried over when the old packet has one, the file holds an extension with
    // that GUID and the new packet names none itself. Each of the middle three cases breaks one of
    // the first two conditions and expects no link. In the last the new packet's own link stays,
    // even though the file has no extension with that GUID.
    const Case cases[] = {
        {"OldLinkCarried", Jpeg({App0(), XMPSegment(LinkingPacket("old", guid)), extension}), Packet("new"), guid},
        {"NoExtensionNoLink", Jpeg({App0(), XMPSegment(LinkingPacket("old", guid))}), Packet("new"), ""},
        {"LinkToAnotherGUIDDropped", Jpeg({App0(), XMPSegment(LinkingPacket("old", other)), extension}),
         Packet("new"), ""},
        {"OldPacketWithoutLink", Jpeg({App0(), XMPSegment(Packet("old")), extension}), Packet("new"), ""},
        {"NewPacketsOwnLinkWins", Jpeg({App0(), XMPSegment(LinkingPacket("old", guid)), extension}),
         LinkingPacket("new", other), other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes saved = Save(c.Picture, c.NewPacket);
        EXPECT_EQ(SavedLink(saved), c.ExpectedLink);
        const auto holdsExtension = [&](const Bytes& picture) {
            return std::search(picture.begin(), picture.end(), extension.begin(), extension.end()) != picture.end();
        };
        // Whichever link is written, the save may neither drop an extension segment nor add one.
        // NoExtensionNoLink is the case where both sides are false.
        EXPECT_EQ(holdsExtension(saved), holdsExtension(c.Picture));
    }
}

TEST(ContainerSave, EmptyPacketRemovesTheFirstXMPAndWritesNone)
{
    const Bytes codec = Jpeg({App0(), XMPSegment(Packet("old")), App2});
    TMemoryStream stream;
    stream.WriteBuffer(codec.data(), codec.size());
    TExifData container;
    // The container was never given a packet. That is an order to remove the old one, not to keep
    // it.
    container.SaveToGraphic(stream);
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + stream.Size()), Jpeg({App0(), App2}));
}

TEST(ContainerSave, APacketTooLargeForOneSegmentIsRefusedWithoutAChange)
{
    const Bytes codec = Jpeg({App0()});
    TMemoryStream stream;
    stream.WriteBuffer(codec.data(), codec.size());
    TExifData container;
    // A segment's length field holds at most 65535. Less its own 2 bytes and the 29 of the
    // signature, 65504 remain for the text, and 70000 characters exceed that.
    const std::string big = Packet(std::string(70000, 'x'));
    container.XMPPacket().SetRawXML(big);
    EXPECT_THROW(container.SaveToGraphic(stream), EJPEGSegmentTooLarge);
    // The size has to be checked before the first byte is written, or the stream would be left
    // half rewritten.
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + stream.Size()), codec);
}

TEST(ContainerSave, LoadedExifIsWrittenBackWhole)
{
    const Bytes picture = Jpeg({App0(), ExifSegment(Packet("tag"))});
    TUserMemoryStream source(picture.data(), picture.size());
    TExifData container;
    ASSERT_TRUE(container.LoadFromGraphic(source));
    TMemoryStream stream;
    stream.WriteBuffer(picture.data(), picture.size());
    // This container has tags, so its own Exif data is written instead of the file's segment being
    // kept, as happens in Save.
    container.SaveToGraphic(stream);
    const Bytes saved(stream.Memory(), stream.Memory() + stream.Size());

    TUserMemoryStream again(saved.data(), saved.size());
    TExifData reloaded;
    ASSERT_TRUE(reloaded.LoadFromGraphic(again));
    EXPECT_TRUE(reloaded.MetadataInSource().Contains(TJPEGMetadataKind::mkExif));
    EXPECT_EQ(reloaded.Section(TExifSectionKind::esGeneral).Count(),
              container.Section(TExifSectionKind::esGeneral).Count());
    // The tag-700 packet was held as a block and is written as an XMP segment too.
    EXPECT_TRUE(reloaded.MetadataInSource().Contains(TJPEGMetadataKind::mkXMP));
    // No space is added here, unlike for a packet set through SetRawXML: the text loaded from the
    // tag is written as it was.
    EXPECT_EQ(reloaded.XMPPacket().RawXML(), Packet("tag"));
}

TEST(ContainerSave, PictureSizeTagsFollowTheFrameHeader)
{
    TTiffContent exif;
    exif.Endianness = TEndianness::SmallEndian;
    // The width is set to 1, which does not match the picture, and the height tag is missing. The
    // save has to correct the one and add the other.
    exif.Section(TExifSectionKind::esDetails).Set(MakeUnsignedTag(ttag::ExifImageWidth, 1, exif.Endianness));
    TMemoryStream tiff;
    WriteTiffStructure(tiff, exif);
    const Bytes exifSegment =
        Segment(0xE1, Cat({ToBytes(std::string_view("Exif\0\0", 6)), Bytes(tiff.Memory(), tiff.Memory() + tiff.Size())}));
    const Bytes picture = Jpeg({exifSegment});

    TUserMemoryStream source(picture.data(), picture.size());
    TExifData container;
    ASSERT_TRUE(container.LoadFromGraphic(source));
    TMemoryStream stream;
    stream.WriteBuffer(picture.data(), picture.size());
    container.SaveToGraphic(stream);
    // Looked up in the container that was saved, not in a reloaded one: the save updates the tags
    // it holds in memory.
    const auto* width = container.Section(TExifSectionKind::esDetails).Find(ttag::ExifImageWidth);
    const auto* height = container.Section(TExifSectionKind::esDetails).Find(ttag::ExifImageHeight);
    ASSERT_TRUE(width && height);
    // The frame header of PictureTail holds 0x0280 = 640 for the width and 0x01E0 = 480 for the
    // height.
    EXPECT_EQ(UnsignedTagValue(*width, container.Endianness()), 640u);
    EXPECT_EQ(UnsignedTagValue(*height, container.Endianness()), 480u);
}

TEST(ContainerSave, LargeAndSmallPicturesGiveIdenticalResults)
{
    // The picture at the limit goes through a temporary file, one byte less
    // through memory; both must come out as the same bytes (bar the one
    // scan byte that makes the difference).
    const std::size_t fixed = Jpeg({App0(), XMPSegment(Packet("old"))}, 0).size();
    for (const std::int64_t size : {InMemoryRewriteLimit - 1, InMemoryRewriteLimit}) {
        // One scan byte adds one byte to the file, so filling up the size measured with no scan
        // data hits the wanted size exactly.
        const std::size_t scan = static_cast<std::size_t>(size) - fixed;
        const Bytes picture = Jpeg({App0(), XMPSegment(Packet("old"))}, scan);
        // If the picture missed the limit, both rounds could take the same path and the comparison
        // would prove nothing.
        ASSERT_EQ(static_cast<std::int64_t>(picture.size()), size);
        EXPECT_EQ(Save(picture, Packet("new")), Jpeg({App0(), XMPSegment(NewPacket)}, scan)) << size;
    }
}

TEST(ContainerSave, OtherFormatsAreRefusedBeforeAnythingIsWritten)
{
    const Bytes png = ToBytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    TMemoryStream stream;
    stream.WriteBuffer(png.data(), png.size());
    TExifData container;
    container.XMPPacket().SetRawXML(Packet("x"));
    EXPECT_THROW(container.SaveToGraphic(stream), EUnsupportedGraphicFormat);
    // The format is checked before anything is written, so the refused picture keeps its bytes.
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + stream.Size()), png);
}

TEST(ContainerSave, TruncatedJpegRaisesBeforeTheStreamIsTouched)
{
    const Bytes whole = Jpeg({App0(), XMPSegment(Packet("old"))});
    // SOI and APP0 take 20 bytes. The remaining ten are the marker and length of the XMP segment
    // and six characters of its signature, so the file ends inside a segment that the save has to
    // read.
    const Bytes cut(whole.begin(), whole.begin() + 30);
    TMemoryStream stream;
    stream.WriteBuffer(cut.data(), cut.size());
    TExifData container;
    container.XMPPacket().SetRawXML(Packet("x"));
    EXPECT_THROW(container.SaveToGraphic(stream), EReadError);
    // The segments have to be read to the end of the header before the rewriting starts; otherwise
    // the error would come with part of the file already changed.
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + stream.Size()), cut);
}

} // namespace
} // namespace qm
