#pragma once
// The picture size a JPEG stream's frame header announces.

#include "platform/Streams.h"

#include <cstdint>
#include <optional>

namespace qm {

struct TJPEGFrameSize {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0; // 0: given later by a DNL segment
};

// The size in the first frame header (SOF0-SOF7) from the stream's position
// on; nothing when the walk ends without one. The position is restored.
// Raises what the segment walk raises on a malformed stream.
std::optional<TJPEGFrameSize> ReadJPEGFrameSize(TStream& in);

} // namespace qm
