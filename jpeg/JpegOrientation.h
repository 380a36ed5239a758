#pragma once
// Turning a photo's blocks losslessly to the upright view an Exif
// orientation asks for: each block's coefficients are mirrored (odd
// frequencies negated) and transposed, and the blocks moved.

#include "jpeg/JpegBlocks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qm::jpeg {

// Empty when the blocks can be turned for this Exif orientation (1..8)
// without losing a pixel, else why not: a mirrored side must be whole MCUs
// long, since its edge blocks carry padding that would come first.
std::string CannotTurn(const TJpegBlocks& photo, int orientation);

// The photo shown upright as a bare JPEG with its blocks turned; EJpegError
// when CannotTurn gives a reason.
std::vector<std::uint8_t> TurnUpright(const TJpegBlocks& photo, int orientation);

} // namespace qm::jpeg
