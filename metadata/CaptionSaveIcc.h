#pragma once
// ICC profiles in JPEG files (ICC.1:2010, annex B.4): a profile is cut into
// APP2 segments, each "ICC_PROFILE", a zero byte, its 1-based sequence
// number and the number of chunks, then its part of the profile.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm {

using TBytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t jmAPP2 = 0xE2;
inline constexpr std::string_view IccSegmentSignature{"ICC_PROFILE\0", 12};
// Signature, sequence number and chunk count.
inline constexpr std::size_t IccChunkHeaderSize = IccSegmentSignature.size() + 2;

// The data of the APP2 segments that carry the profile, in order. Nothing
// for an empty profile; EJPEGSegmentTooLarge for one that needs more than
// the 255 chunks a sequence number can count.
std::vector<TBytes> IccProfileSegments(const TBytes& profile);

// True for the data of an APP2 segment that carries a chunk of a profile.
bool IsIccSegmentData(const std::uint8_t* data, std::size_t size);

// Whether the profile whose first bytes are given describes pictures of
// this many colour components ('GRAY' one, 'RGB ' three). A profile of
// another colour space (CMYK, Lab) would change the colours of a picture
// that was re-encoded as YCbCr or greyscale.
bool IccProfileFitsComponents(const std::uint8_t* profileStart, std::size_t size, int components);

} // namespace qm
