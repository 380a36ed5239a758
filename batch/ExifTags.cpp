#include "batch/ExifTags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace qm {
namespace {

using enum TExifSectionKind;

// The tags a caption is likely to show; the numbers are those of Exif 2.32
// and TIFF 6.0.
constexpr std::array kTagNames = {
    TExifTagName{"ImageDescription", esGeneral, 0x010E},
    TExifTagName{"Make", esGeneral, 0x010F},
    TExifTagName{"Model", esGeneral, 0x0110},
    TExifTagName{"Orientation", esGeneral, 0x0112},
    TExifTagName{"XResolution", esGeneral, 0x011A},
    TExifTagName{"YResolution", esGeneral, 0x011B},
    TExifTagName{"ResolutionUnit", esGeneral, 0x0128},
    TExifTagName{"Software", esGeneral, 0x0131},
    TExifTagName{"DateTime", esGeneral, 0x0132},
    TExifTagName{"Artist", esGeneral, 0x013B},
    TExifTagName{"Copyright", esGeneral, 0x8298},
    TExifTagName{"ExposureTime", esDetails, 0x829A},
    TExifTagName{"FNumber", esDetails, 0x829D},
    TExifTagName{"ExposureProgram", esDetails, 0x8822},
    TExifTagName{"ISOSpeedRatings", esDetails, 0x8827},
    TExifTagName{"ISO", esDetails, 0x8827},
    TExifTagName{"PhotographicSensitivity", esDetails, 0x8827},
    TExifTagName{"ExifVersion", esDetails, 0x9000},
    TExifTagName{"DateTimeOriginal", esDetails, 0x9003},
    TExifTagName{"DateTimeDigitized", esDetails, 0x9004},
    TExifTagName{"OffsetTime", esDetails, 0x9010},
    TExifTagName{"OffsetTimeOriginal", esDetails, 0x9011},
    TExifTagName{"ShutterSpeedValue", esDetails, 0x9201},
    TExifTagName{"ApertureValue", esDetails, 0x9202},
    TExifTagName{"BrightnessValue", esDetails, 0x9203},
    TExifTagName{"ExposureBiasValue", esDetails, 0x9204},
    TExifTagName{"MaxApertureValue", esDetails, 0x9205},
    TExifTagName{"SubjectDistance", esDetails, 0x9206},
    TExifTagName{"MeteringMode", esDetails, 0x9207},
    TExifTagName{"LightSource", esDetails, 0x9208},
    TExifTagName{"Flash", esDetails, 0x9209},
    TExifTagName{"FocalLength", esDetails, 0x920A},
    TExifTagName{"UserComment", esDetails, 0x9286},
    TExifTagName{"SubSecTimeOriginal", esDetails, 0x9291},
    TExifTagName{"ColorSpace", esDetails, 0xA001},
    TExifTagName{"PixelXDimension", esDetails, 0xA002},
    TExifTagName{"PixelYDimension", esDetails, 0xA003},
    TExifTagName{"ExposureMode", esDetails, 0xA402},
    TExifTagName{"WhiteBalance", esDetails, 0xA403},
    TExifTagName{"DigitalZoomRatio", esDetails, 0xA404},
    TExifTagName{"FocalLengthIn35mmFilm", esDetails, 0xA405},
    TExifTagName{"SceneCaptureType", esDetails, 0xA406},
    TExifTagName{"Contrast", esDetails, 0xA408},
    TExifTagName{"Saturation", esDetails, 0xA409},
    TExifTagName{"Sharpness", esDetails, 0xA40A},
    TExifTagName{"ImageUniqueID", esDetails, 0xA420},
    TExifTagName{"CameraOwnerName", esDetails, 0xA430},
    TExifTagName{"BodySerialNumber", esDetails, 0xA431},
    TExifTagName{"LensSpecification", esDetails, 0xA432},
    TExifTagName{"LensMake", esDetails, 0xA433},
    TExifTagName{"LensModel", esDetails, 0xA434},
    TExifTagName{"LensSerialNumber", esDetails, 0xA435},
    TExifTagName{"GPSLatitudeRef", esGPS, 0x0001},
    TExifTagName{"GPSLatitude", esGPS, 0x0002},
    TExifTagName{"GPSLongitudeRef", esGPS, 0x0003},
    TExifTagName{"GPSLongitude", esGPS, 0x0004},
    TExifTagName{"GPSAltitudeRef", esGPS, 0x0005},
    TExifTagName{"GPSAltitude", esGPS, 0x0006},
    TExifTagName{"GPSTimeStamp", esGPS, 0x0007},
    TExifTagName{"GPSDateStamp", esGPS, 0x001D},
};

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::uint32_t Unsigned(const std::uint8_t* p, std::size_t size, TEndianness e)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v = e == TEndianness::BigEndian ? (v << 8) | p[i] : v | (std::uint32_t{p[i]} << (8 * i));
    return v;
}

std::string Trimmed(std::string text)
{
    const auto end = text.find_last_not_of(std::string_view(" \0", 2));
    text.erase(end == std::string::npos ? 0 : end + 1);
    // Writers pad with zero bytes and may stop the text at the first one.
    if (const auto zero = text.find('\0'); zero != std::string::npos)
        text.erase(zero);
    return text;
}

std::string Fraction(double numerator, double denominator)
{
    if (denominator == 0)
        return {};
    if (numerator == 1 && denominator > 1)
        return "1/" + std::to_string(std::int64_t(denominator));
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", numerator / denominator);
    return text;
}

// Exif's UserComment: an 8-byte character code, then the text.
std::string CommentText(const std::vector<std::uint8_t>& data)
{
    if (data.size() < 8)
        return {};
    const std::string code(data.begin(), data.begin() + 8);
    if (code != std::string("ASCII\0\0\0", 8) && code != std::string(8, '\0'))
        return {};
    return Trimmed(std::string(data.begin() + 8, data.end()));
}

bool Printable(const std::vector<std::uint8_t>& data)
{
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0 || (b >= 0x20 && b < 0x7F); });
}

} // namespace

std::optional<TExifTagName> FindExifTagName(std::string_view name)
{
    for (const TExifTagName& t : kTagNames)
        if (EqualIgnoringCase(t.Name, name))
            return t;
    return std::nullopt;
}

std::string ExifValueText(const TExifTag& tag, TEndianness endianness)
{
    const std::size_t size = TiffDataTypeSize(tag.DataType);
    if (tag.DataType == tdAscii)
        return Trimmed(std::string(tag.Data.begin(), tag.Data.end()));
    if (tag.ID == 0x9286)
        return CommentText(tag.Data);
    if (tag.DataType == tdUndefined || tag.DataType == tdByte)
        return Printable(tag.Data) ? Trimmed(std::string(tag.Data.begin(), tag.Data.end())) : std::string();
    if (size == 0)
        return {};
    std::string text;
    const std::size_t count = std::min<std::size_t>(tag.ElementCount, tag.Data.size() / size);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = tag.Data.data() + i * size;
        std::string value;
        switch (tag.DataType) {
        case tdWord: case tdLongWord:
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
