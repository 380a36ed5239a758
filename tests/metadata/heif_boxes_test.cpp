// The HEIF box reader and writer: a file libheif writes is read as libheif
// laid it out, layouts of every field width come back as they were
// written, and boxes that lie about their sizes, counts, offsets and
// references are refused with a message that says which.

#include "metadata/HeifBoxes.h"
#include "metadata/MetadataErrors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <functional>
#include <string>
#include <vector>

namespace qm::test {
namespace {

using TBytes = THeifBytes;

// Appends the low bytes of the value, most significant first, as HEIF boxes store numbers: 0x4400
// in 2 bytes gives 44 00. Higher bits that do not fit are dropped without notice, and more than 8
// bytes would shift past the width of the value.
void Put(TBytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

TBytes Text(const std::string& text) { return TBytes(text.begin(), text.end()); }

TBytes Cat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The size field counts its own 4 bytes and the 4 of the type, so an empty box states 8. The type
// is written as given, without padding, so it has to be four characters long.
TBytes Box(const std::string& type, const TBytes& payload)
{
    TBytes out;
    Put(out, payload.size() + 8, 4);
    return Cat({out, Text(type), payload});
}

// Version and flags share one 32-bit number, the version in the top byte. Flags beyond 24 bits
// would spill into the version. With the 8-byte box header this puts the first content byte at
// index 12, which the edits by index in kMalformed rely on.
TBytes Full(const std::string& type, int version, std::uint32_t flags, const TBytes& payload)
{
    TBytes head;
    Put(head, std::uint32_t(version) << 24 | flags, 4);
    return Box(type, Cat({head, payload}));
}

TBytes U(std::uint64_t value, int bytes)
{
    TBytes out;
    Put(out, value, bytes);
    return out;
}

// Version 3 stores the item id in 4 bytes, and the other versions used here in 2. The closing zero
// byte ends an empty item name.
TBytes Infe(std::uint32_t id, const std::string& type, int version = 2)
{
    return Full("infe", version, 0, Cat({U(id, version == 3 ? 4 : 2), U(0, 2), Text(type), TBytes{0}}));
}

// A small file by hand: grid item 1 of tiles 2 and 3 (one row of two),
// every item's bytes in idat; each test case spoils one part.
struct TParts {
    TBytes Ftyp = Box("ftyp", Cat({Text("heic"), U(0, 4), Text("mif1heic")}));
    // The handler type follows four zero bytes, so 'pict' starts at index 16 of the box.
    TBytes Hdlr = Full("hdlr", 0, 0, Cat({U(0, 4), Text("pict"), TBytes(12, 0), TBytes{0}}));
    TBytes Pitm = Full("pitm", 0, 0, U(1, 2));
    // The entry count takes indexes 12 and 13, so index 13 alone changes 3 entries into 4.
    TBytes Iinf = Full("iinf", 0, 0, Cat({U(3, 2), Infe(1, "grid"), Infe(2, "hvc1"), Infe(3, "hvc1")}));
    // From item 1, two references, to items 2 and 3. Their order is the order of the tiles in the
    // grid.
    TBytes Iref = Full("iref", 0, 0, Box("dimg", Cat({U(1, 2), U(2, 2), U(2, 2), U(3, 2)})));
    // Properties are numbered from 1 in the order they stand here: 1 is the size of 64 by 32, 2
    // the rotation.
    TBytes Ipco = Box("ipco", Cat({Full("ispe", 0, 0, Cat({U(64, 4), U(32, 4)})), Box("irot", {1})}));
    // One entry: item 1 has two associations. The top bit of 0x81 marks property 1 as essential
    // and the low seven bits hold its number; the plain 2 is property 2, not essential.
    TBytes Ipma = Full("ipma", 0, 0, Cat({U(1, 4), U(1, 2), U(2, 1), U(0x81, 1), U(2, 1)}));
    // The descriptor is version 0, flags 0, rows less one (0), columns less one (1), then width 64
    // and height 32 in two bytes each. It fills payload bytes 0 to 7, so "tile2" starts at 8 and
    // "tile3" at 13, and the payload is 18 bytes long. Index 8 of the whole box is the
    // descriptor's version.
    TBytes Idat = Box("idat", Cat({TBytes{0, 0, 0, 1, 0, 64, 0, 32}, Text("tile2tile3")}));
    // Each entry takes 16 bytes: item id, construction method (1 means idat), data reference,
    // extent count, then a 4-byte offset and a 4-byte length. The first entry starts at index 16
    // of the box, so its method ends at 19, its data reference at 21, its offset at 27 and its
    // length at 31; the second entry's id ends at 33.
    TBytes Iloc = Full("iloc", 1, 0,
                       Cat({U(0x4400, 2), U(3, 2),                                    // 4-byte offsets and lengths
                            U(1, 2), U(1, 2), U(0, 2), U(1, 2), U(0, 4), U(8, 4),     // the descriptor
                            U(2, 2), U(1, 2), U(0, 2), U(1, 2), U(8, 4), U(5, 4),     // tile 2
                            U(3, 2), U(1, 2), U(0, 2), U(1, 2), U(13, 4), U(5, 4)})); // tile 3
    TBytes Mdat = Box("mdat", {});

    // The enclosing sizes are computed here, after a part was spoiled, so meta and iprp stay
    // consistent with their contents and the lie inside the part is the one the reader meets. Mdat
    // comes last, so a size too large for it runs past the file itself.
    TBytes File() const
    {
        return Cat({Ftyp, Full("meta", 0, 0, Cat({Hdlr, Pitm, Iinf, Iref, Box("iprp", Cat({Ipco, Ipma})), Idat, Iloc})),
                    Mdat});
    }
};

TEST(HeifBoxes, ReadsAHandMadeGrid)
{
    const TBytes bytes = TParts().File();
    const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
    EXPECT_EQ(file.MajorBrand, "heic");
    EXPECT_THAT(file.CompatibleBrands, testing::ElementsAre("mif1", "heic"));
    EXPECT_EQ(file.Primary, 1u);
    const THeifGrid grid = ReadHeifGrid(file, bytes.data(), bytes.size(), 1);
    EXPECT_EQ(grid.Rows, 1u);
    EXPECT_EQ(grid.Columns, 2u);
    EXPECT_EQ(grid.OutputWidth, 64u);
    EXPECT_EQ(grid.OutputHeight, 32u);
    EXPECT_THAT(grid.Tiles, testing::ElementsAre(2u, 3u));
    EXPECT_EQ(HeifItemData(file, bytes.data(), bytes.size(), 3), Text("tile3"));
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(file.PropertyOf(1, "ispe"), nullptr);
    EXPECT_EQ(HeifImageSize(*file.PropertyOf(1, "ispe")), std::make_pair(64u, 32u));
    EXPECT_EQ(HeifQuarterTurns(*file.PropertyOf(1, "irot")), 1);
    // Item 2 has no entry in ipma, so looking for its property gives null instead of an exception.
    EXPECT_EQ(file.PropertyOf(2, "ispe"), nullptr);
}

// Spoil edits the parts before they are joined into a file, and Message is a piece of text that
// the exception must contain.
struct TMalformed {
    const char* Name;
    std::function<void(TParts&)> Spoil;
    const char* Message;
};

class HeifBoxesMalformed : public testing::TestWithParam<TMalformed> {};

// A fault may surface in any of three stages: reading the boxes, reading the grid, or fetching
// each item's bytes. The loop visits located items only, so with the empty iloc of NotLocated the
// refusal has to come from the first two stages. An exception of another type is not caught and
// fails the test.
TEST_P(HeifBoxesMalformed, AreRefusedSayingWhy)
{
    TParts parts;
    GetParam().Spoil(parts);
    const TBytes bytes = parts.File();
    try {
        const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
        ReadHeifGrid(file, bytes.data(), bytes.size(), file.Primary);
        for (const THeifLocation& location : file.Locations)
            HeifItemData(file, bytes.data(), bytes.size(), location.ItemId);
        FAIL() << "read without complaint";
    } catch (const EInvalidHeifData& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(GetParam().Message));
    }
}

// Overwrites the size field alone and leaves the contents as they are, so that the two disagree:
// 1000 is written as 00 00 03 E8.
void Resize(TBytes& box, std::uint32_t size)
{
    box[0] = std::uint8_t(size >> 24), box[1] = std::uint8_t(size >> 16), box[2] = std::uint8_t(size >> 8),
    box[3] = std::uint8_t(size);
}

// Indexes count from the start of a box: contents begin at 8 in a plain box and at 12 in one made
// by Full. A single byte often spoils a wider field: 0xFF at index 22 of iloc turns the extent
// count 00 01 into FF 01, which is 65281. In LargeSizeCut the size 1 announces a 64-bit size after
// the type, but only 4 bytes follow. In DescriptorTooShort flag 1 makes width and height 4 bytes
// each, so the 8 bytes present no longer suffice.
const TMalformed kMalformed[] = {
    {"NotFtypFirst", [](TParts& p) { p.Ftyp = Box("free", {}); }, "not 'ftyp'"},
    {"BoxPastTheFile", [](TParts& p) { Resize(p.Mdat, 1000); }, "box 'mdat' claims 1000 bytes"},
    {"BoxSmallerThanItsHeader", [](TParts& p) { Resize(p.Mdat, 4); }, "smaller than its own header"},
    {"LargeSizeCut", [](TParts& p) { p.Mdat = Cat({U(1, 4), Text("mdat"), U(0, 4)}); }, "64-bit size runs past"},
    {"ChildPastItsParent", [](TParts& p) { Resize(p.Pitm, 2000); }, "box 'pitm' claims 2000 bytes"},
    {"NoHandler", [](TParts& p) { p.Hdlr = Box("free", {}); }, "has no handler"},
    {"OtherHandler", [](TParts& p) { p.Hdlr[16] = 'v'; }, "not 'pict'"},
    {"TwoPitm", [](TParts& p) { p.Pitm = Cat({p.Pitm, p.Pitm}); }, "two boxes 'pitm'"},
    {"PrimaryNotDescribed", [](TParts& p) { p.Pitm = Full("pitm", 0, 0, U(9, 2)); }, "primary item 9"},
    {"EntryCountLies", [](TParts& p) { p.Iinf[13] = 4; }, "announces 4 entries and holds 3"},
    {"InfeVersion1", [](TParts& p) { p.Iinf = Full("iinf", 0, 0, Cat({U(1, 2), Infe(1, "grid", 1)})); },
     "version 1 is not read"},
    {"ItemTwice", [](TParts& p) { p.Iinf = Full("iinf", 0, 0, Cat({U(2, 2), Infe(1, "grid"), Infe(1, "hvc1")})); },
     "item 1 is described twice"},
    {"UnendedName", [](TParts& p) { p.Iinf = Full("iinf", 0, 0, Cat({U(1, 2), Full("infe", 2, 0, Cat({U(1, 2), U(0, 2), Text("grid")}))})); },
     "item_name has no end"},
    {"ReferenceToNothing",
     [](TParts& p) { p.Iref = Full("iref", 0, 0, Box("dimg", Cat({U(1, 2), U(2, 2), U(2, 2), U(7, 2)}))); },
     "is to item 7"},
    {"ReferenceToItself",
     [](TParts& p) { p.Iref = Full("iref", 0, 0, Box("dimg", Cat({U(1, 2), U(2, 2), U(2, 2), U(1, 2)}))); },
     "itself"},
    {"ReferenceCountLies", [](TParts& p) { p.Iref = Full("iref", 0, 0, Box("dimg", Cat({U(1, 2), U(3, 2), U(2, 2), U(3, 2)}))); },
     "4 bytes for 3 item ids"},
    {"TooFewTiles", [](TParts& p) { p.Iref = Full("iref", 0, 0, Box("dimg", Cat({U(1, 2), U(1, 2), U(2, 2)}))); },
     "1 x 2 tiles and lists 1"},
    {"PropertyNotThere", [](TParts& p) { p.Ipma = Full("ipma", 0, 0, Cat({U(1, 4), U(1, 2), U(1, 1), U(3, 1)})); },
     "given property 3 of 2"},
    {"AssociationsPastTheBox", [](TParts& p) { p.Ipma = Full("ipma", 0, 0, Cat({U(1, 4), U(1, 2), U(9, 1), U(1, 1)})); },
     "property_index runs past"},
    {"AssociationCountHuge", [](TParts& p) { p.Ipma = Full("ipma", 0, 0, Cat({U(0xFFFFFFFF, 4), U(1, 2), U(0, 1)})); },
     "announces 4294967295 entries"},
    {"OddFieldSize", [](TParts& p) { p.Iloc[12] = 0x34; }, "offset_size is 3 bytes"},
    {"ItemCountHuge", [](TParts& p) { p.Iloc[15] = 0xFF; }, "announces 255 items"},
    {"ExtentCountHuge", [](TParts& p) { p.Iloc[22] = 0xFF; }, "announces 65281 extents"},
    {"LocatedTwice", [](TParts& p) { p.Iloc[33] = 1; }, "item 1 is located twice"},
    {"ConstructionMethod3", [](TParts& p) { p.Iloc[19] = 3; }, "construction method 3"},
    {"ExtentPastIdat", [](TParts& p) { p.Iloc[31] = 19; }, "of 19 bytes where 18 are left"},
    {"ExtentStartsPastIdat", [](TParts& p) { p.Iloc[27] = 200; }, "starting past the end"},
    {"BaseOffsetOverflows",
     [](TParts& p) {
         // 0x8880 gives offsets, lengths and base offsets 8 bytes each. The base is the largest
         // 64-bit number, so adding the extent's offset of 2 wraps round to 1, which lies inside
         // idat. A reader that added them without checking for overflow would accept this extent.
         p.Iloc = Full("iloc", 1, 0, Cat({U(0x8880, 2), U(1, 2), U(1, 2), U(1, 2), U(0, 2), U(~0ull, 8), U(1, 2),
                                          U(2, 8), U(1, 8)}));
     },
     "starting past the end"},
    {"NoIdat", [](TParts& p) { p.Idat = Box("free", {}); }, "which the file does not have"},
    {"OtherFile", [](TParts& p) { p.Iloc[21] = 1; }, "lies in another file"},
    {"NotLocated", [](TParts& p) { p.Iloc = Full("iloc", 1, 0, Cat({U(0x4400, 2), U(0, 2)})); }, "has no location"},
    {"DescriptorVersion1", [](TParts& p) { p.Idat[8] = 1; }, "descriptor of another version"},
    {"DescriptorTooShort", [](TParts& p) { p.Idat[9] = 1; }, "descriptor of 8 bytes"},
    {"NoPixels", [](TParts& p) { p.Idat[12] = 0, p.Idat[13] = 0; }, "output of no pixels"},
};

// The names become part of the test names, so each has to be unique and made of characters that
// GoogleTest accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Boxes, HeifBoxesMalformed, testing::ValuesIn(kMalformed),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(HeifBoxes, RefusesBytesThatAreNoHeif)
{
    // No bytes at all, where data() may be null; the start of a JPEG; and a valid ftyp with no
    // meta box after it.
    for (const TBytes& bytes : {TBytes{}, Text("\xFF\xD8\xFF\xE0"), TParts().Ftyp}) {
        EXPECT_THROW(ReadHeifBoxes(bytes.data(), bytes.size()), EInvalidHeifData);
    }
}

// A layout as a grid save makes one: a grid in idat over tiles in mdat,
// metadata items, references of several types.
THeifLayout GridLayout(std::uint32_t firstId, std::size_t properties)
{
    // The ids run on from firstId: the grid, its two tiles, then the XMP item.
    THeifLayout layout;
    layout.MajorBrand = "heic";
    layout.CompatibleBrands = {"mif1", "heic"};
    layout.Primary = firstId;
    // The tile list stays empty because the descriptor holds no item ids; the tiles are named by
    // the 'dimg' reference below.
    THeifGrid grid{2, 1, 64, 100, {}};
    layout.Items.push_back({{firstId, "grid", "", "", "", "", 0, false}, HeifGridDescriptor(grid), true});
    // Tile 1 is 100 bytes of value 1 and tile 2 is 200 bytes of value 2, so swapped or shifted
    // extents would show when the data is compared.
    for (std::uint32_t i = 1; i <= 2; ++i)
        layout.Items.push_back({{firstId + i, "hvc1", "", "", "", "", 0, true}, TBytes(100 * i, std::uint8_t(i)), false});
    layout.Items.push_back({{firstId + 3, "mime", "XMP", "application/rdf+xml", "", "", 0, false}, Text("<x/>"), false});
    layout.References = {{"dimg", firstId, {firstId + 1, firstId + 2}}, {"cdsc", firstId + 3, {firstId}}};
    // Each property gets its own height, so that the property with number n has height n - 1 and a
    // wrong index can be recognised.
    for (std::size_t i = 0; i < properties; ++i)
        layout.Properties.push_back(HeifIspeBox(64, std::uint32_t(i)));
    // The grid is given the last property, whose number equals the count because numbering starts
    // at 1. With 300 properties that number no longer fits the 7 bits of a narrow association.
    layout.Associations = {{firstId, {{std::uint16_t(properties), false}}},
                           {firstId + 1, {{1, true}}},
                           {firstId + 2, {{1, true}}}};
    return layout;
}

// Writes each layout, reads it back and compares the two. Ids from 70000 on do not fit 16 bits, so
// the id fields have to widen with them.
TEST(HeifBoxes, LayoutsComeBackAsWritten)
{
    // Narrow fields; item ids beyond 16 bits; property numbers beyond 7 bits.
    for (const auto& [firstId, properties] : {std::pair(1u, 2u), std::pair(70000u, 2u), std::pair(1u, 300u)}) {
        SCOPED_TRACE(std::to_string(firstId) + " " + std::to_string(properties));
        const THeifLayout layout = GridLayout(firstId, properties);
        const TBytes bytes = WriteHeifBoxes(layout);
        const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
        EXPECT_EQ(file.Primary, firstId);
        // The loop below indexes both lists by the same number, so it must not run when their
        // lengths differ.
        ASSERT_EQ(file.Items.size(), layout.Items.size());
        for (std::size_t i = 0; i < layout.Items.size(); ++i) {
            const THeifNewItem& written = layout.Items[i];
            EXPECT_EQ(file.Items[i].Id, written.Info.Id);
            EXPECT_EQ(file.Items[i].Type, written.Info.Type);
            EXPECT_EQ(file.Items[i].Name, written.Info.Name);
            EXPECT_EQ(file.Items[i].ContentType, written.Info.ContentType);
            EXPECT_EQ(file.Items[i].Hidden, written.Info.Hidden);
            // This covers both places for data, as the grid's bytes are in idat and the other
            // items' in mdat.
            EXPECT_EQ(HeifItemData(file, bytes.data(), bytes.size(), written.Info.Id), written.Data);
        }
        // The same reference followed both ways: from the XMP item to the picture it describes,
        // then from the picture back to the XMP item.
        EXPECT_EQ(file.ReferencedBy(firstId + 3, "cdsc"), std::vector<std::uint32_t>{firstId});
        EXPECT_EQ(file.Referring(firstId, "cdsc"), std::vector<std::uint32_t>{firstId + 3});
        const THeifGrid grid = ReadHeifGrid(file, bytes.data(), bytes.size(), firstId);
        EXPECT_EQ(grid.OutputHeight, 100u);
        EXPECT_EQ(grid.Tiles, (std::vector<std::uint32_t>{firstId + 1, firstId + 2}));
        ASSERT_NE(file.PropertyOf(firstId, "ispe"), nullptr);
        // The grid's property is the last one, so the height is 1 for 2 properties and 299 for
        // 300.
        EXPECT_EQ(HeifImageSize(*file.PropertyOf(firstId, "ispe")), std::make_pair(64u, std::uint32_t(properties - 1)));
        // Entry 1 belongs to the first tile, whose association was written as essential; the
        // grid's in entry 0 was not.
        EXPECT_EQ(file.Associations[1].Associations.front().Essential, true);
    }
}

TEST(HeifBoxes, WritingRefusesALayoutThatContradictsItself)
{
    // The layout has item ids 1 to 4 and 2 properties, so 99 and index 3 name nothing. Giving the
    // first tile id 1 also leaves the reference to item 2 without a target, so the duplicate id
    // has to be reported before the reference is.
    const std::vector<std::pair<const char*, std::function<void(THeifLayout&)>>> cases = {
        {"used twice", [](THeifLayout& l) { l.Items[1].Info.Id = 1; }},
        {"primary item", [](THeifLayout& l) { l.Primary = 99; }},
        {"to no item", [](THeifLayout& l) { l.References[0].To.push_back(99); }},
        {"property that is not there", [](THeifLayout& l) { l.Associations[0].Associations[0].Index = 3; }},
        {"four characters", [](THeifLayout& l) { l.Items[0].Info.Type = "gri"; }},
    };
    for (const auto& [message, spoil] : cases) {
        THeifLayout layout = GridLayout(1, 2);
        spoil(layout);
        try {
            WriteHeifBoxes(layout);
            // Unlike FAIL, this records the failure and goes on to the remaining cases.
            ADD_FAILURE() << message;
        } catch (const EInvalidHeifData& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(message));
        }
    }
}

// ASSERT macros return without a value, so this helper has to return void.
void Check(const heif_error& error) { ASSERT_EQ(error.code, heif_error_Ok) << error.message; }

// The write callback for libheif. The last argument is the pointer handed to heif_context_write,
// here the byte vector, and appending lets the output arrive in more than one call.
heif_error Append(heif_context*, const void* data, size_t size, void* out)
{
    auto* bytes = static_cast<TBytes*>(out);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

TEST(HeifBoxes, ReadsWhatLibheifWrites)
{
    heif_image* image = nullptr;
    Check(heif_image_create(96, 64, heif_colorspace_YCbCr, heif_chroma_420, &image));
    for (const heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
        // With 4:2:0 chroma the Cb and Cr planes have half the width and half the height of Y.
        const int w = channel == heif_channel_Y ? 96 : 48, h = channel == heif_channel_Y ? 64 : 32;
        Check(heif_image_add_plane(image, channel, w, h, 8));
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, channel, &stride);
        // Rows are stepped by stride, which may be larger than the width. The largest value is 95
        // * 2 + 63 = 253, so the gradient fits a byte without wrapping.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane[y * stride + x] = std::uint8_t(x * 2 + y);
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    heif_image_handle* handle = nullptr;
    Check(heif_context_encode_image(context, image, encoder, nullptr, &handle));
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    Check(heif_context_add_XMP_metadata(context, handle, xmp.data(), int(xmp.size())));
    TBytes bytes;
    heif_writer writer{1, &Append};
    Check(heif_context_write(context, &writer, &bytes));
    heif_item_id primary = 0;
    // The id is asked of libheif, so that the check below does not rest on how it numbers its
    // items.
    Check(heif_context_get_primary_image_ID(context, &primary));
    // The bytes and the primary id have been copied out by now, so nothing below needs the libheif
    // objects.
    heif_image_handle_release(handle);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);

    const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
    EXPECT_EQ(file.Primary, primary);
    ASSERT_NE(file.Item(primary), nullptr);
    EXPECT_EQ(file.Item(primary)->Type, "hvc1");
    ASSERT_NE(file.PropertyOf(primary, "ispe"), nullptr);
    EXPECT_EQ(HeifImageSize(*file.PropertyOf(primary, "ispe")), std::make_pair(96u, 64u));
    ASSERT_NE(file.PropertyOf(primary, "hvcC"), nullptr);
    // Matches the picture encoded above: 1 is HEVC's number for 4:2:0 chroma, and both depths are
    // 8 bits.
    EXPECT_EQ(HevcFormatOf(*file.PropertyOf(primary, "hvcC")), (THevcFormat{1, 8, 8}));
    const std::vector<std::uint32_t> described = file.Referring(primary, "cdsc");
    // Guards the uses of described[0] below.
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(file.Item(described[0])->ContentType, "application/rdf+xml");
    EXPECT_EQ(HeifItemData(file, bytes.data(), bytes.size(), described[0]), Text(xmp));
    // The coded picture begins with a NAL unit's four-byte length.
    const TBytes coded = HeifItemData(file, bytes.data(), bytes.size(), primary);
    ASSERT_GT(coded.size(), 4u);
    // The length does not count its own four bytes, hence the 4. It may be less than the whole,
    // since further units can follow the first.
    EXPECT_LE((std::uint32_t(coded[0]) << 24 | coded[1] << 16 | coded[2] << 8 | coded[3]) + 4u, coded.size());
}

} // namespace
} // namespace qm::test
