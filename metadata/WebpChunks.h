#pragma once
// The metadata chunks of a WebP picture (the extended RIFF layout of
// Google's WebP container): EXIF, XMP and ICCP, read through
// libwebpmux, and whether the picture is coded losslessly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct TWebpMetadata {
    // The EXIF chunk's TIFF structure (without an "Exif\0\0" header some
    // writers put before it); empty when there is none.
    std::vector<std::uint8_t> ExifTiff;
    std::string Xmp;
    std::vector<std::uint8_t> Icc;
    // The picture is coded losslessly (VP8L), so that a save keeps it so.
    bool Lossless = false;
    // The chunks could be followed to the end: the file is not cut short.
    bool ChunksRead = false;
};

// Whether the bytes begin as a WebP's RIFF header does.
bool IsWebpData(const std::uint8_t* data, std::size_t size);

// The metadata chunks of a WebP; empty for chunks that cannot be read,
// which leave the decode to report what is wrong.
TWebpMetadata ReadWebpMetadata(const std::uint8_t* data, std::size_t size);

} // namespace qm
