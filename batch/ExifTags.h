#pragma once
// Exif and TIFF tags by the names photographers know them by (Exif 2.32,
// TIFF 6.0), and their values as caption text.

#include "metadata/TiffTags.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct TExifTagName {
    std::string_view Name;
    TExifSectionKind Section;
    std::uint16_t ID;
};

// The tag of that name, letter case ignored; nothing for a name the table
// does not hold.
std::optional<TExifTagName> FindExifTagName(std::string_view name);

// A value as a caption shows it: text without its trailing blanks and zero
// bytes, numbers in decimal, a fraction as "1/250" when its numerator is 1
// and else as a decimal number, several values separated by blanks. Empty
// when the tag holds nothing that reads as text.
std::string ExifValueText(const TExifTag& tag, TEndianness endianness);

} // namespace qm
