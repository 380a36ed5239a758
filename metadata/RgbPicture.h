#pragma once
// Pictures of 8-bit (or, deep, 16-bit in the machine's byte order) samples,
// red, green, blue and, with alpha, alpha interleaved, rows top to bottom:
// what the HEIF and WebP coders take and give, so that the window and the
// inspector code them alike. Only HEIF codes deep pictures.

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
    bool Deep = false;
};

// Rows of its own, packed.
struct TRgbPicture {
    int Width = 0;
    int Height = 0;
    bool Alpha = false;
    std::vector<std::uint8_t> Samples;
    bool Deep = false;

    std::size_t RowBytes() const { return std::size_t(Width) * (Alpha ? 4 : 3) * (Deep ? 2 : 1); }
    TRgbRows Rows() const { return {Width, Height, Alpha, Samples.data(), std::ptrdiff_t(RowBytes()), Deep}; }
};

} // namespace qm
