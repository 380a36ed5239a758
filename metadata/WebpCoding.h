#pragma once
// A WebP picture's pixels through libwebp, and its metadata chunks put
// beside them with libwebpmux, at the coding every save and restore uses.

#include "metadata/RgbPicture.h"
#include "metadata/WebpChunks.h"

namespace qm {

// Every pixel of the WebP, 8 bits a sample, with alpha when it has some.
// A picture with a side beyond maxSide or more than maxPixels is refused
// before it is decoded. EPictureCodingError saying why.
TRgbPicture DecodeWebpPixels(const std::uint8_t* data, std::size_t size, int maxSide, std::int64_t maxPixels);

// The picture coded losslessly when metadata says Lossless, else at the
// lossy setting that keeps a photo visually identical, with metadata's
// ICCP, EXIF and XMP chunks (those that are not empty). Nothing is
// written. EPictureCodingError saying why.
std::vector<std::uint8_t> EncodeWebpPixels(const TRgbRows& picture, const TWebpMetadata& metadata);

} // namespace qm
