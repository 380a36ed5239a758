/*
 * Turns the raw bytes of Exif and TIFF tags into caption text, either as stored or in the readable
 * form that exiftool gives. A caller looks a name up with FindExifTagName, fetches the tag by the
 * section and ID it gets, and hands both to ExifReadableText. That decodes the bytes with
 * ExifNumbers, formats the numbers as the entry's conversion asks, and falls back on ExifValueText
 * when there is no conversion or no number. The tables are constant and nothing is kept between
 * calls, but the byte order passed in has to be the tag's own.
 */
#include "batch/ExifTags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qm {
namespace {

using enum TExifSectionKind;
using enum TExifPrint;

// exiftool's names for enumerated values (Exif 2.32's meanings).
constexpr TExifChoice kOrientation[] = {
    {1, "Horizontal (normal)"}, {2, "Mirror horizontal"}, {3, "Rotate 180"}, {4, "Mirror vertical"},
    {5, "Mirror horizontal and rotate 270 CW"}, {6, "Rotate 90 CW"}, {7, "Mirror horizontal and rotate 90 CW"},
    {8, "Rotate 270 CW"}};
constexpr TExifChoice kResolutionUnit[] = {{1, "None"}, {2, "inches"}, {3, "cm"}};
constexpr TExifChoice kExposureProgram[] = {
    {0, "Not Defined"}, {1, "Manual"}, {2, "Program AE"}, {3, "Aperture-priority AE"},
    {4, "Shutter speed priority AE"}, {5, "Creative (Slow speed)"}, {6, "Action (High speed)"}, {7, "Portrait"},
    {8, "Landscape"}, {9, "Bulb"}};
constexpr TExifChoice kMeteringMode[] = {{0, "Unknown"}, {1, "Average"}, {2, "Center-weighted average"},
                                         {3, "Spot"}, {4, "Multi-spot"}, {5, "Multi-segment"},
                                         {6, "Partial"}, {255, "Other"}};
constexpr TExifChoice kLightSource[] = {
    {0, "Unknown"}, {1, "Daylight"}, {2, "Fluorescent"}, {3, "Tungsten (Incandescent)"}, {4, "Flash"},
    {9, "Fine Weather"}, {10, "Cloudy"}, {11, "Shade"}, {12, "Daylight Fluorescent"},
    {13, "Day White Fluorescent"}, {14, "Cool White Fluorescent"}, {15, "White Fluorescent"},
    {16, "Warm White Fluorescent"}, {17, "Standard Light A"}, {18, "Standard Light B"}, {19, "Standard Light C"},
    {20, "D55"}, {21, "D65"}, {22, "D75"}, {23, "D50"}, {24, "ISO Studio Tungsten"}, {255, "Other"}};
// Looked up as a whole number, although the value is made of bits: 0x19 (25) gives "Auto, Fired",
// and a combination without an entry, such as 0x02, reads "Unknown (2)".
constexpr TExifChoice kFlash[] = {
    {0x00, "No Flash"}, {0x01, "Fired"}, {0x05, "Fired, Return not detected"}, {0x07, "Fired, Return detected"},
    {0x08, "On, Did not fire"}, {0x09, "On, Fired"}, {0x0d, "On, Return not detected"},
    {0x0f, "On, Return detected"}, {0x10, "Off, Did not fire"}, {0x14, "Off, Did not fire, Return not detected"},
    {0x18, "Auto, Did not fire"}, {0x19, "Auto, Fired"}, {0x1d, "Auto, Fired, Return not detected"},
    {0x1f, "Auto, Fired, Return detected"}, {0x20, "No flash function"}, {0x30, "Off, No flash function"},
    {0x41, "Fired, Red-eye reduction"}, {0x45, "Fired, Red-eye reduction, Return not detected"},
    {0x47, "Fired, Red-eye reduction, Return detected"}, {0x49, "On, Red-eye reduction"},
    {0x4d, "On, Red-eye reduction, Return not detected"}, {0x4f, "On, Red-eye reduction, Return detected"},
    {0x50, "Off, Red-eye reduction"}, {0x58, "Auto, Did not fire, Red-eye reduction"},
    {0x59, "Auto, Fired, Red-eye reduction"}, {0x5d, "Auto, Fired, Red-eye reduction, Return not detected"},
    {0x5f, "Auto, Fired, Red-eye reduction, Return detected"}};
constexpr TExifChoice kColorSpace[] = {
    {1, "sRGB"}, {2, "Adobe RGB"}, {0xffff, "Uncalibrated"}, {0xfffe, "ICC Profile"}, {0xfffd, "Wide Gamut RGB"}};
constexpr TExifChoice kExposureMode[] = {{0, "Auto"}, {1, "Manual"}, {2, "Auto bracket"}};
constexpr TExifChoice kWhiteBalance[] = {{0, "Auto"}, {1, "Manual"}};
constexpr TExifChoice kSceneCaptureType[] = {
    {0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night"}, {4, "Other"}};
constexpr TExifChoice kNormalLowHigh[] = {{0, "Normal"}, {1, "Low"}, {2, "High"}};
constexpr TExifChoice kSharpness[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
constexpr TExifChoice kAltitudeRef[] = {{0, "Above Sea Level"}, {1, "Below Sea Level"}};

// The tags a caption is likely to show; the numbers are those of Exif 2.32
// and TIFF 6.0, the names theirs and exiftool's where it differs.
constexpr std::array kTagNames = {
    TExifTagName{"ImageDescription", esGeneral, 0x010E},
    TExifTagName{"Make", esGeneral, 0x010F},
    TExifTagName{"Model", esGeneral, 0x0110},
    TExifTagName{"Orientation", esGeneral, 0x0112, Choice, kOrientation},
    TExifTagName{"XResolution", esGeneral, 0x011A},
    TExifTagName{"YResolution", esGeneral, 0x011B},
    TExifTagName{"ResolutionUnit", esGeneral, 0x0128, Choice, kResolutionUnit},
    TExifTagName{"Software", esGeneral, 0x0131},
    TExifTagName{"DateTime", esGeneral, 0x0132},
    TExifTagName{"ModifyDate", esGeneral, 0x0132},
    TExifTagName{"Artist", esGeneral, 0x013B},
    TExifTagName{"Copyright", esGeneral, 0x8298},
    TExifTagName{"ExposureTime", esDetails, 0x829A, ExposureTime},
    TExifTagName{"FNumber", esDetails, 0x829D, FNumber},
    TExifTagName{"ExposureProgram", esDetails, 0x8822, Choice, kExposureProgram},
    TExifTagName{"ISOSpeedRatings", esDetails, 0x8827},
    TExifTagName{"ISO", esDetails, 0x8827},
    TExifTagName{"PhotographicSensitivity", esDetails, 0x8827},
    TExifTagName{"ExifVersion", esDetails, 0x9000},
    TExifTagName{"DateTimeOriginal", esDetails, 0x9003},
    TExifTagName{"DateTimeDigitized", esDetails, 0x9004},
    TExifTagName{"CreateDate", esDetails, 0x9004},
    TExifTagName{"OffsetTime", esDetails, 0x9010},
    TExifTagName{"OffsetTimeOriginal", esDetails, 0x9011},
    TExifTagName{"ShutterSpeedValue", esDetails, 0x9201, ApexShutter},
    TExifTagName{"ApertureValue", esDetails, 0x9202, ApexAperture},
    TExifTagName{"BrightnessValue", esDetails, 0x9203},
    TExifTagName{"ExposureBiasValue", esDetails, 0x9204, SignedFraction},
    TExifTagName{"ExposureCompensation", esDetails, 0x9204, SignedFraction},
    TExifTagName{"MaxApertureValue", esDetails, 0x9205, ApexAperture},
    TExifTagName{"SubjectDistance", esDetails, 0x9206, Metres},
    TExifTagName{"MeteringMode", esDetails, 0x9207, Choice, kMeteringMode},
    TExifTagName{"LightSource", esDetails, 0x9208, Choice, kLightSource},
    TExifTagName{"Flash", esDetails, 0x9209, Choice, kFlash},
    TExifTagName{"FocalLength", esDetails, 0x920A, FocalLength},
    TExifTagName{"UserComment", esDetails, 0x9286},
    TExifTagName{"SubSecTimeOriginal", esDetails, 0x9291},
    TExifTagName{"ColorSpace", esDetails, 0xA001, Choice, kColorSpace},
    TExifTagName{"PixelXDimension", esDetails, 0xA002},
    TExifTagName{"ExifImageWidth", esDetails, 0xA002},
    TExifTagName{"PixelYDimension", esDetails, 0xA003},
    TExifTagName{"ExifImageHeight", esDetails, 0xA003},
    TExifTagName{"ExposureMode", esDetails, 0xA402, Choice, kExposureMode},
    TExifTagName{"WhiteBalance", esDetails, 0xA403, Choice, kWhiteBalance},
    TExifTagName{"DigitalZoomRatio", esDetails, 0xA404},
    TExifTagName{"FocalLengthIn35mmFilm", esDetails, 0xA405, Millimetres},
    TExifTagName{"FocalLengthIn35mmFormat", esDetails, 0xA405, Millimetres},
    TExifTagName{"SceneCaptureType", esDetails, 0xA406, Choice, kSceneCaptureType},
    TExifTagName{"Contrast", esDetails, 0xA408, Choice, kNormalLowHigh},
    TExifTagName{"Saturation", esDetails, 0xA409, Choice, kNormalLowHigh},
    TExifTagName{"Sharpness", esDetails, 0xA40A, Choice, kSharpness},
    TExifTagName{"ImageUniqueID", esDetails, 0xA420},
    TExifTagName{"CameraOwnerName", esDetails, 0xA430},
    TExifTagName{"OwnerName", esDetails, 0xA430},
    TExifTagName{"BodySerialNumber", esDetails, 0xA431},
    TExifTagName{"SerialNumber", esDetails, 0xA431},
    TExifTagName{"LensSpecification", esDetails, 0xA432},
    TExifTagName{"LensMake", esDetails, 0xA433},
    TExifTagName{"LensModel", esDetails, 0xA434},
    TExifTagName{"LensSerialNumber", esDetails, 0xA435},
    TExifTagName{"GPSLatitudeRef", esGPS, 0x0001},
    TExifTagName{"GPSLatitude", esGPS, 0x0002, Coordinate},
    TExifTagName{"GPSLongitudeRef", esGPS, 0x0003},
    TExifTagName{"GPSLongitude", esGPS, 0x0004, Coordinate},
    TExifTagName{"GPSAltitudeRef", esGPS, 0x0005, Choice, kAltitudeRef},
    TExifTagName{"GPSAltitude", esGPS, 0x0006, Metres},
    TExifTagName{"GPSTimeStamp", esGPS, 0x0007},
    TExifTagName{"GPSDateStamp", esGPS, 0x001D},
};

// Folds only A to Z, so the result does not depend on the locale. The sizes have to be compared
// first, because std::equal reads b for as many characters as a holds.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Joins size bytes at p into one number; p must have that many readable bytes, and size must not
// exceed 4, the width of the result. The bytes 01 02 give 258 big-endian (1 shifted left by 8,
// plus 2) and 513 little-endian (1, plus 2 shifted left by 8).
std::uint32_t Unsigned(const std::uint8_t* p, std::size_t size, TEndianness e)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v = e == TEndianness::BigEndian ? (v << 8) | p[i] : v | (std::uint32_t{p[i]} << (8 * i));
    return v;
}

std::string Trimmed(std::string text)
{
    // The length 2 is given because a string_view made from the literal alone would end at its
    // zero byte and strip only blanks.
    const auto end = text.find_last_not_of(std::string_view(" \0", 2));
    text.erase(end == std::string::npos ? 0 : end + 1);
    // Writers pad with zero bytes and may stop the text at the first one.
    if (const auto zero = text.find('\0'); zero != std::string::npos)
        text.erase(zero);
    return text;
}

// Numbers are written with "." whatever the locale: exiftool does, and a
// caption read in another language must not change.
std::string Written(double value, std::chars_format format, int precision)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, format, precision).ptr;
    return std::string(text, end);
}

std::string Fixed(double value, int decimals)
{
    return Written(value, std::chars_format::fixed, decimals);
}

// A number as Perl writes it, which is how exiftool shows one without a
// conversion of its own: 15 significant digits.
std::string Decimal(double value)
{
    // The general format drops trailing zeros, so 4/2 is written "2", 1/8 "0.125" and 1/3
    // "0.333333333333333".
    return Written(value, std::chars_format::general, 15);
}

std::string Fraction(double numerator, double denominator)
{
    return denominator == 0 ? std::string() : Decimal(numerator / denominator);
}

std::string Signed(const std::string& number)
{
    return number.starts_with('-') ? number : "+" + number;
}

// exiftool's signed fraction: +1/3, -1/2, +2, 0.
std::string SignedFractionText(double value)
{
    value *= 1.00001; // as exiftool does, against round-off
    if (value == 0)
        return "0";
    // Tries whole numbers, then halves, then thirds, so that 2 reads "+2" and not "+4/2". For 1/3
    // the scaled values are about 0.333, 0.667 and 1.00001; only the last loses less than 0.1
    // percent when cut to a whole number, which gives "+1/3". The signs cancel in the quotient, so
    // -0.5 passes at two parts and reads "-1/2".
    for (const int parts : {1, 2, 3}) {
        const double scaled = value * parts;
        if (std::trunc(scaled) / scaled > 0.999) {
            const std::string whole = Signed(Fixed(std::trunc(scaled), 0));
            return parts == 1 ? whole : whole + "/" + std::to_string(parts);
        }
    }
    return Signed(Written(value, std::chars_format::general, 3));
}

// Degrees, minutes and seconds of hundredths, as exiftool writes them.
std::string CoordinateText(const std::vector<double>& parts)
{
    // The parts are summed to decimal degrees first, so fractions of a degree or minute spread
    // into the smaller units: 43 and 28.5 make 43.475, written 43 deg 28' 30.00". Parts after the
    // third are ignored and missing ones count as zero.
    double degrees = 0;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        degrees += parts[i] / std::pow(60.0, double(i));
    // The hemisphere is held in a separate reference tag, so the text has neither sign nor letter.
    degrees = std::abs(degrees);
    int whole = int(degrees);
    int minutes = int((degrees - whole) * 60);
    // Rounded as written, so that 59.999 seconds carry into the minutes.
    const std::string written = Fixed((degrees - whole - minutes / 60.0) * 3600, 2);
    double seconds = 0;
    std::from_chars(written.data(), written.data() + written.size(), seconds);
    // Example: 10 deg 59' 59.999" is written with 60.00 seconds; they become 0, the minutes 60 and
    // then 0, and the degrees 11. The same carry restores a minute that the arithmetic left just
    // short of whole.
    if (seconds >= 60) {
        seconds -= 60;
        if (++minutes >= 60) {
            minutes -= 60;
            ++whole;
        }
    }
    return std::to_string(whole) + " deg " + std::to_string(minutes) + "' " + Fixed(seconds, 2) + "\"";
}

// Exif's UserComment: an 8-byte character code, then the text.
std::string CommentText(const std::vector<std::uint8_t>& data)
{
    if (data.size() < 8)
        return {};
    const std::string code(data.begin(), data.begin() + 8);
    // Accepts the ASCII code and one of eight zero bytes; a comment under another code gives
    // nothing, since its bytes need not be one per character. Both strings are built with a length
    // because a plain literal would end at its first zero.
    if (code != std::string("ASCII\0\0\0", 8) && code != std::string(8, '\0'))
        return {};
    return Trimmed(std::string(data.begin() + 8, data.end()));
}

// One byte outside printable ASCII rejects the whole value, so binary data is not shown in part.
// Zero bytes pass because Trimmed removes them or cuts the text there.
bool Printable(const std::vector<std::uint8_t>& data)
{
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0 || (b >= 0x20 && b < 0x7F); });
}

} // namespace

// The first entry that matches wins, and several names may lead to one tag: ISO, ISOSpeedRatings
// and PhotographicSensitivity all give 0x8827. The entry is a copy, but its name and choices point
// into the constant tables and so stay valid.
std::optional<TExifTagName> FindExifTagName(std::string_view name)
{
    for (const TExifTagName& t : kTagNames)
        if (EqualIgnoringCase(t.Name, name))
            return t;
    return std::nullopt;
}

// The bound lies just above 0.25 so that a quarter second still reads "1/4" after a little
// round-off. Adding 0.5 before the cut rounds to the nearest: 0.0125 gives 80.5 and so "1/80".
// Zero and negative values skip the division.
std::string ExposureTimeText(double seconds)
{
    if (seconds > 0 && seconds < 0.25001)
        return "1/" + std::to_string(std::int64_t(0.5 + 1 / seconds));
    return ShortDecimal(seconds);
}

std::string ShortDecimal(double value)
{
    // Rounding comes before the test for ".0", so 23.96 becomes "24.0" and then "24".
    std::string text = Fixed(value, 1);
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

// The result can be shorter than the tag's element count, so callers must test for empty before
// taking the first number, and a position in it need not be the element's position in the tag.
std::vector<double> ExifNumbers(const TExifTag& tag, TEndianness endianness)
{
    const std::size_t size = TiffDataTypeSize(tag.DataType);
    std::vector<double> numbers;
    if (size == 0)
        return numbers;
    // The count that the tag declares is not relied on: with 3 declared and 16 bytes of 8-byte
    // fractions only 2 are read, and an incomplete last element is dropped.
    const std::size_t count = std::min<std::size_t>(tag.ElementCount, tag.Data.size() / size);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = tag.Data.data() + i * size;
        switch (tag.DataType) {
        case tdByte: case tdWord: case tdLongWord:
            numbers.push_back(Unsigned(p, size, endianness));
            break;
        case tdSignedByte:
            numbers.push_back(std::int8_t(*p));
            break;
        case tdSignedWord:
            numbers.push_back(std::int16_t(Unsigned(p, 2, endianness)));
            break;
        case tdSignedLongWord:
            numbers.push_back(std::int32_t(Unsigned(p, 4, endianness)));
            break;
        case tdLongWordFraction:
            if (const std::uint32_t d = Unsigned(p + 4, 4, endianness))
                numbers.push_back(double(Unsigned(p, 4, endianness)) / d);
            break;
        case tdSignedLongWordFraction:
            // Both halves are signed, so the casts have to come before the division; read as
            // unsigned, -1 over 3 would be 1431655765.
            if (const std::int32_t d = std::int32_t(Unsigned(p + 4, 4, endianness)))
                numbers.push_back(double(std::int32_t(Unsigned(p, 4, endianness))) / d);
            break;
        default:
            return {};
        }
    }
    return numbers;
}

std::string ExifReadableText(const TExifTagName& name, const TExifTag& tag, TEndianness endianness)
{
    // Text is passed through even under a conversion, because a tag's type comes from the file and
    // may not be the one the table expects.
    if (name.Print == Plain || tag.DataType == tdAscii)
        return ExifValueText(tag, endianness);
    const std::vector<double> numbers = ExifNumbers(tag, endianness);
    if (numbers.empty())
        return ExifValueText(tag, endianness);
    // Every conversion but Coordinate shows this first number alone.
    const double value = numbers.front();
    switch (name.Print) {
    case Plain:
        break;
    case ExposureTime:
        return ExposureTimeText(value);
    case FNumber:
        return value > 0 ? Fixed(value, value < 1 ? 2 : 1) : Decimal(value);
    case FocalLength:
        return Fixed(value, 1) + " mm";
    case Millimetres:
        return Decimal(value) + " mm";
    case Metres:
        return Decimal(value) + " m";
    case ApexAperture:
        // An APEX aperture value v stands for the f-number 2^(v/2): 4 gives "4.0" and 5 gives
        // "5.7".
        return Fixed(std::pow(2.0, value / 2), 1);
    case ApexShutter:
        // An APEX shutter value v stands for 2^-v seconds: 3 gives 0.125 and so "1/8", and -1
        // gives "2".
        return ExposureTimeText(std::abs(value) < 100 ? std::pow(2.0, -value) : 0);
    case SignedFraction:
        return SignedFractionText(value);
    case Coordinate:
        return CoordinateText(numbers);
    case Choice:
        // The comparison is made in double, which holds each 32-bit key exactly, so a fractional
        // or negative value matches no entry. For MeteringMode, 5 gives "Multi-segment" and 7
        // gives "Unknown (7)".
        for (const TExifChoice& choice : name.Choices)
            if (choice.Value == value)
                return std::string(choice.Text);
        return "Unknown (" + Decimal(value) + ")";
    }
    return ExifValueText(tag, endianness);
}

// The order of the first tests matters. A text type is taken as it is, even for the comment tag;
// the comment tag comes before the undefined type because its 8-byte code has to be taken off;
// other undefined data is shown only when all of it is printable.
std::string ExifValueText(const TExifTag& tag, TEndianness endianness)
{
    const std::size_t size = TiffDataTypeSize(tag.DataType);
    if (tag.DataType == tdAscii)
        return Trimmed(std::string(tag.Data.begin(), tag.Data.end()));
    if (tag.ID == 0x9286)
        return CommentText(tag.Data);
    if (tag.DataType == tdUndefined)
        return Printable(tag.Data) ? Trimmed(std::string(tag.Data.begin(), tag.Data.end())) : std::string();
    if (size == 0)
        return {};
    std::string text;
    const std::size_t count = std::min<std::size_t>(tag.ElementCount, tag.Data.size() / size);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = tag.Data.data() + i * size;
        std::string value;
        switch (tag.DataType) {
        case tdByte: case tdWord: case tdLongWord:
            value = std::to_string(Unsigned(p, size, endianness));
            break;
        case tdSignedWord:
            value = std::to_string(std::int16_t(Unsigned(p, 2, endianness)));
            break;
        case tdSignedLongWord:
            value = std::to_string(std::int32_t(Unsigned(p, 4, endianness)));
            break;
        case tdSignedByte:
            value = std::to_string(std::int8_t(*p));
            break;
        case tdLongWordFraction:
            // A fraction over zero leaves its place empty but keeps its separator, unlike
            // ExifNumbers, which drops it: 1/2, 0/0, 3/1 give "0.5", two blanks and "3".
            value = Fraction(Unsigned(p, 4, endianness), Unsigned(p + 4, 4, endianness));
            break;
        case tdSignedLongWordFraction:
            value = Fraction(std::int32_t(Unsigned(p, 4, endianness)), std::int32_t(Unsigned(p + 4, 4, endianness)));
            break;
        default:
            return {};
        }
        text += (i ? " " : "") + value;
    }
    return text;
}

} // namespace qm
