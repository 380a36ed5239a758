/*
 * Steps through a PNG in memory from its signature to IEND and recomputes the CRC of each critical
 * chunk on the way, returning a message at the first mismatch. Leaving the loop without having met
 * IEND is what counts as a file cut short. Ancillary chunks are stepped over unchecked, so a bad
 * checksum there refuses nothing.
 */
#include "files/PngDamage.h"

#include "files/PngChunks.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace qm {
namespace {

// Length, type and CRC around a chunk's data (ISO/IEC 15948, 5.3).
constexpr std::size_t kLengthSize = 4, kTypeSize = 4, kCRCSize = 4;

std::uint32_t BigEndian32At(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// A chunk whose type begins with a capital letter is critical: a decoder
// cannot go on without it (ISO/IEC 15948, 5.4).
bool IsCritical(std::string_view type) { return type[0] >= 'A' && type[0] <= 'Z'; }

std::string Damaged(const std::string& why) { return "the PNG file is damaged: " + why; }

} // namespace

std::optional<std::string> PNGDamageOf(const std::uint8_t* data, std::size_t size)
{
    if (!StartsWithPNGSignature(data, size))
        return std::nullopt;
    // Room for the eight bytes of length and type is required before either is read.
    for (std::size_t at = kPNGSignature.size(); at + kLengthSize + kTypeSize <= size;) {
        const std::uint32_t length = BigEndian32At(data + at);
        const std::string_view type(reinterpret_cast<const char*>(data + at + kLengthSize), kTypeSize);
        // An IHDR at byte 8 with 13 bytes of data ends at 8 + 4 + 4 + 13 + 4 = 33.
        const std::size_t end = at + kLengthSize + kTypeSize + std::size_t(length) + kCRCSize;
        if (end > size || end < at)
            break;
        if (IsCritical(type)) {
            const std::uint8_t* typeAndData = data + at + kLengthSize;
            // The CRC covers type and data but not the length field.
            const uLong crc = crc32_z(crc32_z(0, nullptr, 0), typeAndData, kTypeSize + std::size_t(length));
            if (crc != BigEndian32At(data + end - kCRCSize))
                return Damaged("its " + std::string(type) + " chunk at byte " + std::to_string(at) +
                               " does not match its checksum");
        }
        if (type == "IEND")
            return std::nullopt;
        at = end;
    }
    return Damaged("it ends before its last chunk; it was cut short");
}

} // namespace qm
