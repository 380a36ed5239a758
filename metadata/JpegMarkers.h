#pragma once
// A set of JPEG marker numbers, and the sets the metadata engine walks for.

#include "metadata/FormatConstants.h"

#include <cstdint>
#include <initializer_list>

namespace qm {

class TJPEGMarkers {
public:
    constexpr TJPEGMarkers() = default;
    constexpr TJPEGMarkers(std::initializer_list<std::uint8_t> markers)
    {
        for (const std::uint8_t marker : markers)
            Include(marker);
    }

    constexpr void Include(std::uint8_t marker) { FBits[marker / 64] |= Bit(marker); }
    constexpr void Exclude(std::uint8_t marker) { FBits[marker / 64] &= ~Bit(marker); }
    constexpr bool Contains(std::uint8_t marker) const { return (FBits[marker / 64] & Bit(marker)) != 0; }
    constexpr bool operator==(const TJPEGMarkers&) const = default;

private:
    static constexpr std::uint64_t Bit(std::uint8_t marker) { return std::uint64_t{1} << (marker % 64); }
    std::uint64_t FBits[4] = {};
};

// Reading metadata.
inline constexpr TJPEGMarkers jmsMetadata{jmAPP1};
// Rewriting the APP1 segments, with the APP0 segments moved ahead of them.
inline constexpr TJPEGMarkers jmsRewrite{jmAPP0, jmAPP1};
// Frame headers, which give the picture size.
inline constexpr TJPEGMarkers jmsFrameHeaders{jmSOF0, jmSOF1, jmSOF2, jmSOF3, jmSOF5, jmSOF6, jmSOF7};
// The end of an embedded JPEG.
inline constexpr TJPEGMarkers jmsEndOfImage{jmEOI};

} // namespace qm
