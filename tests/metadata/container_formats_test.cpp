/*
 * Hand-built Photoshop and TIFF pictures are loaded and saved in memory, and the results are
 * compared byte for byte where the layout matters, so a lost, moved or doubled block shows up. In
 * a Photoshop file the metadata sits in image resource blocks; in a TIFF file the packet is tag
 * 700 of the first directory, and a save appends a packet and a directory and points the header at
 * them. SaveInMemory carries the container saves. A save also changes the container's own tags, so
 * the tests that compare the Exif block call SaveToStream after it. The last tests use free
 * functions that exchange a bare packet with a picture object and leave its other metadata in
 * place.
 */
#include "container_fixtures.h"

#include "metadata/AdobeBlock.h"
#include "metadata/ExifData.h"
#include "metadata/MetadataErrors.h"
#include "metadata/PsdHeader.h"
#include "metadata/TiffReader.h"
#include "metadata/XMPPacketGraphic.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

using namespace fixtures;

Bytes BE16(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes BE32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }

// An image resource block: "8BIM", type, empty name (length byte and pad),
// size, data, pad to even.
Bytes Resource(std::uint16_t type, const Bytes& data)
{
    // The size field counts the data without its pad byte. Eight bytes of data give a block of 4 +
    // 2 + 2 + 4 + 8 = 20 bytes, while seven give the same 20 bytes with a size field of 7.
    Bytes block = Cat({ToBytes("8BIM"), BE16(type), {0, 0}, BE32(static_cast<std::uint32_t>(data.size())), data});
    if (data.size() & 1)
        block.push_back(0);
    return block;
}

const Bytes PsdTail = Cat({BE32(0), {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}); // no layers, raw picture bytes
const Bytes Palette{9, 8, 7};

// Header with a three-byte palette, the resources, the layer section and data.
Bytes Psd(std::initializer_list<Bytes> resources)
{
    const Bytes section = Cat(resources);
    // The fixed header takes 26 bytes: 12 from the literal, then channel count, height, width,
    // depth and colour mode. The palette length follows at offset 26, the three palette bytes at
    // 30 and the length of the resource section at 33. BrokenHeadersRaiseTheirErrors patches bytes
    // by these offsets, so a palette of another size would move its target.
    return Cat({ToBytes(std::string_view("8BPS\0\1\0\0\0\0\0\0", 12)), BE16(3), BE32(2), BE32(4), BE16(8), BE16(3),
                BE32(static_cast<std::uint32_t>(Palette.size())), Palette,
                BE32(static_cast<std::uint32_t>(section.size())), section, PsdTail});
}

// One dataset: the marker 0x1C, record 2, dataset 120, a two-byte length of 3 and the three
// characters. Its eight bytes are an even number, so Resource adds no pad.
const Bytes IptcData{0x1C, 0x02, 0x78, 0x00, 0x03, 'c', 'a', 'p'};
// A resource of a type that the saves must carry through unchanged. It serves as a landmark for
// the order in which the other blocks are written.
const Bytes Other = Resource(0x03ED, Bytes(16, 0x55));

// Returns the whole stream after the save, so bytes left over behind a shortened picture would
// show too. The container is passed by reference because the save may alter its tags, and callers
// look at them afterwards. An error from the save passes through to the caller.
Bytes SaveInMemory(TExifData& container, const Bytes& picture)
{
    TMemoryStream stream;
    stream.WriteBuffer(picture.data(), picture.size());
    container.SaveToGraphic(stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

TEST(ContainerPsd, LoadTakesFirstExifAndFirstXMPResource)
{
    // The file offers three packets: one in tag 700 of the Exif block and two in resources 0x0424.
    // The first resource has to win over both the tag and the second resource. The Exif block
    // holds the bare TIFF structure, without the "Exif" prefix that a JPEG segment has.
    const Bytes psd = Psd({Other, Resource(0x0422, ExifTiff(Packet("tag"))), Resource(0x0424, ToBytes(Packet("one"))),
                           Resource(0x0424, ToBytes(Packet("two")))});
    TUserMemoryStream stream(psd.data(), psd.size());
    TExifData container;
    ASSERT_TRUE(container.LoadFromGraphic(stream));
    EXPECT_TRUE(container.MetadataInSource().Contains(TJPEGMetadataKind::mkExif));
    EXPECT_TRUE(container.MetadataInSource().Contains(TJPEGMetadataKind::mkXMP));
    // The size is that of the packet text alone, since a resource block has no signature in front
    // of it. For a JPEG segment the same method counts the 29 signature bytes as well.
    EXPECT_EQ(container.XMPPacketSizeInSource(), static_cast<std::int64_t>(Packet("one").size()));
    EXPECT_EQ(container.XMPPacket().RawXML(), Packet("one"));
    EXPECT_TRUE(container.Section(TExifSectionKind::esGeneral).Contains(0x0112));
}

TEST(ContainerPsd, SaveWritesExifIptcXMPThenKeptBlocksAndKeepsTheRest)
{
    const Bytes tiffWithTags = ExifTiff(Packet("tag"));
    const Bytes psd = Psd({Other, Resource(0x0422, tiffWithTags), Resource(0x0404, IptcData),
                           Resource(0x0424, ToBytes(Packet("old")))});
    TUserMemoryStream source(psd.data(), psd.size());
    TExifData container;
    ASSERT_TRUE(container.LoadFromGraphic(source));
    container.XMPPacket().SetRawXML(Packet("new"));

    // The save must come before the Exif block is built for comparison, because it takes tag 700
    // out of the container's first directory. SaveToStream called earlier would still write that
    // tag, and the expected block would differ.
    const Bytes saved = SaveInMemory(container, psd);
    // Tags 700 and 33723 have blocks of their own in a Photoshop file.
    EXPECT_FALSE(container.Section(TExifSectionKind::esGeneral).Contains(ttag::XMP));
    TMemoryStream exif;
    container.SaveToStream(exif);
    // The new Exif and XMP blocks lead, and the old ones are gone from their places. The untouched
    // IPTC block stays behind Other, where the file had it.
    const Bytes expected = Psd({Resource(0x0422, Bytes(exif.Memory(), exif.Memory() + exif.Size())),
                                Resource(0x0424, ToBytes(Packet("new") + " ")), Other, Resource(0x0404, IptcData)});
    EXPECT_EQ(saved, expected);
}

TEST(ContainerPsd, ContainerWithoutTagsReplacesTheXMPAndKeepsTheFilesExif)
{
    const Bytes psd = Psd({Resource(0x0424, ToBytes(Packet("old"))), Other, Resource(0x0422, ExifTiff())});
    TExifData noPacket;
    // With neither tags nor a packet in the container, the save just cuts the old XMP block. The
    // Exif block stays behind Other and is not moved to the front, because a container without
    // tags has nothing to put in its place.
    EXPECT_EQ(SaveInMemory(noPacket, psd), Psd({Other, Resource(0x0422, ExifTiff())}));
    TExifData newPacket;
    newPacket.XMPPacket().SetRawXML(Packet("new"));
    EXPECT_EQ(SaveInMemory(newPacket, psd),
              Psd({Resource(0x0424, ToBytes(Packet("new") + " ")), Other, Resource(0x0422, ExifTiff())}));
}

TEST(ContainerPsd, BrokenHeadersRaiseTheirErrors)
{
    const Bytes good = Psd({Other});
    // Twenty bytes end inside the 26-byte header, so reading it runs out of data.
    const Bytes shortHeader(good.begin(), good.begin() + 20);
    Bytes negative = good;
    // Offset 33 is 26 header bytes + 4 for the palette length + 3 palette bytes. 0xFF in the top
    // byte of the big-endian length makes it negative when read as a signed number.
    negative[33] = 0xFF; // resource section length 0x000000.. -> negative
    negative[30] = 0x80;
    for (const auto& [picture, isReadError] : {std::pair{shortHeader, true}, std::pair{negative, false}}) {
        TUserMemoryStream stream(picture.data(), picture.size());
        TExifData container;
        if (isReadError)
            EXPECT_THROW(container.LoadFromGraphic(stream), EReadError);
        else
            EXPECT_THROW(container.LoadFromGraphic(stream), EInvalidPSDHeader);
        // The same pictures must be refused as the target of a save as well. Just the common base
        // class is checked here.
        EXPECT_THROW(SaveInMemory(container, picture), Exception);
    }
}

TEST(ContainerPsd, ResourceBytesThatAreNotABlockAreKeptAsTheyAre)
{
    // The block claims 0xFFFF0000 bytes, far more than the section holds. Although its type is
    // that of XMP, it must not count as the old packet and be cut.
    const Bytes broken = Cat({ToBytes("8BIM"), BE16(0x0424), {0, 0}, BE32(0xFFFF0000), ToBytes(Packet("lost?"))});
    // Six bytes, a signature and a type, that end before the name and the size.
    const Bytes shortTail = ToBytes("8BIM\4\4");
    for (const Bytes& unread : {broken, shortTail}) {
        const Bytes psd = Psd({Other, unread});
        TExifData container;
        container.XMPPacket().SetRawXML(Packet("new"));
        // The new packet goes in front, the readable block follows, and the unreadable bytes keep
        // their place at the end of the section. The section length has to cover them too, or the
        // layer section would be looked for in the wrong place.
        EXPECT_EQ(SaveInMemory(container, psd), Psd({Resource(0x0424, ToBytes(Packet("new") + " ")), Other, unread}));
    }
}

// An Exif structure whose first directory holds the given bytes as tag 33723.
Bytes ExifWithIptcTag(const Bytes& iptc)
{
    // Unlike ExifTiff, this structure is little-endian, and it comes with the "Exif" prefix, ready
    // to be the data of an APP1 segment.
    TTiffContent content;
    content.Endianness = TEndianness::SmallEndian;
    TExifTag tag;
    tag.ID = ttag::IPTC;
    tag.DataType = tdUndefined;
    tag.ElementCount = static_cast<std::uint32_t>(iptc.size());
    tag.Data = iptc;
    content.Section(TExifSectionKind::esGeneral).Set(tag);
    content.Section(TExifSectionKind::esGeneral).Set(MakeUnsignedTag(0x0112, 1, content.Endianness));
    TMemoryStream out;
    WriteTiffStructure(out, content);
    return Cat({ToBytes(std::string_view("Exif\0\0", 6)), Bytes(out.Memory(), out.Memory() + out.Size())});
}

TEST(ContainerIptc, TagGoesToTheIptcObjectOnlyWhenItHoldsADatasetAndMovesToItsOwnBlock)
{
    const Bytes notIptc{0x1C, 0x0A, 0x00, 0x00, 0x01, 'x'}; // record number 10
    for (const auto& [iptc, isIptc] : {std::pair{IptcData, true}, std::pair{notIptc, false}}) {
        const Bytes jpeg = Jpeg({App0(), Segment(0xE1, ExifWithIptcTag(iptc))});
        TUserMemoryStream stream(jpeg.data(), jpeg.size());
        TExifData container;
        ASSERT_TRUE(container.LoadFromGraphic(stream));
        // Bytes in tag 33723 that do not begin a usable dataset leave the IPTC object empty, yet
        // the load still succeeds.
        EXPECT_EQ(!container.IPTCData().Empty(), isIptc);
        // The base is the start of the TIFF structure: 2 bytes of SOI, 18 of APP0, 4 of marker and
        // length and 6 of prefix, 30 in all.
        EXPECT_EQ(container.OffsetBase(), static_cast<std::int64_t>(2 + App0().size() + 4 + 6));
        if (!isIptc)
            continue;
        // What was loaded from a JPEG stream is saved into a Photoshop file here. The IPTC data
        // leaves the Exif directory for a block 0x0404, placed between the Exif block and the kept
        // Other.
        const Bytes saved = SaveInMemory(container, Psd({Other}));
        EXPECT_FALSE(container.Section(TExifSectionKind::esGeneral).Contains(ttag::IPTC));
        TMemoryStream exif;
        container.SaveToStream(exif);
        EXPECT_EQ(saved, Psd({Resource(0x0422, Bytes(exif.Memory(), exif.Memory() + exif.Size())),
                              Resource(0x0404, IptcData), Other}));
    }
}

// --- TIFF files ----------------------------------------------------------------

TEST(ContainerTiff, LoadReadsTheFileAsTiffWhateverItsName)
{
    const Bytes tiff = ExifTiff(Packet("tiff"));
    TUserMemoryStream stream(tiff.data(), tiff.size());
    EXPECT_TRUE(IsSupportedGraphic(stream));
    TExifData container;
    ASSERT_TRUE(container.LoadFromGraphic(stream));
    EXPECT_TRUE(container.MetadataInSource().Contains(TJPEGMetadataKind::mkExif));
    // In a TIFF file tag 700 is the regular home of the packet, so it counts as XMP in the source.
    // The same tag inside the Exif segment of a JPEG stream does not.
    EXPECT_TRUE(container.MetadataInSource().Contains(TJPEGMetadataKind::mkXMP));
    EXPECT_EQ(container.XMPPacket().RawXML(), Packet("tiff"));
}

TEST(ContainerTiff, SaveReplacesTag700AndKeepsEveryOtherByte)
{
    const Bytes tiff = ExifTiff(Packet("old"));
    TExifData container;
    container.XMPPacket().SetRawXML(Packet("new"));
    const Bytes saved = SaveInMemory(container, tiff);
    // The comparison starts at byte 8 because bytes 4 to 7 hold the offset of the first directory,
    // which the save points at the one it appends.
    EXPECT_TRUE(std::equal(tiff.begin() + 8, tiff.end(), saved.begin() + 8));

    TUserMemoryStream stream(saved.data(), saved.size());
    TExifData reloaded;
    ASSERT_TRUE(reloaded.LoadFromGraphic(stream));
    EXPECT_EQ(reloaded.XMPPacket().RawXML(), Packet("new") + " ");
    // The container held no tags of its own, so the orientation tag must have been carried over
    // from the file's old directory.
    EXPECT_TRUE(reloaded.Section(TExifSectionKind::esGeneral).Contains(0x0112));
}

std::string ReloadedPacket(const Bytes& picture)
{
    TUserMemoryStream stream(picture.data(), picture.size());
    TExifData reloaded;
    // The answer is ignored. A picture without a packet gives the text of an empty packet, so two
    // such pictures compare as equal.
    reloaded.LoadFromGraphic(stream);
    return reloaded.XMPPacket().RawXML();
}

TEST(ContainerTiff, SavingAgainAndAgainReplacesWhatTheLastSaveAppended)
{
    const Bytes tiff = ExifTiff();
    const auto save = [](const Bytes& picture, const std::string& packet) {
        TExifData container;
        container.XMPPacket().SetRawXML(packet);
        return SaveInMemory(container, picture);
    };
    // Each save uses a fresh container, so what is to be replaced has to be recognised from the
    // file's bytes alone.
    const Bytes once = save(tiff, Packet("short"));
    const Bytes twice = save(once, Packet("short"));
    EXPECT_EQ(twice, once);
    const Bytes longer = save(twice, Packet(std::string(500, 'L')));
    EXPECT_EQ(ReloadedPacket(longer), Packet(std::string(500, 'L')) + " ");
    const Bytes shorter = save(longer, Packet("short"));
    // Going from a long packet back to the short one must give the very bytes of the first save,
    // with no rest of the long packet behind them.
    EXPECT_EQ(shorter, once);

    // Removing the packet leaves the directory alone at the end, which the
    // next save replaces too.
    const Bytes none = save(once, "");
    EXPECT_EQ(ReloadedPacket(none), ReloadedPacket(tiff));
    EXPECT_LT(none.size(), once.size());
    EXPECT_EQ(save(none, Packet("short")), once);
}

TEST(ContainerTiff, BytesBehindTheFirstDirectoryAreNeverReplaced)
{
    // The directory is followed by a byte that is not the save's: the file
    // may point at it, so it stays, and so does the directory.
    const Bytes once = [] {
        TExifData container;
        container.XMPPacket().SetRawXML(Packet("short"));
        return SaveInMemory(container, ExifTiff());
    }();
    const Bytes extended = Cat({once, {0x42, 0x42}});
    TExifData container;
    container.XMPPacket().SetRawXML(Packet("short"));
    const Bytes saved = SaveInMemory(container, extended);
    // A failed check must end the test here, since the next comparison reads saved up to the
    // length of extended.
    ASSERT_GT(saved.size(), extended.size());
    EXPECT_TRUE(std::equal(extended.begin() + 8, extended.end(), saved.begin() + 8));
    EXPECT_EQ(ReloadedPacket(saved), Packet("short") + " ");
}

// A big-endian TIFF laid out as a save leaves it: header, the tag 700 bytes,
// then the first directory, last. With describeFromPacket, tag 270 names the
// first ten of those bytes too.
Bytes TiffEndingInItsDirectory(const std::string& xmpBytes, bool describeFromPacket)
{
    // A directory entry of 12 bytes. The last field holds a value of up to four bytes itself; for
    // longer data, as in both entries made here, it holds an offset.
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        return Cat({BE16(tag), BE16(type), BE32(count), BE32(value)});
    };
    Bytes xmp = ToBytes(xmpBytes);
    if (xmp.size() & 1)
        xmp.push_back(0);
    // The padding above puts the directory at an even offset, as TIFF asks. 200 bytes of data give
    // 8 + 200 = 208.
    const auto dirOffset = static_cast<std::uint32_t>(8 + xmp.size());
    Bytes dir = BE16(describeFromPacket ? 2 : 1);
    // Tag 270 is put before tag 700 because directory entries are sorted by tag. Its ten bytes are
    // read from offset 8, which is where the packet starts.
    if (describeFromPacket)
        dir = Cat({dir, entry(270, tdAscii, 10, 8)});
    dir = Cat({dir, entry(ttag::XMP, tdByte, static_cast<std::uint32_t>(xmpBytes.size()), 8), BE32(0)});
    return Cat({ToBytes("MM"), BE16(42), BE32(dirOffset), xmp, dir});
}

TEST(ContainerTiff, WhatTheLastSaveAppendedIsReplacedOnlyWhenNothingElseNamesIt)
{
    const std::string old = Packet("old"); // of even length, so no pad byte follows it
    ASSERT_EQ(old.size() % 2, 0u);
    struct Case {
        const char* Name;
        std::string XMPBytes;
        bool DescribeFromPacket;
        std::size_t KeptBytes; // of the file, from its start
    };
    // A save may reuse the space of the old directory and packet at the end of the file. In the
    // first case just the 8 header bytes remain. In the second the directory goes, but the 200
    // bytes that are no packet stay. In the third tag 270 still needs the packet's bytes, so the
    // packet stays and so does the directory of 2 + 2 * 12 + 4 bytes.
    const Case cases[] = {
        {"PacketAndDirectoryReplaced", old, false, 8},
        {"BytesThatAreNoPacketStay", std::string(200, 'z'), false, 8 + 200},
        {"PacketAnotherTagNamesStaysWithTheDirectory", old, true, 8 + old.size() + 2 + 2 * 12 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bytes tiff = TiffEndingInItsDirectory(c.XMPBytes, c.DescribeFromPacket);
        TExifData container;
        container.XMPPacket().SetRawXML(Packet("new"));
        const Bytes saved = SaveInMemory(container, tiff);
        EXPECT_EQ(ReloadedPacket(saved), Packet("new") + " ");
        ASSERT_GE(saved.size(), c.KeptBytes);
        EXPECT_TRUE(std::equal(tiff.begin() + 8, tiff.begin() + static_cast<std::ptrdiff_t>(c.KeptBytes),
                               saved.begin() + 8));
        // The new packet follows the kept bytes, and the new directory the packet.
        const std::size_t written = Packet("new").size() + 1; // one space is added
        const std::size_t packetAt = c.KeptBytes + (c.KeptBytes & 1);
        // Bytes 4 to 7 of the header name the new directory, which starts at an even offset.
        // Packet("new") is as long as the even Packet("old"), so with the added space the length
        // is odd and one pad byte follows.
        EXPECT_EQ(BigEndianUInt32(saved.data() + 4), packetAt + written + (written & 1));
    }
}

TEST(ContainerFormats, SupportedGraphicsAreTellingWithoutMovingTheStream)
{
    const Bytes png = ToBytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    // Version 43 in place of TIFF's 42, with a different header layout, so it has to be turned
    // down.
    const Bytes bigTiff = ToBytes(std::string_view("II\x2B\0\x08\0\0\0", 8));
    const std::pair<Bytes, bool> cases[] = {{Jpeg({}), true},  {Psd({}), true},      {ExifTiff(), true},
                                            {png, false},      {bigTiff, false},     {Bytes{0xFF}, false},
                                            {Bytes{}, false}};
    for (const auto& [picture, supported] : cases) {
        // Three bytes in front put the picture at position 3. The test of the format has to look
        // from the current position, not from the start of the stream, and return there.
        const Bytes padded = Cat({{0, 0, 0}, picture});
        TUserMemoryStream stream(padded.data(), padded.size());
        stream.SetPosition(3);
        EXPECT_EQ(IsSupportedGraphic(stream), supported);
        EXPECT_EQ(stream.Position(), 3);
    }
}

// --- The packet's own picture input and output -----------------------------------

// A picture object that saves and loads itself as bytes.
class TBytesGraphic : public IStreamPersist {
public:
    explicit TBytesGraphic(Bytes bytes) : B(std::move(bytes)) {}
    // Takes everything from the current position to the end, so the stream must stand at the start
    // of the picture when this is called.
    void LoadFromStream(TStream& stream) override
    {
        B.assign(static_cast<std::size_t>(stream.Remaining()), 0);
        stream.ReadBuffer(B.data(), B.size());
    }
    void SaveToStream(TStream& stream) override { stream.WriteBuffer(B.data(), B.size()); }
    Bytes B;
};

TEST(PacketGraphic, ReplacesTheXMPAndKeepsTheFilesOtherMetadata)
{
    const Bytes jpeg = Jpeg({App0(), ExifSegment(), XMPSegment(Packet("old"))});
    const Bytes psd = Psd({Resource(0x0422, ExifTiff()), Resource(0x0424, ToBytes(Packet("old")))});
    const Bytes tiff = ExifTiff(Packet("old"));
    for (const Bytes& picture : {jpeg, psd, tiff}) {
        TBytesGraphic graphic(picture);
        TXMPPacket packet;
        ASSERT_TRUE(LoadFromGraphic(packet, graphic));
        EXPECT_EQ(packet.RawXML(), Packet("old"));
        packet.SetRawXML(Packet("new"));
        SaveToGraphic(packet, graphic);

        TExifData container;
        ASSERT_TRUE(container.LoadFromGraphic(graphic));
        EXPECT_EQ(container.XMPPacket().RawXML(), Packet("new") + " ");
        // The free SaveToGraphic was given just a packet, so the Exif data found here is what the
        // file had before.
        EXPECT_TRUE(container.MetadataInSource().Contains(TJPEGMetadataKind::mkExif));

        TXMPPacket empty;
        SaveToGraphic(empty, graphic);
        TXMPPacket reread;
        // The answer is true because the format is supported; the missing packet shows in Empty()
        // alone.
        ASSERT_TRUE(LoadFromGraphic(reread, graphic));
        EXPECT_TRUE(reread.Empty());
    }
}

TEST(PacketGraphic, OtherFormatsClearThePacketAndAreNotWritten)
{
    const Bytes png = ToBytes(std::string_view("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    TBytesGraphic graphic(png);
    TXMPPacket packet;
    packet.SetRawXML(Packet("x"));
    EXPECT_FALSE(LoadFromGraphic(packet, graphic));
    EXPECT_TRUE(packet.Empty());
    // The failed load has emptied the packet. It is filled again so that the save has something to
    // write and is refused for the format.
    packet.SetRawXML(Packet("x"));
    EXPECT_THROW(SaveToGraphic(packet, graphic), EUnsupportedGraphicFormat);
    EXPECT_EQ(graphic.B, png);
}

} // namespace
} // namespace qm
