#pragma once
// Writing JPEG marker segments. A segment's 16-bit length field counts
// itself and the data, so one segment carries at most 65533 data bytes; more
// is refused with EJPEGSegmentTooLarge before a byte is written. Nothing is
// ever split across segments.

#include "metadata/JpegSegment.h"

#include <cstddef>
#include <cstdint>

namespace qm {

// FF, marker, big-endian dataSize + 2, then the dataSize bytes of data
// (data may be null only when dataSize is 0).
void WriteSegment(TStream& stream, std::uint8_t marker, const void* data, std::size_t dataSize);
// dataSize bytes from source's position; when dataSize is 0, the whole of
// source from its start (and for an empty source the bare header FF, marker,
// 00 02). EReadError when source holds fewer bytes than that.
void WriteSegment(TStream& stream, std::uint8_t marker, TStream& source, std::size_t dataSize = 0);
// The segment's marker and its whole buffer.
void WriteSegment(TStream& stream, IJPEGSegment& segment);

// SOI: FF D8.
void WriteJPEGStart(TStream& stream);

} // namespace qm
