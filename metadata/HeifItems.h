#pragma once
// The metadata of a HEIF picture (ISO/IEC 23008-12: HEIC, AVIF), read
// through libheif: the primary image's Exif and XMP items and its colour
// boxes. Nothing is decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// The colour description of an 'nclx' colr box (ISO/IEC 23091-2 code points).
struct THeifNclx {
    std::uint16_t Primaries = 2;
    std::uint16_t Transfer = 2;
    std::uint16_t Matrix = 2;
    bool FullRange = true;
};

// What a HEIF file's primary image carries besides its pixels.
struct THeifMetadata {
    // The TIFF structure of the first Exif item, without the item's offset
    // field or any "Exif\0\0" header; empty when there is none.
    std::vector<std::uint8_t> ExifTiff;
    // The first XMP item's packet; empty when there is none.
    std::string Xmp;
    std::vector<std::uint8_t> Icc;
    std::optional<THeifNclx> Nclx;
};

// Whether the bytes begin with the file type box of a HEIF or AVIF picture.
bool IsHeifData(const std::uint8_t* data, std::size_t size);

// The primary image's metadata. EInvalidHeifData when the boxes cannot be
// read or there is no primary image.
THeifMetadata ReadHeifMetadata(const std::uint8_t* data, std::size_t size);

} // namespace qm
