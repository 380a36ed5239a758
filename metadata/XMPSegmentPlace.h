#pragma once
// Where a JPEG's XMP segment goes among its segments behind SOI. The Exif
// standard (CIPA DC-008) wants its APP1 segment first, right behind SOI or
// the JFIF APP0, and some readers look for it only there; the XMP segment
// therefore comes behind it, never between it and the start.

#include <cstddef>
#include <vector>

namespace qm {

// What a segment behind SOI is, as far as the XMP segment's place goes.
enum class THeadSegment { hsApp0, hsExif, hsOther };

// The index in segments (those behind SOI, in file order, without any XMP
// segment) at which the XMP segment is to be inserted: right behind the
// first Exif segment, else behind the APP0 segments that open the file.
std::size_t XMPSegmentIndex(const std::vector<THeadSegment>& segments);

} // namespace qm
