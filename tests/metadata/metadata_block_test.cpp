/*
 * Checks how metadata blocks are recognised as Exif, XMP or IPTC from their bytes, and how a block
 * is copied out of a stream. Segment builds a JPEG segment from a marker and data; tables of such
 * pairs are then asked twice, once with the marker taken into account and once by content alone.
 * IPTC headers are tested directly on a stream, which must come back at its start. The last tests
 * use plain blocks, which have no marker, and follow the positions of source and copy.
 */
#include "metadata/JpegSegment.h"
#include "metadata/MetadataBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using namespace std::string_literals;

// The suffix s keeps the closing zero byte, which belongs to the signature; built from a plain
// literal, the string would end before it.
const std::string XMPSig = "http://ns.adobe.com/xap/1.0/\0"s;

// Writes the data with its counted size, so zero bytes inside it survive, and does not rewind: the
// recognisers are asked with the position where the write left it.
std::shared_ptr<TUserJPEGSegment> Segment(std::uint8_t marker, const std::string& data)
{
    auto segment = std::make_shared<TUserJPEGSegment>(marker);
    segment->Data().WriteBuffer(data.data(), data.size());
    return segment;
}

// The two answers part only where the content is right and the marker is not, as in the
// OtherMarker cases.
struct RecognitionCase {
    const char* name;
    std::uint8_t marker;
    std::string data;
    bool checked;   // answer with checkID = true
    bool unchecked; // answer with checkID = false
};

class ExifRecognitionTest : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(ExifRecognitionTest, Answers)
{
    const RecognitionCase& c = GetParam();
    auto segment = Segment(c.marker, c.data);
    // The default argument checks the marker as well as the data.
    EXPECT_EQ(segment->IsExifBlock(), c.checked);
    EXPECT_EQ(segment->IsExifBlock(false), c.unchecked);
}

// After an optional "Exif" header with two zeros come a byte order mark, II or MM, and the number
// 42 as 00 2A or 2A 00. Either order of the number passes with either mark. A bare TIFF header
// needs eight bytes, so seven are refused although mark and number are there. "Exif\0\0MM" is
// eight bytes long too, but ends before the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExifRecognitionTest,
    ::testing::Values(RecognitionCase{"ExifHeaderBigEndian", 0xE1, "Exif\0\0MM\0\x2A"s, true, true},
                      RecognitionCase{"ExifHeaderLittleEndian", 0xE1, "Exif\0\0II\x2A\0"s, true, true},
                      RecognitionCase{"MarkAndNumberMayDisagree", 0xE1, "Exif\0\0II\0\x2A"s, true, true},
                      RecognitionCase{"BareTiffHeader", 0xE1, "MM\0\x2A\0\0\0\x08"s, true, true},
                      RecognitionCase{"SevenBytes", 0xE1, "MM\0\x2A\0\0\0"s, false, false},
                      RecognitionCase{"ExifHeaderWithoutRoomForTheNumber", 0xE1, "Exif\0\0MM"s, false, false},
                      RecognitionCase{"WrongNumber", 0xE1, "Exif\0\0MM\0\x2B"s, false, false},
                      RecognitionCase{"WrongMark", 0xE1, "Exif\0\0MI\0\x2A"s, false, false},
                      RecognitionCase{"OtherMarker", 0xE2, "Exif\0\0MM\0\x2A"s, false, true},
                      RecognitionCase{"Empty", 0xE1, "", false, false}),
    [](const auto& param) { return std::string(param.param.name); });

class XMPRecognitionTest : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(XMPRecognitionTest, Answers)
{
    const RecognitionCase& c = GetParam();
    auto segment = Segment(c.marker, c.data);
    EXPECT_EQ(segment->IsXMPBlock(), c.checked);
    EXPECT_EQ(segment->IsXMPBlock(false), c.unchecked);
}

// With the signature in front, what follows is not judged. Without it, twenty bytes are the least:
// "<?xpacket " is ten, so ten digits pass and nine do not. The bare text must also open properly,
// not merely contain a known element: the extended segment holds <x:xmpmeta> but begins with
// another signature, and a declaration with no "?>" hides the element behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, XMPRecognitionTest,
    ::testing::Values(RecognitionCase{"SignatureAndPacket", 0xE1, XMPSig + "<?xpacket begin=''?>", true, true},
                      RecognitionCase{"BarePacketOfTwentyBytes", 0xE1, "<?xpacket 0123456789", true, true},
                      RecognitionCase{"BarePacketOfNineteenBytes", 0xE1, "<?xpacket 012345678", false, false},
                      // The signature alone marks the standard packet, whatever follows it.
                      RecognitionCase{"SignatureThenTooLittle", 0xE1, XMPSig + "<?xpacke", true, true},
                      RecognitionCase{"ByteOrderMarkFirst", 0xE1, XMPSig + "\xEF\xBB\xBF<?xpacket begin=''?>",
                                      true, true},
                      RecognitionCase{"BlankFirst", 0xE1, XMPSig + " <?xpacket begin=''?>", true, true},
                      RecognitionCase{"XmlDeclarationFirst", 0xE1, XMPSig + "<?xml version='1.0'?>", true, true},
                      RecognitionCase{"OtherMarker", 0xED, XMPSig + "<?xpacket begin=''?>", false, true},
                      // Without it, the text must open as a packet does.
                      RecognitionCase{"BareWithMarkBlanksAndDeclaration", 0xE1,
                                      "\xEF\xBB\xBF \n<?xml version='1.0'?>\t<x:xmpmeta xmlns:x='adobe:ns:meta/'>",
                                      true, true},
                      RecognitionCase{"BareRdfElement", 0xE1, "<rdf:RDF xmlns:rdf='http://www.w3.org/'>", true, true},
                      RecognitionCase{"BareNoSpaceAfterTarget", 0xE1, "<?xpacketbegin=''?><x:xmpmeta>", false, false},
                      RecognitionCase{"BareOtherDocument", 0xE1, "<?xml version='1.0'?><html><body/></html>", false,
                                      false},
                      RecognitionCase{"BareDeclarationNeverClosed", 0xE1, "<?xml version='1.0' <x:xmpmeta xmlns:x=''>",
                                      false, false},
                      RecognitionCase{"ExtendedXMPSegment", 0xE1,
                                      "http://ns.adobe.com/xmp/extension/\0"s + std::string(32, 'A') + "<x:xmpmeta>",
                                      false, false}),
    [](const auto& param) { return std::string(param.param.name); });

// A header is the byte 1C, a record number, a dataset number and a two-byte size. Only the header
// is judged: the first case claims 16 bytes of data and has none, yet passes.
TEST(IPTCDatasetHeader, AcceptsRecordsOneToNineAndTheKnownSizeForms)
{
    struct Case {
        std::string bytes;
        bool expected;
    };
    // Sizes up to 7F FF stand for themselves. Above that, the accepted forms read as small
    // negative numbers telling how many size bytes follow: FF FC is -4, so four, FF FE is -2, so
    // two, and FF FF is -1, so one. FF FD would be three and is refused, as is 80 04. An accepted
    // form still fails when its size bytes are cut short.
    const Case cases[] = {
        {"\x1C\x02\x05\x00\x10"s, true},
        {"\x1C\x01\x00\x00\x00"s, true},
        {"\x1C\x09\x00\x7F\xFF"s, true},
        {"\x1C\x00\x05\x00\x10"s, false},         // record 0
        {"\x1C\x0A\x05\x00\x10"s, false},         // record 10
        {"\x1B\x02\x05\x00\x10"s, false},         // not the tag marker
        {"\x1C\x02\x05\x00"s, false},             // size field cut
        {"\x1C\x02\x05\xFF\xFC\0\0\x01\0"s, true}, // 4-byte size
        {"\x1C\x02\x05\xFF\xFC\0\0\x01"s, false},  // 4-byte size cut
        {"\x1C\x02\x05\xFF\xFE\x01\x00"s, true},   // 2-byte size
        {"\x1C\x02\x05\xFF\xFE\x01"s, false},
        {"\x1C\x02\x05\xFF\xFF\x01"s, true},       // 1-byte size
        {"\x1C\x02\x05\xFF\xFF"s, false},
        {"\x1C\x02\x05\x80\x04\0\0\0\x10"s, false}, // other extended forms are refused
        {"\x1C\x02\x05\xFF\xFD\0\0\0"s, false},
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(c.bytes.data(), c.bytes.size());
        // The bytes are printed on failure because the cases have no names.
        EXPECT_EQ(HasIPTCDatasetHeader(stream), c.expected) << testing::PrintToString(c.bytes);
        // Holds for refused headers too, so a caller can go on to read the stream from its start
        // after either answer.
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST(MetadataBlock, PlainBlocksHaveNoIdentifierAndRewindForTheIPTCTest)
{
    TMetadataBlock block;
    block.Data().WriteBuffer("\x1C\x02\x05\x00\x10", 5);
    // The block now has an IPTC header at offset 0 and an Exif header at offset 5, with the
    // position at 15.
    block.Data().WriteBuffer("Exif\0\0MM\0\x2A", 10);
    // A plain block has no marker to match, so the strict question gets no even though the content
    // fits.
    EXPECT_FALSE(block.IsIPTCBlock());
    EXPECT_TRUE(block.IsIPTCBlock(false)); // from the start, though the position was at the end
    EXPECT_EQ(block.Data().Position(), 0);
    EXPECT_FALSE(block.IsExifBlock());
    EXPECT_FALSE(block.IsXMPBlock());
}

TEST(MetadataBlock, CopiesCountedBytesFromAStream)
{
    const std::string source = "0123456789";
    TUserMemoryStream stream(source.data(), source.size());
    stream.SetPosition(3);
    // Takes four bytes from position 3, which leaves the source at 7; the new block itself stands
    // at 0, ready to be read.
    TMetadataBlock block(stream, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Data().Memory()), 4), "3456");
    EXPECT_EQ(block.Data().Size(), 4);
    EXPECT_EQ(block.Data().Position(), 0);

    // A count of 0 means no bytes here, unlike in WriteSegment, where it means the whole source.
    // The source stays at 7.
    TMetadataBlock none(stream, 0);
    EXPECT_EQ(none.Data().Size(), 0);
    EXPECT_EQ(stream.Position(), 7);
    // Only "789" is left, three bytes for a count of four, so the constructor throws and does not
    // give a shorter block.
    EXPECT_THROW(TMetadataBlock(stream, 4), EReadError);
}

} // namespace
} // namespace qm
