/*
 * Keeps each section's tags sorted by ID, and builds, reads and converts tag values held as raw
 * bytes. Find, Set and Remove share the same binary search, which works only while that order
 * holds. The bytes carry no byte order of their own, so the value helpers must be given the one
 * the content was stored in.
 */
#include "metadata/TiffTags.h"

#include <algorithm>

namespace qm {

const TExifTag* TExifSection::Find(std::uint16_t id) const
{
    // The search stops at the first ID not below the key, so equality must be checked: among 256,
    // 259 and 273, looking for 258 lands on 259 and gives null. The pointer returned lasts only
    // until the section changes.
    const auto it = std::lower_bound(FTags.begin(), FTags.end(), id,
                                     [](const TExifTag& tag, std::uint16_t key) { return tag.ID < key; });
    return it != FTags.end() && it->ID == id ? &*it : nullptr;
}

void TExifSection::Set(TExifTag tag)
{
    const auto it = std::lower_bound(FTags.begin(), FTags.end(), tag.ID,
                                     [](const TExifTag& t, std::uint16_t key) { return t.ID < key; });
    // One tag per ID: an existing one is replaced whole, type and count included, and a new one
    // goes in where the order stays ascending.
    if (it != FTags.end() && it->ID == tag.ID)
        *it = std::move(tag);
    else
        FTags.insert(it, std::move(tag));
}

bool TExifSection::Remove(std::uint16_t id)
{
    const auto it = std::lower_bound(FTags.begin(), FTags.end(), id,
                                     [](const TExifTag& tag, std::uint16_t key) { return tag.ID < key; });
    if (it == FTags.end() || it->ID != id)
        return false;
    FTags.erase(it);
    return true;
}

bool TTiffContent::Empty() const
{
    // A leftover MakerNoteOffset or byte order does not count as content.
    return !Thumbnail && std::all_of(Sections.begin(), Sections.end(), [](const TExifSection& s) { return s.Empty(); });
}

void TTiffContent::Clear()
{
    // Endianness keeps its old value; ReadTiffStructure sets it anew after clearing.
    for (auto& section : Sections)
        section.Clear();
    Thumbnail.reset();
    MakerNoteOffset.reset();
}

TExifTag MakeUnsignedTag(std::uint16_t id, std::uint32_t value, TEndianness endianness)
{
    TExifTag tag;
    tag.ID = id;
    tag.ElementCount = 1;
    // Takes the smallest type that fits: 65535 becomes a Word of 2 bytes, 65536 a LongWord of 4.
    if (value <= 0xFFFF) {
        tag.DataType = tdWord;
        tag.Data.resize(2);
        StoreUInt16(tag.Data.data(), static_cast<std::uint16_t>(value), endianness);
    } else {
        tag.DataType = tdLongWord;
        tag.Data.resize(4);
        StoreUInt32(tag.Data.data(), value, endianness);
    }
    return tag;
}

TTiffContent InByteOrder(const TTiffContent& content, TEndianness endianness)
{
    TTiffContent result = content;
    result.Endianness = endianness;
    if (content.Endianness == endianness)
        return result;
    for (TExifSection& section : result.Sections) {
        TExifSection turned;
        for (TExifTag tag : section.Tags()) {
            // A fraction is two numbers of four bytes each.
            const std::size_t typeSize = TiffDataTypeSize(tag.DataType);
            // Reversing all 8 bytes would swap numerator and denominator. Turned by fours, 00 00
            // 00 01 00 00 00 02 becomes 01 00 00 00 02 00 00 00, still 1/2.
            const std::size_t element =
                tag.DataType == tdLongWordFraction || tag.DataType == tdSignedLongWordFraction ? 4 : typeSize;
            // Skips single bytes, which have no order, and unknown types, whose size of 0 would
            // keep the loop from advancing.
            if (element > 1)
                for (std::size_t at = 0; at + element <= tag.Data.size(); at += element)
                    std::reverse(tag.Data.begin() + std::ptrdiff_t(at), tag.Data.begin() + std::ptrdiff_t(at + element));
            turned.Set(std::move(tag));
        }
        section = std::move(turned);
    }
    return result;
}

std::optional<std::uint32_t> UnsignedTagValue(const TExifTag& tag, TEndianness endianness)
{
    const auto& d = tag.Data;
    if (tag.ElementCount == 0)
        return std::nullopt;
    // Answers the first element even when there are several. The size is checked because
    // ElementCount alone does not prove that the bytes are there.
    if (tag.DataType == tdWord && d.size() >= 2)
        return LoadUInt16(d.data(), endianness);
    if (tag.DataType == tdLongWord && d.size() >= 4)
        return LoadUInt32(d.data(), endianness);
    return std::nullopt;
}

} // namespace qm
