#pragma once
// The boxes of a HEIF file (ISO/IEC 14496-12 and 23008-12) as far as a
// picture's items go: which items there are, how they refer to each other,
// which properties each has and where each item's bytes lie. Read from
// outside bytes, so every size, offset, count and index is checked before
// it is used; and written back, with the items' bytes laid out anew.
//
//   box:      size(32) type(32) [largesize(64) when size = 1] payload
//             (size 0: the box runs to the end of the file)
//   full box: box whose payload begins with version(8) flags(24)
//
//   ftyp  major_brand(32) minor_version(32) compatible_brand(32)...
//   meta  full box holding:
//     hdlr  pre_defined(32) handler_type(32) reserved(3x32) name(string)
//     pitm  item_ID(16 | 32 from version 1)
//     iinf  entry_count(16 | 32 from version 1), then that many infe boxes
//       infe (version 2 | 3) item_ID(16 | 32) protection_index(16)
//            item_type(32) item_name(string)
//            [content_type(string) [content_encoding(string)] for 'mime']
//            [item_uri_type(string) for 'uri ']; flags bit 0: hidden
//     iref  (version 0 | 1) boxes of one reference type each:
//            from_item_ID(16 | 32) reference_count(16) to_item_ID(16 | 32)...
//     iprp
//       ipco  property boxes, numbered from 1 in their order
//       ipma  entry_count(32), each: item_ID(16 | 32 from version 1)
//             association_count(8), each: essential(1) index(7 | 15 when
//             flags bit 0)
//     iloc  (version 0 | 1 | 2) offset_size(4) length_size(4)
//           base_offset_size(4) index_size(4) (reserved in version 0)
//           item_count(16 | 32 in version 2), each:
//             item_ID(16 | 32 in version 2)
//             [reserved(12) construction_method(4) from version 1]
//             data_reference_index(16) base_offset(base_offset_size)
//             extent_count(16), each: [extent_index(index_size)]
//             extent_offset(offset_size) extent_length(length_size)
//     idat  bytes of items with construction method 1
//   mdat  bytes of items with construction method 0 (offsets from the
//         file's start)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

using THeifBytes = std::vector<std::uint8_t>;

struct THeifItem {
    std::uint32_t Id = 0;
    std::string Type; // four characters: 'hvc1', 'grid', 'Exif', 'mime'...
    std::string Name;
    std::string ContentType; // of a 'mime' item
    std::string ContentEncoding;
    std::string UriType; // of a 'uri ' item
    std::uint16_t ProtectionIndex = 0;
    bool Hidden = false;
};

struct THeifExtent {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0; // 0: to the end of the file or of idat
};

struct THeifLocation {
    std::uint32_t ItemId = 0;
    // 0: in the file (mdat), 1: in idat, 2: in another item.
    std::uint8_t ConstructionMethod = 0;
    std::uint16_t DataReferenceIndex = 0;
    std::uint64_t BaseOffset = 0;
    std::vector<THeifExtent> Extents;
};

struct THeifReference {
    std::string Type; // 'dimg', 'cdsc', 'thmb', 'auxl'...
    std::uint32_t From = 0;
    std::vector<std::uint32_t> To;
};

struct THeifAssociation {
    std::uint16_t Index = 0; // into the properties, from 1
    bool Essential = false;
};

struct THeifItemProperties {
    std::uint32_t ItemId = 0;
    std::vector<THeifAssociation> Associations;
};

// A property box as it stands, header and all, so that it can be copied.
struct THeifProperty {
    std::string Type;
    THeifBytes Box;
    // The payload: behind the header, and behind version and flags for the
    // full boxes this reader knows (ispe, irot's is none, pixi, auxC...).
    THeifBytes Payload() const;
};

// Where a run of the file lies.
struct THeifSpan {
    std::size_t Offset = 0;
    std::size_t Size = 0;
};

struct THeifFile {
    std::string MajorBrand;
    std::uint32_t MinorVersion = 0;
    std::vector<std::string> CompatibleBrands;
    std::string Handler;
    std::uint32_t Primary = 0;
    std::vector<THeifItem> Items;
    std::vector<THeifLocation> Locations;
    std::vector<THeifReference> References;
    std::vector<THeifProperty> Properties;
    std::vector<THeifItemProperties> Associations;
    std::optional<THeifSpan> Idat;

    const THeifItem* Item(std::uint32_t id) const;
    // The items this one refers to with references of this type, in order.
    std::vector<std::uint32_t> ReferencedBy(std::uint32_t from, const std::string& type) const;
    // The items that refer to this one with references of this type.
    std::vector<std::uint32_t> Referring(std::uint32_t to, const std::string& type) const;
    // The item's first property of this type; null when it has none.
    const THeifProperty* PropertyOf(std::uint32_t id, const std::string& type) const;
};

// The boxes of a HEIF file. EInvalidHeifData saying which box and what in
// it is wrong, for bytes that are no HEIF file or whose boxes contradict
// their sizes, each other or the file's length.
THeifFile ReadHeifBoxes(const std::uint8_t* data, std::size_t size);

// An item's bytes, its extents joined. EInvalidHeifData when it has no
// location, lies in another file or item, or its extents leave the file or
// the idat box or add up to more than the file.
THeifBytes HeifItemData(const THeifFile& file, const std::uint8_t* data, std::size_t size, std::uint32_t id);

// The layout of a grid item (ISO/IEC 23008-12, 6.6.2.3): its descriptor
// and its tiles in raster order.
struct THeifGrid {
    std::uint32_t Rows = 0, Columns = 0;
    std::uint32_t OutputWidth = 0, OutputHeight = 0;
    std::vector<std::uint32_t> Tiles;
};

// The grid item's layout. EInvalidHeifData for a descriptor of another
// version or size, or a tile list ('dimg') that does not match it.
THeifGrid ReadHeifGrid(const THeifFile& file, const std::uint8_t* data, std::size_t size, std::uint32_t id);

// A grid descriptor's bytes: 16-bit fields when the output fits them.
THeifBytes HeifGridDescriptor(const THeifGrid& grid);

// The image size of an 'ispe' property; nothing for another box or one
// too short.
std::optional<std::pair<std::uint32_t, std::uint32_t>> HeifImageSize(const THeifProperty& ispe);
// An 'ispe' box of this size.
THeifBytes HeifIspeBox(std::uint32_t width, std::uint32_t height);
// The anticlockwise quarter turns of an 'irot' property.
int HeifQuarterTurns(const THeifProperty& irot);

// What an HEVC decoder configuration ('hvcC', ISO/IEC 14496-15, 8.3.3.1)
// says of the coded pictures.
struct THevcFormat {
    int ChromaFormat = 0; // 0: monochrome, 1: 4:2:0, 2: 4:2:2, 3: 4:4:4
    int LumaBitDepth = 0;
    int ChromaBitDepth = 0;
    bool operator==(const THevcFormat&) const = default;
};
// Nothing for a box too short to say it.
std::optional<THevcFormat> HevcFormatOf(const THeifProperty& hvcC);

// A new file's items: each with its bytes, in the mdat box or, for small
// ones such as a grid's descriptor, in idat.
struct THeifNewItem {
    THeifItem Info;
    THeifBytes Data;
    bool InIdat = false;
};

struct THeifLayout {
    std::string MajorBrand;
    std::uint32_t MinorVersion = 0;
    std::vector<std::string> CompatibleBrands;
    std::uint32_t Primary = 0;
    std::vector<THeifNewItem> Items;
    std::vector<THeifReference> References;
    std::vector<THeifBytes> Properties; // whole boxes, numbered from 1
    std::vector<THeifItemProperties> Associations;
};

// The file: ftyp, meta (hdlr 'pict', pitm, iinf, iref, iprp, idat, iloc)
// and one mdat with the items' bytes in their order. Fields widen to 32 or
// 64 bits only where a value needs it. EInvalidHeifData for a layout that
// contradicts itself (an id used twice, a reference or association to
// nothing).
THeifBytes WriteHeifBoxes(const THeifLayout& layout);

} // namespace qm
