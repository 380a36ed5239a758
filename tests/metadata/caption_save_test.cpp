// The caption save's pieces on small made-up photos: the Exif structure
// edited in place, the segments kept, replaced and dropped, ICC profiles
// cut into chunks, IPTC moved to UTF-8, and malformed input refused.

#include "metadata/CaptionSave.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/CaptionSaveIptc.h"

#include "common/ScratchFolder.h"
#include "container_fixtures.h"
#include "inspector/inspector_run.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/MetadataErrors.h"
#include "metadata/TiffReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Builds TIFF, JPEG, ICC and IPTC bytes by hand and runs them through EditExifForCaption,
// IccProfileSegments, EditPhotoshopSegmentForCaption and the two functions that assemble a whole
// file. The results are read back with the TIFF and JPEG readers and compared by value or byte for
// byte. The builders nest: datasets go into a resource, resources into a segment, segments into a
// JPEG. The Exif edits run in both byte orders. Only the IPTC test that needs text decoded asks
// exiftool, and it is skipped where the tool is not installed.
const std::string Caption = "Zürich — 東京";
constexpr std::uint16_t ImageDescription = 0x010E;
constexpr std::uint16_t Orientation = 0x0112;
constexpr std::uint16_t ImageWidth = 0x0100;
// A segment's two-byte length reaches 65535 and counts itself, which leaves 65533 bytes; the
// "Exif\0\0" prefix takes 6 more, so the TIFF structure can have 65527.
constexpr std::size_t MaxTiff = 65533 - 6;

// Text with zero bytes inside has to come as a string_view with an explicit length, since a plain
// literal ends at its first zero.
Bytes Str(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A camera's Exif: turned picture, its size as SHORT and LONG values, a make,
// and a thumbnail.
Bytes CameraTiff(TEndianness endianness)
{
    TTiffContent content;
    content.Endianness = endianness;
    TExifSection& general = content.Section(TExifSectionKind::esGeneral);
    // 6 stands for a turned picture, so a later value of 1 shows that the edit reset it.
    general.Set(MakeUnsignedTag(Orientation, 6, endianness));
    general.Set(MakeUnsignedTag(ImageWidth, 640, endianness));
    // The count of 9 is the eight letters and the terminating zero.
    general.Set({0x010F, tdAscii, 9, Str(std::string_view("Quillcam\0", 9))});
    TExifSection& details = content.Section(TExifSectionKind::esDetails);
    details.Set(MakeUnsignedTag(ttag::ExifImageWidth, 640, endianness));
    TExifTag height = MakeUnsignedTag(ttag::ExifImageHeight, 480, endianness);
    // The tag above only lends its ID; the value is rebuilt as a four-byte LONG. 480 is 0x01E0, so
    // its bytes are 00 00 01 E0 in big-endian order and E0 01 00 00 in little-endian.
    details.Set({height.ID, tdLongWord, 1, endianness == TEndianness::BigEndian ? Bytes{0, 0, 1, 0xE0} : Bytes{0xE0, 1, 0, 0}});
    content.Thumbnail = Jpeg({}, 300);
    TMemoryStream out;
    WriteTiffStructure(out, content);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

TTiffContent Read(const Bytes& tiff)
{
    TUserMemoryStream stream(tiff.data(), tiff.size());
    TTiffContent content;
    ReadTiffStructure(stream, content);
    return content;
}

// Decodes in the byte order the structure was read with. A missing tag gives nullopt, which never
// equals an expected number.
std::optional<std::uint32_t> Number(const TTiffContent& content, TExifSectionKind kind, std::uint16_t id)
{
    const TExifTag* tag = content.Section(kind).Find(id);
    return tag ? UnsignedTagValue(*tag, content.Endianness) : std::nullopt;
}

// Looks in the general section only and cuts at the first zero, so the terminator is not part of
// the result. A missing tag gives nullopt, which keeps it apart from a tag with empty text.
std::optional<std::string> Text(const TTiffContent& content, std::uint16_t id)
{
    const TExifTag* tag = content.Section(TExifSectionKind::esGeneral).Find(id);
    if (!tag)
        return std::nullopt;
    return std::string(tag->Data.begin(), std::find(tag->Data.begin(), tag->Data.end(), 0));
}

class ExifEdit : public ::testing::TestWithParam<TEndianness> {};

TEST_P(ExifEdit, PatchesInPlaceDropsTheThumbnailAndSetsTheCaption)
{
    const Bytes tiff = CameraTiff(GetParam());
    // A width of 70000 is above a SHORT's limit of 65535, so the width tags can hold it only as
    // LONG. The height of 300 fits either type.
    const TExifCaptionResult edited = EditExifForCaption(tiff, {70000, 300, Caption}, MaxTiff);
    const TTiffContent content = Read(edited.Tiff);

    EXPECT_FALSE(edited.CaptionLeftOut);
    EXPECT_EQ(Number(content, TExifSectionKind::esGeneral, Orientation), 1u);
    EXPECT_EQ(Number(content, TExifSectionKind::esGeneral, ImageWidth), 70000u);
    EXPECT_EQ(Number(content, TExifSectionKind::esDetails, ttag::ExifImageWidth), 70000u);
    EXPECT_EQ(Number(content, TExifSectionKind::esDetails, ttag::ExifImageHeight), 300u);
    EXPECT_EQ(Text(content, ImageDescription), Caption);
    EXPECT_EQ(Text(content, 0x010F), "Quillcam");
    EXPECT_FALSE(content.Thumbnail);
    EXPECT_LT(edited.Tiff.size(), tiff.size()) << "the thumbnail's bytes stay";
}

TEST_P(ExifEdit, SavingAgainReusesTheCaptionsPlaceAndRestoringRemovesIt)
{
    // The picture size stays the same throughout, so the caption is what changes between the
    // steps: long, short, long again, then none.
    const Bytes first = EditExifForCaption(CameraTiff(GetParam()), {640, 480, Caption}, MaxTiff).Tiff;
    const Bytes second = EditExifForCaption(first, {640, 480, "Bern"}, MaxTiff).Tiff;
    const Bytes third = EditExifForCaption(second, {640, 480, Caption}, MaxTiff).Tiff;
    const Bytes restored = EditExifForCaption(third, {640, 480, std::nullopt}, MaxTiff).Tiff;

    EXPECT_EQ(Text(Read(second), ImageDescription), "Bern");
    // Byte equality shows that the longer caption went back to its old place after the shorter
    // one; appending it anew would have made the structure grow.
    EXPECT_EQ(third, first);
    // nullopt and not an empty text: the directory entry itself has to be gone.
    EXPECT_EQ(Text(Read(restored), ImageDescription), std::nullopt);
    EXPECT_EQ(Text(Read(restored), 0x010F), "Quillcam");
    // Searches the raw bytes, since the reader shows only what a directory entry points to.
    EXPECT_EQ(std::search(restored.begin(), restored.end(), Caption.begin(), Caption.end()), restored.end())
        << "the old caption lingers in unused bytes";
}

TEST_P(ExifEdit, ACaptionTooLongForTheSegmentIsLeftOut)
{
    const TExifCaptionResult edited =
        EditExifForCaption(CameraTiff(GetParam()), {640, 480, std::string(70000, 'x')}, MaxTiff);
    // A caption of 70000 bytes is above the 65527 available. It is dropped whole and reported, not
    // shortened, while the other edits, such as the orientation, still take place.
    EXPECT_TRUE(edited.CaptionLeftOut);
    EXPECT_LE(edited.Tiff.size(), MaxTiff);
    EXPECT_EQ(Text(Read(edited.Tiff), ImageDescription), std::nullopt);
    EXPECT_EQ(Number(Read(edited.Tiff), TExifSectionKind::esGeneral, Orientation), 1u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifEdit, ::testing::Values(TEndianness::SmallEndian, TEndianness::BigEndian),
                         [](const ::testing::TestParamInfo<TEndianness>& param) {
                             // With one branch a std::string, the conditional has that type, and
                             // so the lambda returns a string.
                             return param.param == TEndianness::BigEndian ? std::string("Motorola") : "Intel";
                         });

// Little-endian TIFF: header, then a first directory at offset 8.
Bytes Tiff(std::uint16_t count, std::initializer_list<std::array<std::uint32_t, 4>> entries, std::uint32_t next,
           std::uint32_t ifd0 = 8)
{
    // Count and ifd0 are written as given, whatever the entries are. The directory itself starts
    // at byte 8 in any case, so a test can claim 4000 entries while giving one, or point the
    // header outside the data.
    Bytes bytes{'I', 'I', 42, 0, std::uint8_t(ifd0), std::uint8_t(ifd0 >> 8), std::uint8_t(ifd0 >> 16),
                std::uint8_t(ifd0 >> 24), std::uint8_t(count), std::uint8_t(count >> 8)};
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(std::uint8_t(value >> (8 * i)));
    };
    // Each entry takes 12 bytes: tag, type, count and value. {Orientation, 3, 1, 6} becomes 12 01,
    // 03 00, 01 00 00 00, 06 00 00 00.
    for (const auto& entry : entries) {
        put(entry[0], 2), put(entry[1], 2), put(entry[2], 4), put(entry[3], 4);
    }
    // Offset of the next directory, which describes the thumbnail; 0 means there is none.
    put(next, 4);
    return bytes;
}

struct BrokenExifCase {
    const char* name;
    Bytes tiff;
};

class BrokenExif : public ::testing::TestWithParam<BrokenExifCase> {};

TEST_P(BrokenExif, IsRefusedBeforeAnythingIsWritten)
{
    // The edit on its own throws here. The whole-file save, given the same 4000-entry structure in
    // a test below, keeps the segment and reports the caption as left out.
    EXPECT_THROW(EditExifForCaption(GetParam().tiff, {1, 1, Caption}, MaxTiff), EInvalidTiffData);
}

// The offset 0xFFFFFFF0 is 16 below 2^32, so a bounds check that adds to it in 32 bits would wrap
// round to a small number. 4000 entries would need 48000 bytes, and the data holds 12.
INSTANTIATE_TEST_SUITE_P(
    Headers, BrokenExif,
    ::testing::Values(BrokenExifCase{"Short", Str("II*")}, BrokenExifCase{"NoByteOrder", Str("XX*\0\x08\0\0\0\0\0")},
                      BrokenExifCase{"DirectoryPastTheEnd", Tiff(0, {}, 0, 0xFFFFFFF0)},
                      BrokenExifCase{"EntriesPastTheEnd", Tiff(4000, {{Orientation, 3, 1, 6}}, 0)}),
    [](const ::testing::TestParamInfo<BrokenExifCase>& param) { return std::string(param.param.name); });

TEST(ExifEditHostile, OffsetsPointingOutsideAreLeftAloneAndNeverFollowed)
{
    // A thumbnail directory and an old description far past the end.
    const Bytes tiff = Tiff(2, {{ImageDescription, 2, 40, 0xFFFFFF00}, {Orientation, 3, 1, 8}}, 0xFFFFFFF0);
    // Unlike a first directory out of range, these two offsets do not make the edit throw. The old
    // description has no 40 bytes to reuse, yet the new caption is set and the orientation goes
    // from 8 to 1.
    const TExifCaptionResult edited = EditExifForCaption(tiff, {1, 1, Caption}, MaxTiff);
    EXPECT_EQ(Text(Read(edited.Tiff), ImageDescription), Caption);
    EXPECT_EQ(Number(Read(edited.Tiff), TExifSectionKind::esGeneral, Orientation), 1u);
}

// --- The whole file ----------------------------------------------------------

Bytes Icc(const char* space, std::size_t size = 200)
{
    // Bytes 16 to 19 of an ICC header name the colour space, so space must have four characters
    // and size must be at least 20.
    Bytes profile(size, 7);
    std::copy(space, space + 4, profile.begin() + 16);
    return profile;
}

// Takes the first chunk only, so the profile has to fit in one segment, which means 65519 bytes at
// most.
Bytes IccSegment(const Bytes& profile) { return Segment(0xE2, IccProfileSegments(profile).front()); }

// A frame header of `components` components, a scan and EOI.
Bytes BareJpeg(std::uint8_t components, std::uint16_t width = 320, std::uint16_t height = 200)
{
    // A frame header gives the sample precision, then the height before the width, each in two
    // big-endian bytes: 200 is 00 C8 and 320 is 01 40.
    Bytes frame{8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width),
                components};
    for (std::uint8_t c = 1; c <= components; ++c)
        frame.insert(frame.end(), {c, 0x11, 0});
    // The scan data is filled with 0x55, so no 0xFF in it can be taken for a marker.
    return Cat({{0xFF, 0xD8}, Segment(0xDB, Bytes(65, 1)), Segment(0xC0, frame), Segment(0xDA, {1, 1, 0, 0, 63, 0}),
                Bytes(40, 0x55), {0xFF, 0xD9}});
}

// The defaulted comparison lets EXPECT_EQ check marker and data in one go.
struct TSeen {
    std::uint8_t Marker;
    Bytes Data;
    bool operator==(const TSeen&) const = default;
};

// Lists the segments in file order. The data is copied out of each one, so the result does not
// depend on the stream that is local to this function.
std::vector<TSeen> Segments(const Bytes& jpeg)
{
    TJPEGMarkers all;
    for (int marker = 0xC0; marker <= 0xFE; ++marker)
        all.Include(std::uint8_t(marker));
    all.Exclude(jmEOI);
    std::vector<TSeen> seen;
    TUserMemoryStream stream(jpeg.data(), jpeg.size());
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, all)))
        seen.push_back({segment->MarkerNum(), Bytes(segment->Data().Memory(), segment->Data().Memory() + segment->Data().Size())});
    return seen;
}

// Cuts off the two marker bytes and the two length bytes, leaving what the parser reports as a
// segment's data.
Bytes Payload(const Bytes& segment) { return Bytes(segment.begin() + 4, segment.end()); }

TEST(CaptionSave, KeepsTheMetadataInOrderReplacesTheXmpAndDropsWhatDescribesTheOldPicture)
{
    // The last two bytes of the first part announce a thumbnail of 2 by 1 pixels, which at three
    // bytes a pixel is the 6 bytes that follow. The saved segment must have 0 by 0 there and end
    // after 14 bytes.
    const Bytes jfif = Segment(0xE0, Cat({Str(std::string_view("JFIF\0\1\2\1\0\x48\0\x48\2\1", 14)), Bytes(6, 9)}));
    const Bytes extended = Segment(0xE1, Str(std::string_view("http://ns.adobe.com/xmp/extension/\0rest", 39)));
    const Bytes icc = IccSegment(Icc("GRAY"));
    const Bytes ducky = Segment(0xEC, Str("Ducky kept"));
    const Bytes comment = Segment(0xFE, Str("a comment"));
    // The segments starting with JFXX, MPF and FPXR and the 0xEE one belong to the old picture or
    // its encoding and must go. The two XMP packets stand apart, so that a save replacing just the
    // first would be noticed.
    const Bytes source = Jpeg({jfif, Segment(0xE0, Str(std::string_view("JFXX\0\x10thumb", 11))), ExifSegment(),
                               XMPSegment(Packet("old")), extended, icc, Segment(0xE2, Str(std::string_view("MPF\0II*\0", 8))),
                               Segment(0xE2, Str(std::string_view("FPXR\0preview", 12))),
                               Segment(0xEE, Str(std::string_view("Adobe\0\x64\0\0\0\0\0", 12))), ducky, comment,
                               XMPSegment(Packet("second"))});
    // One component, to go with the GRAY profile; a profile that does not suit the picture is
    // dropped, as the next test shows.
    const Bytes bare = BareJpeg(1);

    const Bytes saved = AssembleCaptionedJpeg(source, bare, TDescriptionCopies{Caption, Caption}, Packet("new")).Jpeg;
    const std::vector<TSeen> segments = Segments(saved);

    // Seven segments in front of the picture (JFIF, Exif, XMP, its extension, ICC, 0xEC and the
    // comment), then the table, frame and scan headers of the bare picture.
    ASSERT_EQ(segments.size(), 10u);
    EXPECT_EQ(segments[0], (TSeen{0xE0, Str(std::string_view("JFIF\0\1\2\1\0\x48\0\x48\0\0", 14))}));
    EXPECT_EQ(segments[1].Marker, 0xE1);
    EXPECT_EQ(segments[2], (TSeen{0xE1, Payload(XMPSegment(Packet("new")))}));
    EXPECT_EQ(segments[3], (TSeen{0xE1, Payload(extended)}));
    EXPECT_EQ(segments[4], (TSeen{0xE2, Payload(icc)}));
    EXPECT_EQ(segments[5], (TSeen{0xEC, Payload(ducky)}));
    EXPECT_EQ(segments[6], (TSeen{0xFE, Payload(comment)}));
    EXPECT_EQ(segments[7].Marker, 0xDB);
    // Behind the metadata the bare picture follows unchanged; only its two-byte start marker is
    // left out, as the saved file has its own.
    EXPECT_EQ(Bytes(saved.end() - std::ptrdiff_t(bare.size() - 2), saved.end()), Bytes(bare.begin() + 2, bare.end()));
    // The TIFF structure begins after the six bytes of "Exif\0\0".
    const TTiffContent exif = Read(Bytes(segments[1].Data.begin() + 6, segments[1].Data.end()));
    EXPECT_EQ(Text(exif, ImageDescription), Caption);
}

TEST(CaptionSave, AProfileTheNewPictureCannotCarryIsDroppedAndOneFromAPngIsAdded)
{
    const Bytes cmykPhoto = Jpeg({IccSegment(Icc("CMYK"))});
    // 0xDB is the bare picture's own first segment. So the four-channel profile was not carried
    // over to three components, and no Exif was made for a photo that had none.
    EXPECT_EQ(Segments(AssembleCaptionedJpeg(cmykPhoto, BareJpeg(3), TDescriptionCopies{Caption, Caption}, "").Jpeg).front().Marker, 0xDB);

    // More than the 65519 profile bytes one segment can take, so it is split into 65519 and 4481.
    const Bytes profile = Icc("RGB ", 70000);
    // There is no source JPEG here; the profile comes in as an argument of its own and is placed
    // after the XMP.
    const std::vector<TSeen> segments = Segments(AssembleCaptionedJpeg(Bytes{}, BareJpeg(3), TDescriptionCopies{Caption, Caption}, Packet("new"), profile).Jpeg);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments[0].Marker, 0xE1);
    Bytes joined;
    for (std::size_t i = 1; i <= 2; ++i) {
        ASSERT_EQ(segments[i].Marker, 0xE2);
        // After the 12-byte identifier come the chunk's number, counted from 1, and the total, so
        // the profile's bytes begin at 14.
        EXPECT_EQ(segments[i].Data[12], i);
        EXPECT_EQ(segments[i].Data[13], 2);
        joined.insert(joined.end(), segments[i].Data.begin() + 14, segments[i].Data.end());
    }
    EXPECT_EQ(joined, profile);
}

TEST(CaptionSave, AnExifSegmentWhoseDirectoryCannotBeReadIsKeptAsItIs)
{
    const Bytes broken = Segment(0xE1, Cat({Str(std::string_view("Exif\0\0", 6)), Tiff(4000, {{Orientation, 3, 1, 6}}, 0)}));
    const TCaptionSaveResult saved = AssembleCaptionedJpeg(Jpeg({broken}), BareJpeg(3), TDescriptionCopies{Caption, Caption}, Packet("new"));
    // One unreadable directory does not stop the save: the flag tells the caller that Exif lacks
    // the caption, and the segment goes over byte for byte.
    EXPECT_TRUE(saved.CaptionLeftOutOfExif);
    EXPECT_EQ(Segments(saved.Jpeg).front(), (TSeen{0xE1, Payload(broken)}));
}

struct IccSplitCase {
    std::size_t size;
    std::size_t chunks;
};

class IccSplit : public ::testing::TestWithParam<IccSplitCase> {};

TEST_P(IccSplit, FillsEachChunkAndNumbersThem)
{
    const Bytes profile = Icc("RGB ", GetParam().size);
    const std::vector<TBytes> chunks = IccProfileSegments(profile);
    ASSERT_EQ(chunks.size(), GetParam().chunks);
    Bytes joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].size(), 65533u);
        EXPECT_EQ(chunks[i][12], i + 1);
        EXPECT_EQ(chunks[i][13], chunks.size());
        // Joining in the order returned must give the profile back, so the order of the chunks has
        // to agree with their numbers.
        joined.insert(joined.end(), chunks[i].begin() + 14, chunks[i].end());
    }
    EXPECT_EQ(joined, profile);
}

// The sizes sit on the limits: 20 bytes is the least Icc can build, 65519 fills one chunk, one
// byte more needs a second, and 255 full chunks are the most that a one-byte count can state.
INSTANTIATE_TEST_SUITE_P(Sizes, IccSplit,
                         ::testing::Values(IccSplitCase{20, 1}, IccSplitCase{65519, 1}, IccSplitCase{65520, 2},
                                           IccSplitCase{255 * 65519, 255}));

TEST(CaptionSave, RefusesAProfileBeyondTwoHundredFiftyFiveChunks)
{
    // One byte beyond 255 full chunks would need a chunk numbered 256, which does not fit in a
    // byte.
    EXPECT_THROW(IccProfileSegments(Icc("RGB ", 255 * 65519 + 1)), EJPEGSegmentTooLarge);
}

struct RefusedCase {
    const char* name;
    Bytes source;
    Bytes bare;
    std::string packet;
};

class RefusedSave : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSave, RaisesAMetadataOrStreamError)
{
    const RefusedCase& c = GetParam();
    // Expects the common base class, because the cases fail at different stages and with different
    // errors.
    EXPECT_THROW(AssembleCaptionedJpeg(c.source, c.bare, TDescriptionCopies{Caption, Caption}, c.packet), Exception);
}

const Bytes Photo = Jpeg({ExifSegment()});

// A length of 1 is impossible, as the field counts its own two bytes. The packet is one byte too
// long: 65533 less the 29 bytes of the XMP identifier leaves 65504.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedSave,
    ::testing::Values(RefusedCase{"BareIsNoJpeg", Photo, Str("\x89PNG"), "p"},
                      RefusedCase{"BareWithoutFrame", Photo, Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "p"},
                      RefusedCase{"SourceCutInsideASegment", Bytes(Photo.begin(), Photo.begin() + 20), BareJpeg(3), "p"},
                      RefusedCase{"SourceSegmentLengthOne", Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, Photo}), BareJpeg(3), "p"},
                      RefusedCase{"PacketTooLarge", Photo, BareJpeg(3), std::string(65505, ' ')}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

// --- IPTC ----------------------------------------------------------------------

Bytes Resource(std::uint16_t type, const Bytes& data)
{
    // The two zeros after the type are an empty name with its padding. The size is written before
    // the padding byte below is added and does not count it.
    const std::uint32_t size = std::uint32_t(data.size());
    Bytes block = Cat({Str("8BIM"), {std::uint8_t(type >> 8), std::uint8_t(type), 0, 0, std::uint8_t(size >> 24),
                                      std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)},
                       data});
    // Resources start at even offsets, so data of odd length is followed by one zero byte.
    if (size % 2)
        block.push_back(0);
    return block;
}

Bytes Dataset(std::uint8_t record, std::uint8_t number, std::string_view value)
{
    // The value's length takes two big-endian bytes: Dataset(2, 25, "k") gives 1C 02 19 00 01 6B.
    // Lengths have to stay below 32768, since the top bit marks the extended form.
    return Cat({{0x1C, record, number, std::uint8_t(value.size() >> 8), std::uint8_t(value.size())}, Str(value)});
}

Bytes PhotoshopSegment(const Bytes& iptc)
{
    // Resolution, IPTC, digest and thumbnail stand side by side, so a test can tell which resource
    // is kept, which is rewritten and which is dropped.
    return Segment(0xED, Cat({Str(std::string_view("Photoshop 3.0\0", 14)), Resource(0x03ED, Bytes(16, 1)),
                              Resource(0x0404, iptc), Resource(0x0425, Bytes(16, 0)), Resource(0x040C, Bytes(30, 2))}));
}

class IptcJudged : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inspector_test::HaveTool("exiftool"))
            GTEST_SKIP() << "exiftool is not installed";
        FFolder = test::MakeScratchFolder("qm-caption-iptc");
    }
    void TearDown() override
    {
        if (!FFolder.empty())
            fs::remove_all(FFolder);
    }
    // Each call overwrites the same file before reading it, so two pictures can be compared within
    // one expression. No IPTC character set is passed, so the text comes out right only if the
    // file declares its own.
    std::string Tag(const Bytes& jpeg, const std::string& tag)
    {
        WriteFile(FFolder / "photo.jpg", jpeg);
        std::string out = inspector_test::RunCommand("exiftool -s3 -charset UTF8 " + tag + " " +
                                                     inspector_test::Quote((FFolder / "photo.jpg").string()))
                              .Out;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    fs::path FFolder;
};

TEST_F(IptcJudged, Latin1TextIsCarriedIntoUtf8BesideTheCaptionAndTheDigestIsCurrent)
{
    // Keywords written in Latin-1 (Windows-1252) without a coded character
    // set, and one in UTF-8.
    const Bytes photo =
        Jpeg({PhotoshopSegment(Cat({Dataset(2, 0, std::string_view("\0\4", 2)), Dataset(2, 25, "Caf\xE9 5\x80"),
                                    Dataset(2, 25, "Smørrebrød"), Dataset(2, 200, "\xE9\xE9")}))});
    const TCaptionSaveResult saved = AssembleCaptionedJpeg(photo, BareJpeg(3), TDescriptionCopies{Caption, Caption}, "");

    // Each value is judged by itself. The first keyword is not valid UTF-8 and is read as
    // Windows-1252, where E9 is é and 80 is €; the second is UTF-8 already and would be garbled by
    // a second conversion.
    EXPECT_EQ(Tag(saved.Jpeg, "-sep '|' -IPTC:Keywords"), "Café 5€|Smørrebrød");
    EXPECT_EQ(Tag(saved.Jpeg, "-IPTC:Caption-Abstract"), Caption);
    EXPECT_EQ(Tag(saved.Jpeg, "-IPTC:CodedCharacterSet"), "UTF8");
    EXPECT_EQ(Tag(saved.Jpeg, "-Photoshop:IPTCDigest"), Tag(saved.Jpeg, "-CurrentIPTCDigest"));
    EXPECT_EQ(Tag(saved.Jpeg, "-Photoshop:PhotoshopThumbnail"), "");
    // Compared with the source photo, as the resolution has to pass through untouched while the
    // thumbnail next to it goes.
    EXPECT_EQ(Tag(saved.Jpeg, "-Photoshop:XResolution"), Tag(photo, "-Photoshop:XResolution"));
    EXPECT_EQ(Tag(saved.Jpeg, "-a -warning -error"), "");

    const TCaptionSaveResult restored = AssembleRestoredJpeg(saved.Jpeg, BareJpeg(3), "", {});
    EXPECT_EQ(Tag(restored.Jpeg, "-IPTC:Caption-Abstract"), "");
    // Restoring takes out the caption but does not turn the keywords back; they stay in UTF-8.
    EXPECT_EQ(Tag(restored.Jpeg, "-sep '|' -IPTC:Keywords"), "Café 5€|Smørrebrød");
    EXPECT_EQ(Tag(restored.Jpeg, "-Photoshop:IPTCDigest"), Tag(restored.Jpeg, "-CurrentIPTCDigest"));
}

TEST(CaptionSaveIptc, ALongCaptionIsCutAtACharacterBoundaryWithinTheDatasetsLimit)
{
    const Bytes segment = PhotoshopSegment(Dataset(2, 25, "k"));
    // The é takes two bytes, so the caption is one byte over the limit and a cut at exactly the
    // limit would split that character.
    const std::string caption = std::string(IptcCaptionMaxSize - 1, 'a') + "é";
    const auto edited = EditPhotoshopSegmentForCaption(Payload(segment), caption, 65533);
    ASSERT_TRUE(edited);
    // The length 0x07CF is 1999, one below the limit of 2000: the whole é is dropped, not half of
    // it.
    const Bytes expected = Cat({{0x1C, 2, 120, 0x07, 0xCF}, Str(std::string(IptcCaptionMaxSize - 1, 'a'))});
    EXPECT_NE(std::search(edited->Data.begin(), edited->Data.end(), expected.begin(), expected.end()), edited->Data.end());
    EXPECT_EQ(std::search(edited->Data.begin(), edited->Data.end(), caption.end() - 2, caption.end()), edited->Data.end());
}

TEST(CaptionSaveIptc, DatasetsRunningPastTheirResourceLeaveTheSegmentAsItIs)
{
    // The last dataset announces 0x4000, or 16384, bytes, and none follow.
    const Bytes segment = PhotoshopSegment(Cat({Dataset(2, 25, "k"), {0x1C, 2, 120, 0x40, 0}}));
    // nullopt tells the caller that there is no edited version, which is different from an edit
    // that changed nothing.
    EXPECT_EQ(EditPhotoshopSegmentForCaption(Payload(segment), Caption, 65533), std::nullopt);
    // The identifier is 14 bytes long with its closing zero; here that zero is missing.
    EXPECT_EQ(EditPhotoshopSegmentForCaption(Str("Photoshop 3.0"), Caption, 65533), std::nullopt);
}

} // namespace
} // namespace qm
