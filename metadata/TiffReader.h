#pragma once
// Reading a TIFF structure (TIFF 6.0, section 2), as a TIFF file or as the
// body of an Exif block, into the six sections of the tag model.

#include "metadata/TiffTags.h"
#include "platform/Streams.h"

#include <cstdint>
#include <optional>

namespace qm {

struct TTiffHeader {
    TEndianness Endianness = TEndianness::SmallEndian;
    std::uint32_t FirstDirectoryOffset = 0; // from the header's first byte
};

// The 8-byte TIFF header at the stream's position: "II" or "MM", the number
// 42, the offset of the first directory. The byte order comes from the two
// bytes of 42. Answers nothing when the bytes are not a TIFF header; the
// stream position is unchanged either way.
std::optional<TTiffHeader> PeekTiffHeader(TStream& stream);

// True for a TIFF header at the stream's position; reports its byte order.
// The stream position is unchanged.
bool IsTiffStream(TStream& stream, TEndianness* endianness = nullptr);

// Reads the TIFF structure that starts at the stream's position, or behind
// an "Exif" and two zero bytes there, into content (which is cleared first).
// Answers the stream position of the TIFF header, the base of its offsets.
//
// The header and the first directory must be intact: a missing or bad
// header, a first-directory offset outside the stream, or a first directory
// whose entries run past the end raise EInvalidTiffData. Further directories
// (Exif, interoperability, GPS, the thumbnail's) and single values that lie
// outside the stream are skipped, so that a damaged camera block still
// yields what it holds. Every length is checked against the stream before
// anything is allocated, and the bytes read in all are bounded by the size
// of the stream.
std::int64_t ReadTiffStructure(TStream& stream, TTiffContent& content);

} // namespace qm
