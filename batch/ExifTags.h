#pragma once
// Exif and TIFF tags by the names photographers know them by (Exif 2.32,
// TIFF 6.0), and their values as caption text.

#include "metadata/TiffTags.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// How a value reads as exiftool shows it (its "print conversion").
enum class TExifPrint : std::uint8_t {
    Plain,          // as stored
    ExposureTime,   // 1/80, 0.6, 8
    FNumber,        // 5.6
    FocalLength,    // 24.0 mm
    Millimetres,    // 36 mm
    Metres,         // 12.5 m
    ApexAperture,   // the f-number of an APEX value, 5.6
    ApexShutter,    // the exposure time of an APEX value, 1/80
    SignedFraction, // +1/3, -2, 0
    Coordinate,     // 43 deg 28' 2.81"
    Choice,         // a name for each value
};

struct TExifChoice {
    std::uint32_t Value;
    std::string_view Text;
};

struct TExifTagName {
    std::string_view Name;
    TExifSectionKind Section;
    std::uint16_t ID;
    TExifPrint Print = TExifPrint::Plain;
    std::span<const TExifChoice> Choices = {};
};

// The tag of that name, letter case ignored; nothing for a name the table
// does not hold.
std::optional<TExifTagName> FindExifTagName(std::string_view name);

// A value as stored: text without its trailing blanks and zero bytes,
// numbers in decimal (a fraction divided out), several values separated by
// blanks. Empty when the tag holds nothing that reads as text.
std::string ExifValueText(const TExifTag& tag, TEndianness endianness);

// The numbers of a numeric tag, fractions divided out; a fraction over zero
// is left out.
std::vector<double> ExifNumbers(const TExifTag& tag, TEndianness endianness);

// A value as exiftool shows it by default: exposure times as fractions of a
// second, f-numbers, focal lengths in millimetres, coordinates in degrees,
// minutes and seconds, a name for each enumerated value ("Unknown (N)" for
// a value without one); other tags as stored.
std::string ExifReadableText(const TExifTagName& name, const TExifTag& tag, TEndianness endianness);

// Number formats shared with the fields that photographers write.
// exiftool's exposure time: "1/80" below a quarter second, else one decimal
// without a trailing ".0".
std::string ExposureTimeText(double seconds);
// One decimal, without a trailing ".0": 5.6, 24, 2.
std::string ShortDecimal(double value);

} // namespace qm
