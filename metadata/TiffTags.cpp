#include "metadata/TiffTags.h"

#include <algorithm>

namespace qm {

const TExifTag* TExifSection::Find(std::uint16_t id) const
{
    const auto it = std::lower_bound(FTags.begin(), FTags.end(), id,
                                     [](const TExifTag& tag, std::uint16_t key) { return tag.ID < key; });
    return it != FTags.end() && it->ID == id ? &*it : nullptr;
}

void TExifSection::Set(TExifTag tag)
{
    const auto it = std::lower_bound(FTags.begin(), FTags.end(), tag.ID,
                                     [](const TExifTag& t, std::uint16_t key) { return t.ID < key; });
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
    return !Thumbnail && std::all_of(Sections.begin(), Sections.end(), [](const TExifSection& s) { return s.Empty(); });
}

void TTiffContent::Clear()
{
    for (auto& section : Sections)
        section.Clear();
    Thumbnail.reset();
}

TExifTag MakeUnsignedTag(std::uint16_t id, std::uint32_t value, TEndianness endianness)
{
    TExifTag tag;
    tag.ID = id;
    tag.ElementCount = 1;
    const bool big = endianness == TEndianness::BigEndian;
    if (value <= 0xFFFF) {
        tag.DataType = tdWord;
        const auto v = static_cast<std::uint16_t>(value);
        tag.Data = big ? std::vector<std::uint8_t>{std::uint8_t(v >> 8), std::uint8_t(v)}
                       : std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)};
    } else {
        tag.DataType = tdLongWord;
        tag.Data = big ? std::vector<std::uint8_t>{std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                                                   std::uint8_t(value >> 8), std::uint8_t(value)}
                       : std::vector<std::uint8_t>{std::uint8_t(value), std::uint8_t(value >> 8),
                                                   std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
    }
    return tag;
}

std::optional<std::uint32_t> UnsignedTagValue(const TExifTag& tag, TEndianness endianness)
{
    const bool big = endianness == TEndianness::BigEndian;
    const auto& d = tag.Data;
    if (tag.ElementCount == 0)
        return std::nullopt;
    if (tag.DataType == tdWord && d.size() >= 2)
        return big ? std::uint32_t(d[0] << 8 | d[1]) : std::uint32_t(d[1] << 8 | d[0]);
    if (tag.DataType == tdLongWord && d.size() >= 4)
        return big ? (std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3])
                   : (std::uint32_t{d[3]} << 24 | std::uint32_t{d[2]} << 16 | std::uint32_t{d[1]} << 8 | d[0]);
    return std::nullopt;
}

} // namespace qm
