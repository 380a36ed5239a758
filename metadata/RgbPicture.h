#pragma once
// Pictures of 8-bit samples, red, green, blue and, with alpha, alpha
// interleaved, rows top to bottom: what the HEIF and WebP coders take and
// give, so that the window and the inspector code them alike.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

// Rows held elsewhere.
struct TRgbRows {
    int Width = 0;
    int Height = 0;
    bool Alpha = false;
    const std::uint8_t* Data = nullptr;
    std::ptrdiff_t Stride = 0;
};

// Rows of its own, packed.
struct TRgbPicture {
    int Width = 0;
    int Height = 0;
    bool Alpha = false;
    std::vector<std::uint8_t> Samples;

    std::size_t RowBytes() const { return std::size_t(Width) * (Alpha ? 4 : 3); }
    TRgbRows Rows() const { return {Width, Height, Alpha, Samples.data(), std::ptrdiff_t(RowBytes())}; }
};

} // namespace qm
