#include "files/PngChunks.h"

#include "metadata/StreamIO.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace qm {
namespace {

constexpr std::int64_t kChunkCRCSize = 4;

} // namespace

// Unlike ReadPngChunks this walks a stream, checks no checksum and lets a
// file cut short pass: what it guards is the decoder's memory alone.
std::optional<std::string> RefusePNGChunkLengths(TStream& in)
{
    if (!MatchSignature(in, kPNGSignature.data(), kPNGSignature.size(), false))
        return std::nullopt;
    const std::int64_t size = in.Size();
    std::uint32_t length = 0;
    std::array<char, 4> type{};
    while (TryReadUInt32(in, TEndianness::BigEndian, length) && ReadExact(in, type.data(), type.size())) {
        const std::int64_t start = in.Position() - 8;
        const std::int64_t left = size - in.Position();
        // A checksum cut off at the end is the decoder's to judge; it
        // allocates nothing for it.
        if (length > kMaxPngChunkLength || std::int64_t(length) > left)
            return "the PNG chunk at byte " + std::to_string(start) + " claims " + std::to_string(length) +
                   " bytes of data, but only " + std::to_string(left) + " bytes follow its type";
        if (std::string_view(type.data(), type.size()) == "IEND")
            break;
        in.Seek(std::int64_t(length) + kChunkCRCSize, TSeekOrigin::soCurrent);
    }
    return std::nullopt;
}

} // namespace qm
