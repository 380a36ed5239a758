#pragma once
// A JPEG's DCT coefficient blocks and their layout, read without decoding a
// pixel, so that they can be written again unchanged (ISO/IEC 10918-1: the
// blocks of each component, grouped in rows of one iMCU, 8 x the largest
// vertical sampling factor pixels high).

#include "jpeg/JpegError.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::jpeg {

enum class EColourSpace { Grey, YCbCr, Rgb, Cmyk, Ycck, Unknown };

struct TComponent
{
    int Id;
    int HorizontalSampling;
    int VerticalSampling;
    int QuantTable;
    int WidthInBlocks;
    int HeightInBlocks;
};

// 64 quantization steps in natural (row-major) order.
using TQuantTable = std::array<std::uint16_t, 64>;

// The tallest iMCU row: 8 rows times the largest vertical sampling factor
// ISO/IEC 10918-1 allows (4).
inline constexpr int kMaxIMcuHeight = 32;

// The largest JPEG the program reads, and so the largest it writes: a
// picture of a longer side or more pixels is refused before its blocks are
// allocated. The window opens no larger JPEG either (files/PictureBounds.h).
inline constexpr int kMaxJpegSide = 32767;
inline constexpr std::int64_t kMaxBlockPixels = std::int64_t(1) << 27;
// Blocks streamed a few rows at a time hold no more for a larger picture:
// JPEG's own longest side, as libjpeg and every common reader keep it, and
// as many pixels as a bar over a panorama's whole width keeps within a few
// gigabytes.
inline constexpr int kMaxStreamedJpegSide = 65500;
inline constexpr std::int64_t kMaxStreamedBlockPixels = std::int64_t(1) << 30;

// One thread at a time: reading its blocks points its libjpeg error handling
// at the reading call.
class TJpegBlocks
{
public:
    // EJpegError when the data is not a JPEG whose every block can be read:
    // truncated or corrupt entropy data, a precision libjpeg cannot read, too
    // many pixels. The data need not outlive the call.
    static TJpegBlocks Read(const std::uint8_t* data, std::size_t size);
    // The same, but a single-scan JPEG's blocks are decoded only as a
    // writer takes them, front to back, a few rows at a time: damage is
    // found then, by the writer. A JPEG of several scans (progressive) or
    // with arithmetic coding is read whole. The data must outlive the
    // object, which cannot be turned (TurnUpright).
    static TJpegBlocks Stream(const std::uint8_t* data, std::size_t size);

    TJpegBlocks(TJpegBlocks&&) noexcept;
    TJpegBlocks& operator=(TJpegBlocks&&) noexcept;
    ~TJpegBlocks();

    int Width() const;
    int Height() const;
    int Precision() const;
    EColourSpace ColourSpace() const;
    const std::vector<TComponent>& Components() const;
    // Pixel rows of one iMCU row.
    int IMcuHeight() const;
    bool Progressive() const;
    bool Arithmetic() const;
    // The table in slot 0..3; throws EJpegError for an empty slot.
    TQuantTable QuantTable(int slot) const;

    // Empty when these blocks can be written beside newly encoded ones,
    // else why not.
    std::string CannotKeepBlocks() const;

    // The coefficients of block rows [firstRow, firstRow + rows) of a
    // component, each row WidthInBlocks blocks of 64 in natural order. Of
    // streamed blocks, only rows after those asked for before.
    std::vector<std::int16_t> Coefficients(int component, int firstRow, int rows) const;

    // libjpeg's state, for the library's own writers.
    struct TState;
    TState& State() const { return *FState; }

private:
    explicit TJpegBlocks(std::unique_ptr<TState> state);
    static TJpegBlocks Open(const std::uint8_t* data, std::size_t size, bool stream);

    std::unique_ptr<TState> FState;
    std::vector<TComponent> FComponents;
};

} // namespace qm::jpeg
