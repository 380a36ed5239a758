#pragma once
// The header of a Photoshop (PSD) file and the enumeration of its image
// resource blocks. Layout (big-endian):
//
//   offset    size  field
//   0         12    "8BPS", version 00 01, six zero bytes
//   12        2     channels
//   14        4     height
//   18        4     width
//   22        2     depth
//   24        2     colour mode
//   26        4     colour mode data length p, not negative
//   30        p     colour mode data (palette)
//   30+p      4     image resource section length r, not negative
//   34+p      r     image resource blocks
//   34+p+r    4     layer and mask section length, not negative

#include "metadata/AdobeResBlockEnumerator.h"

#include <cstdint>
#include <vector>

namespace qm {

struct TPSDHeaderInfo {
    std::uint16_t Channels = 0;
    std::uint32_t Height = 0;
    std::uint32_t Width = 0;
    std::uint16_t Depth = 0;
    std::uint16_t ColorMode = 0;
    std::vector<std::uint8_t> PaletteData;
};

struct TPSDInfo {
    TPSDHeaderInfo Header;
    // Both count their own 4-byte length field.
    std::int64_t ResourceSectionSize = 0;
    std::int64_t LayersSectionSize = 0;
};

// Enumerates the image resource blocks of a Photoshop file.
class TAdobeResBlockParser : public TAdobeResBlockEnumerator {
public:
    // Reads the file header from the stream's position. A short read of the
    // fixed fields or of the colour mode data raises EReadError; a missing
    // or negative section length, or one that runs past the end of the
    // stream, raises EInvalidPSDHeader. The enumeration then covers the
    // image resource section only.
    explicit TAdobeResBlockParser(std::shared_ptr<TStream> stream);

    const TPSDInfo& Info() const { return FInfo; }

private:
    TPSDInfo FInfo;
};

// True when the next 12 bytes are the Photoshop file signature; the
// position is unchanged.
bool IsPSDStream(TStream& stream);

} // namespace qm
