#pragma once
// The chunks of a PNG datastream (ISO/IEC 15948, 5.2 and 5.3) and the XMP
// packet in its iTXt chunk with the keyword "XML:com.adobe.xmp" (as Adobe's
// guide to storing XMP in files lays down). The chunks are views into the caller's bytes,
// which must outlive them.

#include "platform/Exceptions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The eight bytes every PNG file begins with (ISO/IEC 15948, 5.2).
inline constexpr std::array<std::uint8_t, 8> kPNGSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest length a chunk may claim: 2^31 - 1.
inline constexpr std::uint32_t kMaxPngChunkLength = 0x7FFFFFFF;
inline constexpr std::string_view kPngXmpKeyword{"XML:com.adobe.xmp"};
// The largest PNG picture the program opens, and so writes: one is decoded
// whole and held with its composition and a copy of that while saving;
// 2^27 pixels (512 MiB at four bytes a pixel) keep those within a few
// gigabytes.
inline constexpr int kMaxPngSide = 32767;
inline constexpr std::int64_t kMaxPngPixels = std::int64_t(1) << 27;

// A PNG whose chunk structure cannot be followed; the message says where.
class EInvalidPngData : public Exception {
public:
    using Exception::Exception;
};

bool StartsWithPNGSignature(const void* data, std::size_t size);

struct TPngChunk {
    std::string_view Type;
    std::string_view Data;
    std::string_view Whole; // length, type, data and CRC as they stand

    // Ancillary chunks have a lower-case first letter, safe-to-copy ones a
    // lower-case fourth.
    bool Critical() const { return (Type[0] & 0x20) == 0; }
    bool SafeToCopy() const { return (Type[3] & 0x20) != 0; }
    // The keyword of a text chunk: its data up to the first zero byte.
    std::string_view Keyword() const { return Data.substr(0, Data.find('\0')); }
    bool IsXmp() const { return Type == "iTXt" && Keyword() == kPngXmpKeyword; }
};

// The chunks up to and including IEND. EInvalidPngData, naming the PNG as
// which, for bytes that are no PNG, a chunk that claims more bytes than
// follow, a checksum that does not match and a PNG that ends before IEND.
std::vector<TPngChunk> ReadPngChunks(std::string_view png, const std::string& which);

// The packet of the first XMP chunk (compressed or not); nothing when
// there is none. EInvalidPngData for an XMP chunk that cannot be read or
// inflates beyond the largest packet the XML reader takes.
std::optional<std::string> PngXmpPacket(const std::vector<TPngChunk>& chunks);

// A whole chunk: length, type, data and its checksum.
std::string MakePngChunk(std::string_view type, std::string_view data);

// An uncompressed XMP chunk holding the packet.
std::string MakePngXmpChunk(std::string_view packet);

} // namespace qm
