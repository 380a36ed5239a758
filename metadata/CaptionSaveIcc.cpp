/*
 * Splits an ICC profile into the data of numbered JPEG segments, recognises such data, and
 * compares a profile's colour space with a picture's component count. The three functions share no
 * state and work on plain bytes, without the segment's marker or length.
 */
#include "metadata/CaptionSaveIcc.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

constexpr std::size_t kMaxChunkData = MaxJPEGSegmentDataSize - IccChunkHeaderSize;
constexpr std::size_t kMaxChunks = 255;
// The data colour space field of the profile header.
constexpr std::size_t kColourSpaceOffset = 16;

} // namespace

std::vector<TBytes> IccProfileSegments(const TBytes& profile)
{
    // Rounds up, so one byte more than a full chunk makes two chunks, and an empty profile makes
    // none.
    const std::size_t chunks = (profile.size() + kMaxChunkData - 1) / kMaxChunkData;
    if (chunks > kMaxChunks)
        throw EJPEGSegmentTooLarge();
    std::vector<TBytes> segments;
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::size_t from = i * kMaxChunkData;
        const std::size_t count = std::min(kMaxChunkData, profile.size() - from);
        TBytes data(IccSegmentSignature.begin(), IccSegmentSignature.end());
        // Numbers start at 1; the limit of 255 chunks checked above keeps both values within one
        // byte.
        data.push_back(static_cast<std::uint8_t>(i + 1));
        data.push_back(static_cast<std::uint8_t>(chunks));
        data.insert(data.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                    profile.begin() + static_cast<std::ptrdiff_t>(from + count));
        segments.push_back(std::move(data));
    }
    return segments;
}

bool IsIccSegmentData(const std::uint8_t* data, std::size_t size)
{
    return size >= IccChunkHeaderSize &&
           std::memcmp(data, IccSegmentSignature.data(), IccSegmentSignature.size()) == 0;
}

bool IccProfileFitsComponents(const std::uint8_t* profileStart, std::size_t size, int components)
{
    // The field covers bytes 16 to 19, so at least 20 bytes are needed.
    if (size < kColourSpaceOffset + 4)
        return false;
    const std::string_view space(reinterpret_cast<const char*>(profileStart) + kColourSpaceOffset, 4);
    return (components == 3 && space == "RGB ") || (components == 1 && space == "GRAY");
}

} // namespace qm
