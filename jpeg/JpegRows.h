#pragma once
// A few rows of a JPEG decoded without the rest: the rows above them are
// skipped (entropy-decoded, no pixels made), those below never read, so that
// the rows a kept-blocks save must encode anew cost a few rows of memory.

#include "jpeg/JpegError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::jpeg {

// Rows [first, first + count) of the JPEG as stored (no Exif turn), each of
// the picture's width in pixels of 4 bytes B, G, R, X (Qt's Format_RGB32 on
// a little-endian machine), decoded as a whole-picture decode decodes them.
// Raises EJpegError, also for data that libjpeg only warns about (a
// truncated or corrupt file), and for rows outside the picture.
std::vector<std::uint8_t> DecodeJpegRows(const std::uint8_t* data, std::size_t size, int first, int count);

} // namespace qm::jpeg
