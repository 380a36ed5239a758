#pragma once
// The least of the Exif tag model: tags as TIFF 6.0 lays out a directory
// entry, grouped into the six sections of an Exif structure. A tag keeps its
// value as the raw bytes of the file, in the structure's byte order, so that
// what was read can be written back without interpreting it.

#include "platform/Endian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

enum class TExifSectionKind { esGeneral, esDetails, esInterop, esGPS, esThumbnail, esMakerNote };
inline constexpr std::size_t ExifSectionCount = 6;

// TIFF 6.0 field types (section 2) and their sizes in bytes.
enum TTiffDataType : std::uint16_t {
    tdByte = 1, tdAscii = 2, tdWord = 3, tdLongWord = 4, tdLongWordFraction = 5,
    tdSignedByte = 6, tdUndefined = 7, tdSignedWord = 8, tdSignedLongWord = 9,
    tdSignedLongWordFraction = 10, tdSingle = 11, tdDouble = 12, tdSubDirectory = 13
};

// 0 for a type this model does not know; such entries are skipped, as TIFF
// 6.0 asks of readers.
constexpr std::size_t TiffDataTypeSize(std::uint16_t type)
{
    switch (type) {
    case tdByte: case tdAscii: case tdSignedByte: case tdUndefined: return 1;
    case tdWord: case tdSignedWord: return 2;
    case tdLongWord: case tdSignedLongWord: case tdSingle: case tdSubDirectory: return 4;
    case tdLongWordFraction: case tdSignedLongWordFraction: case tdDouble: return 8;
    default: return 0;
    }
}

// Tag numbers the model itself acts on.
namespace ttag {
inline constexpr std::uint16_t StripOffsets = 0x0111;
inline constexpr std::uint16_t FreeOffsets = 0x0120;
inline constexpr std::uint16_t TileOffsets = 0x0144;
inline constexpr std::uint16_t SubIFDs = 0x014A;
inline constexpr std::uint16_t ThumbnailOffset = 0x0201; // JPEGInterchangeFormat
inline constexpr std::uint16_t ThumbnailSize = 0x0202;   // JPEGInterchangeFormatLength
inline constexpr std::uint16_t XMP = 0x02BC;             // 700
inline constexpr std::uint16_t IPTC = 0x83BB;            // 33723, IPTC-NAA
inline constexpr std::uint16_t ExifSubIFD = 0x8769;
inline constexpr std::uint16_t GPSSubIFD = 0x8825;
inline constexpr std::uint16_t MakerNote = 0x927C;
inline constexpr std::uint16_t ExifImageWidth = 0xA002;
inline constexpr std::uint16_t ExifImageHeight = 0xA003;
inline constexpr std::uint16_t InteropSubIFD = 0xA005;
} // namespace ttag

// Offsets that are not stored in the sections: the writer makes them anew.
constexpr bool IsTiffStructureTag(std::uint16_t id)
{
    return id == ttag::ExifSubIFD || id == ttag::GPSSubIFD || id == ttag::InteropSubIFD;
}

// Tags whose values are offsets to bytes that no section holds (picture
// strips and tiles, free space, further directories). Moving the directory
// would leave them pointing nowhere.
constexpr bool IsForeignOffsetTag(std::uint16_t id)
{
    return id == ttag::StripOffsets || id == ttag::FreeOffsets || id == ttag::TileOffsets || id == ttag::SubIFDs ||
           id == ttag::ThumbnailOffset;
}

struct TExifTag {
    std::uint16_t ID = 0;
    std::uint16_t DataType = tdUndefined;
    std::uint32_t ElementCount = 0;
    std::vector<std::uint8_t> Data; // ElementCount x TiffDataTypeSize(DataType) bytes
};

// The tags of one directory, in ascending ID order (the order TIFF 6.0
// requires of a directory).
class TExifSection {
public:
    bool Empty() const { return FTags.empty(); }
    std::size_t Count() const { return FTags.size(); }
    const std::vector<TExifTag>& Tags() const { return FTags; }

    const TExifTag* Find(std::uint16_t id) const;
    bool Contains(std::uint16_t id) const { return Find(id) != nullptr; }
    // Replaces a tag with the same ID or inserts it in order.
    void Set(TExifTag tag);
    bool Remove(std::uint16_t id);
    void Clear() { FTags.clear(); }

private:
    std::vector<TExifTag> FTags;
};

using TExifSections = std::array<TExifSection, ExifSectionCount>;

// What the model reads from and writes to a TIFF structure.
struct TTiffContent {
    TEndianness Endianness = TEndianness::SmallEndian;
    TExifSections Sections;
    std::optional<std::vector<std::uint8_t>> Thumbnail; // JPEG bytes of the Exif thumbnail
    // Where the maker note's value lay in the structure it was read from,
    // counted from that structure's header: many cameras' maker notes hold
    // offsets counted from there, which stay true only at this place.
    std::optional<std::uint32_t> MakerNoteOffset;

    TExifSection& Section(TExifSectionKind kind) { return Sections[static_cast<std::size_t>(kind)]; }
    const TExifSection& Section(TExifSectionKind kind) const { return Sections[static_cast<std::size_t>(kind)]; }
    bool Empty() const;
    void Clear();
};

// An unsigned integer tag value (Word or LongWord) in the given byte order.
TExifTag MakeUnsignedTag(std::uint16_t id, std::uint32_t value, TEndianness endianness);
// The content with every tag's value in the given byte order, element by
// element as its type says; values of single bytes (a maker note among
// them) stay as they are.
TTiffContent InByteOrder(const TTiffContent& content, TEndianness endianness);
// The first element of a Word or LongWord tag.
std::optional<std::uint32_t> UnsignedTagValue(const TExifTag& tag, TEndianness endianness);

} // namespace qm
