#pragma once
// A JPEG decoded at a fraction of its size: libjpeg-turbo's scaled inverse
// DCT makes M/8 of each side (M = 1..8) straight from the blocks, so that a
// picture shown smaller than it is costs the entropy decoding of its blocks
// and little more, and is never held at full resolution.

#include "jpeg/JpegError.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::jpeg {

// What a scaled decode needs to know of a JPEG before any pixel is decoded.
struct TScaledHeader
{
    int Width = 0; // as stored, before any Exif turn
    int Height = 0;
    // Whether libjpeg makes B, G, R, X rows of it: 8-bit grey, YCbCr or RGB
    // (CMYK and the like are converted by whoever decodes them whole).
    bool Decodable = false;
    // The colour profile of its APP2 segments, or empty.
    std::vector<std::uint8_t> Icc;
};

// EJpegError when libjpeg cannot read the header.
TScaledHeader ReadScaledHeader(const std::uint8_t* data, std::size_t size);

// A side of `side` pixels decoded at eighths/8, as libjpeg rounds it (up).
int ScaledSide(int side, int eighths);

// The smallest eighths (1..8) at which a picture of width x height is at
// least view's width or height, whichever it is fitted to: what a view of
// that many device pixels shows of it without making it softer.
int CoveringEighths(int width, int height, int viewWidth, int viewHeight);

// Decodes the whole picture at eighths/8 into rows of B, G, R, X (Qt's
// Format_RGB32 on a little-endian machine): row y at first + y * stride,
// ScaledSide(Height) rows of ScaledSide(Width) pixels. Raises EJpegError,
// also for data that libjpeg only warns about (truncated or corrupt).
void DecodeScaled(const std::uint8_t* data, std::size_t size, int eighths, std::uint8_t* first, std::size_t stride);

} // namespace qm::jpeg
