/*
 * Checks reading TIFF structures into a TTiffContent, writing such a model out again, and putting
 * an XMP packet and camera data into an existing TIFF file. Input files are built byte by byte
 * with TiffBytes, so the tests do not depend on the writer to check the reader. Small helpers run
 * a single operation between byte vectors: Read, Write, Rewrite and RewriteWithCamera. Results are
 * mostly judged by reading the output back and comparing sections, tags and thumbnail, and where
 * bytes must not move, by comparing the raw bytes as well. The last part deals with maker notes,
 * which hold offsets of their own and so must stay at a fixed place.
 */
#include "metadata/CameraExif.h"
#include "metadata/MetadataErrors.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffRewrite.h"
#include "metadata/TiffWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out TIFF bytes by hand, in either byte order, with patchable offsets.
class TiffBytes {
public:
    explicit TiffBytes(TEndianness e) : E(e) {}
    TEndianness E;
    Bytes B;

    std::size_t Here() const { return B.size(); }
    void U8(std::uint8_t v) { B.push_back(v); }
    void U16(std::uint16_t v)
    {
        // The order is applied at the level of 16 bits and again in U32, which swaps the halves.
        // 0x12345678 thus becomes 12 34 56 78 in big-endian order and 78 56 34 12 in small-endian
        // order.
        if (E == TEndianness::BigEndian) {
            U8(std::uint8_t(v >> 8));
            U8(std::uint8_t(v));
        } else {
            U8(std::uint8_t(v));
            U8(std::uint8_t(v >> 8));
        }
    }
    void U32(std::uint32_t v)
    {
        if (E == TEndianness::BigEndian) {
            U16(std::uint16_t(v >> 16));
            U16(std::uint16_t(v));
        } else {
            U16(std::uint16_t(v));
            U16(std::uint16_t(v >> 16));
        }
    }
    // Adds the characters alone, without a terminating zero. Text that needs one must carry it in
    // the string, hence the explicit length in std::string("Canon\0", 6).
    void Text(const std::string& s) { B.insert(B.end(), s.begin(), s.end()); }
    void Header(std::uint32_t firstDirectory)
    {
        Text(E == TEndianness::BigEndian ? "MM" : "II");
        U16(42);
        U32(firstDirectory);
    }
    // Writes one 12-byte directory entry: tag, type, count and a 4-byte field that holds either
    // the value itself or the offset of the values. The caller decides which it is, since nothing
    // here looks at the size of the data.
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value)
    {
        U16(tag);
        U16(type);
        U32(count);
        // A value shorter than four bytes sits at the start of its field. In big-endian order a
        // word of 6 must therefore read 00 06 00 00, where U32 would give 00 00 00 06. In
        // small-endian order U32 already puts the two low bytes first.
        if (E == TEndianness::BigEndian && type == tdWord && count == 1) {
            U16(std::uint16_t(value));
            U16(0);
        } else {
            U32(value);
        }
    }
    // Overwrites four bytes in place, so the offsets recorded earlier stay right. The four bytes
    // must already exist at that position. Going through a second TiffBytes gives them the same
    // byte order as the rest.
    void PatchU32(std::size_t at, std::uint32_t v)
    {
        TiffBytes tmp(E);
        tmp.U32(v);
        std::copy(tmp.B.begin(), tmp.B.end(), B.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

const std::string Packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

// A camera-like structure: IFD0 (make, orientation, XMP, Exif pointer) ->
// Exif IFD (picture width) and IFD1 with a four-byte JPEG thumbnail.
Bytes CameraTiff(TEndianness e)
{
    TiffBytes t(e);
    t.Header(8);
    t.U16(4);
    // The value field begins 8 bytes into an entry, after tag, type and count. Its position is
    // noted before the entry is added, and the real offset is patched in once the data's place is
    // known.
    const std::size_t makeAt = t.Here() + 8;
    t.Entry(0x010F, tdAscii, 6, 0);
    t.Entry(0x0112, tdWord, 1, 6);
    const std::size_t xmpAt = t.Here() + 8;
    t.Entry(ttag::XMP, tdByte, static_cast<std::uint32_t>(Packet.size()), 0);
    const std::size_t exifAt = t.Here() + 8;
    t.Entry(ttag::ExifSubIFD, tdLongWord, 1, 0);
    const std::size_t nextAt = t.Here();
    t.U32(0);
    t.PatchU32(makeAt, static_cast<std::uint32_t>(t.Here()));
    t.Text(std::string("Canon\0", 6));
    t.PatchU32(xmpAt, static_cast<std::uint32_t>(t.Here()));
    t.Text(Packet);
    // Directories are kept on even offsets, so a packet that ends on an odd one is followed by a
    // zero byte.
    if (t.Here() & 1)
        t.U8(0);
    t.PatchU32(exifAt, static_cast<std::uint32_t>(t.Here()));
    t.U16(1);
    t.Entry(ttag::ExifImageWidth, tdLongWord, 1, 640);
    t.U32(0);
    t.PatchU32(nextAt, static_cast<std::uint32_t>(t.Here()));
    t.U16(2);
    // Taken before the ThumbnailOffset entry is added, so it names that entry's value field. The
    // second entry gives the length, 4, of the JPEG bytes added at the end.
    const std::size_t thumbAt = t.Here() + 8;
    t.Entry(ttag::ThumbnailOffset, tdLongWord, 1, 0);
    t.Entry(ttag::ThumbnailSize, tdLongWord, 1, 4);
    t.U32(0);
    t.PatchU32(thumbAt, static_cast<std::uint32_t>(t.Here()));
    t.B.insert(t.B.end(), {0xFF, 0xD8, 0xFF, 0xD9});
    return t.B;
}

// The stream only borrows the bytes and is gone when this returns, and callers pass temporaries
// such as CameraTiff's result. The tests thus rely on the content holding its own copy of tags and
// thumbnail.
TTiffContent Read(const Bytes& bytes)
{
    TUserMemoryStream stream(bytes.data(), bytes.size());
    TTiffContent content;
    ReadTiffStructure(stream, content);
    return content;
}

Bytes Write(const TTiffContent& content)
{
    TMemoryStream out;
    WriteTiffStructure(out, content);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

std::string TagText(const TTiffContent& c, TExifSectionKind kind, std::uint16_t id)
{
    const TExifTag* tag = c.Section(kind).Find(id);
    return tag ? std::string(tag->Data.begin(), tag->Data.end()) : std::string("<none>");
}

class TiffByteOrderTest : public ::testing::TestWithParam<TEndianness> {};

// The Exif pointer and the two thumbnail tags describe the layout of the file, not the picture.
// After reading they are replaced by what they led to, the details section and the thumbnail
// bytes, so neither the general nor the thumbnail section may still hold them.
TEST_P(TiffByteOrderTest, ReadsSectionsThumbnailAndTakesPointersOut)
{
    const TTiffContent c = Read(CameraTiff(GetParam()));
    EXPECT_EQ(c.Endianness, GetParam());
    EXPECT_EQ(TagText(c, TExifSectionKind::esGeneral, 0x010F), std::string("Canon\0", 6));
    EXPECT_EQ(TagText(c, TExifSectionKind::esGeneral, ttag::XMP), Packet);
    EXPECT_EQ(UnsignedTagValue(*c.Section(TExifSectionKind::esGeneral).Find(0x0112), c.Endianness), 6u);
    EXPECT_FALSE(c.Section(TExifSectionKind::esGeneral).Contains(ttag::ExifSubIFD));
    EXPECT_EQ(UnsignedTagValue(*c.Section(TExifSectionKind::esDetails).Find(ttag::ExifImageWidth), c.Endianness),
              640u);
    ASSERT_TRUE(c.Thumbnail);
    EXPECT_EQ(*c.Thumbnail, (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_TRUE(c.Section(TExifSectionKind::esThumbnail).Empty());
}

TEST_P(TiffByteOrderTest, WrittenStructureReadsBackTheSameAndIsStable)
{
    TTiffContent original = Read(CameraTiff(GetParam()));
    // CameraTiff has neither of these sections. Filling them makes the writer build the
    // directories and the pointers to them, and the reader has to take those pointers out again,
    // or the tag counts below would differ.
    original.Section(TExifSectionKind::esGPS).Set(MakeUnsignedTag(0x0000, 0x02020000, GetParam()));
    original.Section(TExifSectionKind::esInterop).Set(MakeUnsignedTag(0x0002, 100, GetParam()));
    const Bytes written = Write(original);
    const TTiffContent again = Read(written);
    for (std::size_t s = 0; s < ExifSectionCount; ++s) {
        const auto& a = original.Sections[s].Tags();
        const auto& b = again.Sections[s].Tags();
        ASSERT_EQ(a.size(), b.size()) << "section " << s;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].ID, b[i].ID);
            EXPECT_EQ(a[i].DataType, b[i].DataType);
            EXPECT_EQ(a[i].ElementCount, b[i].ElementCount);
            EXPECT_EQ(a[i].Data, b[i].Data);
        }
    }
    EXPECT_EQ(again.Thumbnail, original.Thumbnail);
    // Writing what was read back must give the same bytes, so repeated saving neither grows nor
    // reorders the structure.
    EXPECT_EQ(Write(again), written);
}

// The suite is instantiated once for all its tests, including the rewriting tests defined further
// down. Each of them runs in both byte orders.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffByteOrderTest,
                         ::testing::Values(TEndianness::SmallEndian, TEndianness::BigEndian));

TEST(TiffModel, EmptyModelWritesHeaderAndEmptyDirectory)
{
    TTiffContent empty;
    empty.Endianness = TEndianness::BigEndian;
    // Fourteen bytes: the mark, 42 and the directory offset 8, then an entry count of 0 and a
    // next-directory offset of 0. Even an empty model gets a directory, because the header has to
    // point at one.
    EXPECT_EQ(Write(empty), (Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Read(Write(empty)).Empty());
}

TEST(TiffModel, RefusesTagsThatLocateForeignBytesBeforeWriting)
{
    // These tags hold offsets of data that the model does not carry. Written to a new file, 1234
    // would point at unrelated bytes. The output must still be empty after the refusal, so the
    // check has to come before the header is written.
    for (std::uint16_t id : {ttag::StripOffsets, ttag::TileOffsets, ttag::SubIFDs}) {
        TTiffContent c;
        c.Section(TExifSectionKind::esGeneral).Set(MakeUnsignedTag(id, 1234, c.Endianness));
        TMemoryStream out;
        EXPECT_THROW(WriteTiffStructure(out, c), EUnwritableTiffData) << id;
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST(TiffModel, ExifHeaderIsSkippedAndOffsetsCountFromTheTiffHeader)
{
    Bytes block{'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = CameraTiff(TEndianness::BigEndian);
    block.insert(block.end(), tiff.begin(), tiff.end());
    TUserMemoryStream stream(block.data(), block.size());
    TTiffContent c;
    // The result is the position of the TIFF header, here just behind the six bytes of the Exif
    // mark. Offsets count from there: the first directory, at offset 8, lies at byte 14 of the
    // block.
    EXPECT_EQ(ReadTiffStructure(stream, c), 6);
    EXPECT_EQ(TagText(c, TExifSectionKind::esGeneral, ttag::XMP), Packet);
}

struct BrokenCase {
    const char* Name;
    Bytes Data;
};

class TiffBrokenHeaderTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(TiffBrokenHeaderTest, RaisesInvalidTiffData)
{
    const Bytes& bytes = GetParam().Data;
    TUserMemoryStream stream(bytes.data(), bytes.size());
    TTiffContent c;
    EXPECT_THROW(ReadTiffStructure(stream, c), EInvalidTiffData);
    TMemoryStream out;
    // The first attempt has moved the stream, so it is set back; otherwise the rewriting would
    // fail for having started in the wrong place. Nothing may reach the output before the input
    // has proved readable.
    stream.SetPosition(0);
    EXPECT_THROW(RewriteTiffXMP(stream, out, {}), EInvalidTiffData);
    EXPECT_EQ(out.Size(), 0);
}

// Each case breaks one rule. An offset of 4 would put the directory inside the 8-byte header, and
// 0xF0 lies beyond a 10-byte stream. In the last case five entries need 60 bytes, but only 4
// follow the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, TiffBrokenHeaderTest,
    ::testing::Values(BrokenCase{"Empty", {}}, BrokenCase{"ShortHeader", {'I', 'I', 42, 0, 8}},
                      BrokenCase{"BadMagic", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}},
                      BrokenCase{"BadMark", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}},
                      BrokenCase{"DirectoryInsideHeader", {'I', 'I', 42, 0, 4, 0, 0, 0, 0, 0}},
                      BrokenCase{"DirectoryBeyondEnd", {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 0, 0}},
                      BrokenCase{"EntriesRunPastEnd", {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 1, 1, 2, 0}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(TiffModel, HostileCountsAndLoopsAreSkippedWithoutAllocatingThem)
{
    TiffBytes t(TEndianness::SmallEndian);
    t.Header(8);
    t.U16(3);
    t.Entry(0x010E, tdDouble, 0xFFFFFFFF, 8);       // 32 GB of values claimed
    t.Entry(ttag::ExifSubIFD, tdLongWord, 1, 8);    // points back at IFD0
    t.Entry(ttag::GPSSubIFD, tdLongWord, 1, 0x7FFFFFF0); // outside the stream
    t.U32(8);                                        // IFD1 = IFD0 again
    // Bad entries are dropped one by one and reading goes on, unlike the broken headers above,
    // which raise an error. A directory already read is not read again, which ends both loops and
    // keeps the details and thumbnail sections empty.
    const TTiffContent c = Read(t.B);
    EXPECT_TRUE(c.Section(TExifSectionKind::esGeneral).Empty());
    EXPECT_TRUE(c.Section(TExifSectionKind::esDetails).Empty());
    EXPECT_TRUE(c.Section(TExifSectionKind::esGPS).Empty());
    EXPECT_TRUE(c.Section(TExifSectionKind::esThumbnail).Empty());
}

// --- Putting XMP into a TIFF file ------------------------------------------

Bytes Rewrite(const Bytes& tiff, const std::string& packet)
{
    TUserMemoryStream in(tiff.data(), tiff.size());
    TMemoryStream out;
    RewriteTiffXMP(in, out, std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()));
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

TEST_P(TiffByteOrderTest, RewriteKeepsEveryByteAndReplacesTheXMPTag)
{
    const Bytes original = CameraTiff(GetParam());
    const std::string packet = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><new/></x:xmpmeta>";
    const Bytes rewritten = Rewrite(original, packet);
    ASSERT_GE(rewritten.size(), original.size());
    // Bytes 4 to 7 are left out of the two comparisons. They hold the offset of the first
    // directory, the one field of the old file that may change, so that it can point at a new
    // directory.
    EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), rewritten.begin() + 8));
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4, rewritten.begin()));

    const TTiffContent before = Read(original);
    const TTiffContent after = Read(rewritten);
    EXPECT_EQ(TagText(after, TExifSectionKind::esGeneral, ttag::XMP), packet);
    EXPECT_EQ(after.Section(TExifSectionKind::esGeneral).Count(), before.Section(TExifSectionKind::esGeneral).Count());
    EXPECT_EQ(TagText(after, TExifSectionKind::esGeneral, 0x010F), std::string("Canon\0", 6));
    EXPECT_EQ(after.Section(TExifSectionKind::esDetails).Count(), 1u);
    EXPECT_EQ(after.Thumbnail, before.Thumbnail);

    // An empty packet takes the XMP tag out and leaves the other tags alone. It is tried on the
    // rewritten file, so the directory being changed is already the result of an earlier
    // rewriting.
    const TTiffContent removed = Read(Rewrite(rewritten, ""));
    EXPECT_FALSE(removed.Section(TExifSectionKind::esGeneral).Contains(ttag::XMP));
    EXPECT_TRUE(removed.Section(TExifSectionKind::esGeneral).Contains(0x010F));
}

// A photo's camera data, in the other byte order, goes in beside the
// packet: its tags replace the file's own, its Exif directory the file's,
// every value turned into the file's order, and no byte of the file moves.
TEST_P(TiffByteOrderTest, RewriteWithCameraDataPutsItInTheFilesByteOrder)
{
    const TEndianness fileOrder = GetParam();
    const TEndianness other = fileOrder == TEndianness::BigEndian ? TEndianness::SmallEndian : TEndianness::BigEndian;
    // A fraction is two 32-bit numbers, each in the given byte order by itself. Reversing all
    // eight bytes at once would swap numerator and denominator, so 300/1 would come out as 1/300.
    const auto fraction = [&](std::uint32_t n, std::uint32_t d, TEndianness e) {
        Bytes value(8);
        StoreUInt32(value.data(), n, e);
        StoreUInt32(value.data() + 4, d, e);
        return value;
    };
    TTiffContent camera;
    camera.Endianness = other;
    camera.Section(TExifSectionKind::esGeneral).Set({0x010F, tdAscii, 9, Bytes{'Q', 'u', 'i', 'l', 'l', 'c', 'a', 'm', 0}});
    camera.Section(TExifSectionKind::esGeneral).Set(MakeUnsignedTag(0x0112, 1, other));
    camera.Section(TExifSectionKind::esGeneral).Set({0x011A, tdLongWordFraction, 1, fraction(300, 1, other)});
    camera.Section(TExifSectionKind::esDetails).Set(MakeUnsignedTag(0xA001, 0xFFFF, other));
    camera.Section(TExifSectionKind::esGPS).Set({0x0002, tdLongWordFraction, 1, fraction(43, 1, other)});

    const Bytes original = CameraTiff(fileOrder);
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    TUserMemoryStream in(original.data(), original.size());
    TMemoryStream out;
    // The model's tags are in the order opposite to the file's, so copying their data unchanged
    // would give wrong numbers: a word of 1 would read as 256.
    RewriteTiffXMP(in, out, std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()), &camera);
    const Bytes rewritten(out.Memory(), out.Memory() + out.Size());
    EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), rewritten.begin() + 8));

    const TTiffContent after = Read(rewritten);
    ASSERT_EQ(after.Endianness, fileOrder);
    const TExifSection& general = after.Section(TExifSectionKind::esGeneral);
    EXPECT_EQ(TagText(after, TExifSectionKind::esGeneral, 0x010F), std::string("Quillcam\0", 9));
    EXPECT_EQ(UnsignedTagValue(*general.Find(0x0112), fileOrder), 1u);
    EXPECT_EQ(general.Find(0x011A)->Data, fraction(300, 1, fileOrder));
    EXPECT_EQ(TagText(after, TExifSectionKind::esGeneral, ttag::XMP), packet);
    // The file brings make, orientation and XMP. The camera data replaces the first two and adds
    // 0x011A, and the packet replaces the third, which leaves four. The Exif pointer is not
    // counted, as the reader takes it out.
    EXPECT_EQ(general.Count(), 4u);
    const TExifSection& details = after.Section(TExifSectionKind::esDetails);
    // One tag is left: the file's own ExifImageWidth went with its Exif directory, because that
    // directory is replaced as a whole and not merged tag by tag.
    ASSERT_EQ(details.Count(), 1u);
    EXPECT_EQ(UnsignedTagValue(*details.Find(0xA001), fileOrder), 0xFFFFu);
    EXPECT_EQ(after.Section(TExifSectionKind::esGPS).Find(0x0002)->Data, fraction(43, 1, fileOrder));
    // The file's next directory stays where it was.
    EXPECT_EQ(after.Thumbnail, Read(original).Thumbnail);
}

TEST(TiffRewrite, EmptyPacketOnAFileWithoutXMPCopiesItUnchanged)
{
    TiffBytes t(TEndianness::SmallEndian);
    t.Header(8);
    t.U16(1);
    t.Entry(0x0100, tdWord, 1, 1);
    t.U32(0);
    // With no packet to add and no tag to remove, the output must equal the input byte for byte,
    // without a new directory at the end.
    EXPECT_EQ(Rewrite(t.B, ""), t.B);
    // Three bytes fit into the entry's own 4-byte value field, so this packet is stored there and
    // not through an offset.
    const TTiffContent tiny = Read(Rewrite(t.B, "<?x"));
    EXPECT_EQ(TagText(tiny, TExifSectionKind::esGeneral, ttag::XMP), "<?x");
}

// --- A camera's maker note in a TIFF file ------------------------------------

constexpr std::uint16_t kImageWidth = 0x0100, kBitsPerSample = 0x0102, kStripByteCounts = 0x0117;
// The length is given because a string made from the literal alone would stop at the zero. The 14
// bytes are 13 characters and that zero.
const std::string kFirmware("Firmware 1.04\0", 14);
// Directory of one entry, then the firmware text it points at.
constexpr std::uint32_t kMakerNoteSize = 2 + 12 + 4 + 14;

// A picture file as Qt writes one: the header, `strips` strips of
// `stripSize` bytes right behind it, then the directory's values and the
// directory.
Bytes PictureTiff(std::uint32_t strips, std::uint32_t stripSize)
{
    TiffBytes t(TEndianness::SmallEndian);
    // The directory comes last and its place is not known yet, so the header starts with 0 and
    // bytes 4 to 7 are patched once the strips and values are laid out.
    t.Header(0);
    // The pattern repeats after 251 bytes, so neighbouring strips of 60 bytes differ, and a strip
    // that was moved wrongly or taken from the wrong place shows up in the comparison.
    for (std::uint32_t i = 0; i < strips * stripSize; ++i)
        t.U8(std::uint8_t(i * 7 % 251));
    if (t.Here() & 1)
        t.U8(0);
    const auto bitsAt = std::uint32_t(t.Here());
    // Three words take 6 bytes, too many for the value field, so this value lies outside the
    // directory and its offset has to survive the rewriting too.
    for (int i = 0; i < 3; ++i)
        t.U16(8);
    const auto offsetsAt = std::uint32_t(t.Here());
    for (std::uint32_t i = 0; i < strips; ++i)
        t.U32(8 + i * stripSize);
    const auto countsAt = std::uint32_t(t.Here());
    for (std::uint32_t i = 0; i < strips; ++i)
        t.U32(stripSize);
    t.PatchU32(4, std::uint32_t(t.Here()));
    t.U16(5);
    t.Entry(kImageWidth, tdLongWord, 1, stripSize / 3);
    t.Entry(kBitsPerSample, tdWord, 3, bitsAt);
    // A single strip's offset and size fit into the entry itself, while more strips need the
    // arrays written above. Both forms have to be handled when strips move.
    t.Entry(ttag::StripOffsets, tdLongWord, strips, strips > 1 ? offsetsAt : 8);
    t.Entry(0x0116, tdLongWord, 1, 1); // RowsPerStrip
    t.Entry(kStripByteCounts, tdLongWord, strips, strips > 1 ? countsAt : stripSize);
    t.U32(0);
    return t.B;
}

// A camera's Exif whose maker note, at makerNoteAt, is a directory whose
// one entry locates its text by an offset counted from the Exif's header,
// as many cameras' maker notes do.
Bytes ExifWithMakerNote(TEndianness e, std::uint32_t makerNoteAt)
{
    TiffBytes t(e);
    t.Header(8);
    t.U16(1);
    // The header takes 8 bytes and a directory of one entry 2 + 12 + 4 = 18, so the Exif directory
    // starts at 26 and ends at 44. That is the lowest makerNoteAt possible here; the loop below
    // fills any gap up to it with zeros.
    t.Entry(ttag::ExifSubIFD, tdLongWord, 1, 26);
    t.U32(0);
    t.U16(1);
    t.Entry(ttag::MakerNote, tdUndefined, kMakerNoteSize, makerNoteAt);
    t.U32(0);
    while (t.Here() < makerNoteAt)
        t.U8(0);
    t.U16(1);
    // The text follows the maker note's own 18-byte directory. With makerNoteAt 1000 the entry
    // says 1018, which is right only as long as the note stays at 1000.
    t.Entry(0x0007, tdAscii, 14, makerNoteAt + 18);
    t.U32(0);
    t.Text(kFirmware);
    return t.B;
}

// Reads the data as small-endian 32-bit numbers, the form PictureTiff gives its strip tags. The
// data's length must be a multiple of 4.
std::vector<std::uint32_t> Numbers(const TExifTag& tag)
{
    std::vector<std::uint32_t> numbers;
    for (std::size_t at = 0; at < tag.Data.size(); at += 4)
        numbers.push_back(LoadUInt32(tag.Data.data() + at, TEndianness::SmallEndian));
    return numbers;
}

// The bytes of the picture's strips, in order.
Bytes StripBytes(const Bytes& tiff)
{
    const TTiffContent content = Read(tiff);
    const TExifSection& general = content.Section(TExifSectionKind::esGeneral);
    const auto offsets = Numbers(*general.Find(ttag::StripOffsets));
    const auto counts = Numbers(*general.Find(kStripByteCounts));
    Bytes strips;
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
        // The sum is formed in 64 bits so that it cannot wrap round. A strip outside the file is
        // reported here and ends the collection, as copying it would read past the vector.
        if (std::uint64_t{offsets[i]} + counts[i] > tiff.size()) {
            ADD_FAILURE() << "strip " << i << " at " << offsets[i] << " lies beyond the file's end";
            return {};
        }
        strips.insert(strips.end(), tiff.begin() + offsets[i], tiff.begin() + offsets[i] + counts[i]);
    }
    return strips;
}

Bytes RewriteWithCamera(const Bytes& tiff, const TTiffContent& camera)
{
    TUserMemoryStream in(tiff.data(), tiff.size());
    TMemoryStream out;
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    try {
        RewriteTiffXMP(in, out, std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()),
                       &camera);
    } catch (...) {
        // A refused rewriting must not have written anything. The exception is passed on, so the
        // caller can still check its type.
        EXPECT_EQ(out.Size(), 0);
        throw;
    }
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

struct MakerNoteCase {
    const char* Name;
    std::uint32_t Strips, StripSize;
    TEndianness ExifOrder;
    // Whether the maker note keeps its offset: its values are in the
    // Exif's byte order, which a file in the other order cannot keep.
    bool Kept;
};

class TiffMakerNoteTest : public ::testing::TestWithParam<MakerNoteCase> {};

TEST_P(TiffMakerNoteTest, MakerNoteKeepsItsOffsetAndThePictureItsStrips)
{
    constexpr std::uint32_t makerNoteAt = 1000;
    const Bytes picture = PictureTiff(GetParam().Strips, GetParam().StripSize);
    const Bytes exif = ExifWithMakerNote(GetParam().ExifOrder, makerNoteAt);
    const std::optional<TTiffContent> camera = ReadCameraData(exif);
    ASSERT_TRUE(camera);
    // The offset noted on reading is what the rewriting works from. If it were wrong here, the
    // checks below would say nothing about the rewriting.
    ASSERT_EQ(camera->MakerNoteOffset, makerNoteAt);

    const Bytes rewritten = RewriteWithCamera(picture, *camera);
    const TTiffContent after = Read(rewritten);
    const TExifTag* makerNote = after.Section(TExifSectionKind::esDetails).Find(ttag::MakerNote);
    ASSERT_NE(makerNote, nullptr);
    // The note's own bytes must be unchanged in every case, even where its place is not kept.
    EXPECT_TRUE(std::equal(makerNote->Data.begin(), makerNote->Data.end(), exif.begin() + makerNoteAt));
    if (GetParam().Kept) {
        EXPECT_EQ(after.MakerNoteOffset, makerNoteAt);
        // What the maker note's own entry points at.
        EXPECT_EQ(std::string(rewritten.begin() + makerNoteAt + 18, rewritten.begin() + makerNoteAt + 32), kFirmware);
    } else {
        EXPECT_NE(after.MakerNoteOffset, makerNoteAt);
    }
    // The strips may have been moved out of the maker note's way, so they are compared by content,
    // found through the new offsets, and not by position.
    EXPECT_EQ(StripBytes(rewritten), StripBytes(picture));
    EXPECT_EQ(after.Section(TExifSectionKind::esGeneral).Find(kBitsPerSample)->Data, (Bytes{8, 0, 8, 0, 8, 0}));
    EXPECT_EQ(UnsignedTagValue(*after.Section(TExifSectionKind::esGeneral).Find(kImageWidth), TEndianness::SmallEndian),
              GetParam().StripSize / 3);
}

// The note takes bytes 1000 to 1031. One strip of 3000 bytes covers 8 to 3007, so the note lands
// in its middle. Of forty strips of 60, number 16 starts at 968 and number 17 at 1028, so it
// touches both. The picture with a 30-byte strip is 118 bytes long and ends well before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TiffMakerNoteTest,
    ::testing::Values(MakerNoteCase{"AmongTheStrip", 1, 3000, TEndianness::SmallEndian, true},
                      MakerNoteCase{"AmongManyStrips", 40, 60, TEndianness::SmallEndian, true},
                      MakerNoteCase{"BehindTheFile", 1, 30, TEndianness::SmallEndian, true},
                      MakerNoteCase{"ExifInTheOtherOrder", 1, 3000, TEndianness::BigEndian, false}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

// Bytes the first directory does not locate cannot be moved behind the
// maker note: refused before anything is written.
TEST(TiffMakerNote, FileWhoseBytesCannotBeMovedIsRefused)
{
    const std::optional<TTiffContent> camera = ReadCameraData(ExifWithMakerNote(TEndianness::SmallEndian, 1000));
    ASSERT_TRUE(camera);
    // The strip covers bytes 8 to 3007, so a note at 1000 needs picture bytes to move. A further
    // directory may refer to bytes that the first one does not name.
    Bytes secondPage = PictureTiff(1, 3000);
    std::copy_n(secondPage.begin() + 4, 4, secondPage.end() - 4); // next directory: the first again
    Bytes tiled = PictureTiff(1, 3000);
    // The file ends with its entries and the 4-byte next-directory offset. Going back over that
    // offset and three entries of 12 bytes reaches the StripOffsets entry, whose first two bytes
    // are the tag replaced here.
    const std::size_t stripsEntry = tiled.size() - 4 - 3 * 12;
    StoreUInt16(tiled.data() + stripsEntry, ttag::TileOffsets, TEndianness::SmallEndian);
    for (const Bytes& file : {secondPage, tiled})
        EXPECT_THROW(RewriteWithCamera(file, *camera), EUnwritableTiffData);
}

// A structure written anew keeps the maker note where it was: what would
// overlap it goes behind it, zeros fill the gaps.
TEST(TiffMakerNote, WrittenStructureLaysTheRestOutAroundTheKeptMakerNote)
{
    // At 44, the first directory's values would overlap the maker note.
    for (const std::uint32_t makerNoteAt : {44u, 1000u}) {
        SCOPED_TRACE(makerNoteAt);
        TTiffContent camera = Read(ExifWithMakerNote(TEndianness::SmallEndian, makerNoteAt));
        // The added text makes the collision. The header and a directory of two entries, make and
        // Exif pointer, end at 8 + 2 + 24 + 4 = 38, so nine bytes placed there would reach 47,
        // past 44.
        camera.Section(TExifSectionKind::esGeneral)
            .Set({0x010F, tdAscii, 9, Bytes{'Q', 'u', 'i', 'l', 'l', 'c', 'a', 'm', 0}});
        TMemoryStream out;
        WriteTiffStructure(out, camera, true);
        const Bytes written(out.Memory(), out.Memory() + out.Size());
        const TTiffContent again = Read(written);
        EXPECT_EQ(again.MakerNoteOffset, makerNoteAt);
        // Makes sure the whole note is there before its text is cut out by position on the next
        // line.
        ASSERT_GE(written.size(), makerNoteAt + kMakerNoteSize);
        EXPECT_EQ(std::string(written.begin() + makerNoteAt + 18, written.begin() + makerNoteAt + 32), kFirmware);
        EXPECT_EQ(TagText(again, TExifSectionKind::esGeneral, 0x010F), std::string("Quillcam\0", 9));
    }
}

} // namespace
} // namespace qm
