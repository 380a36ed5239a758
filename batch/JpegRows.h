#pragma once
// A JPEG captioned row by row: its rows are decoded and encoded again one at
// a time, with the rows of a bar added above or below, so that a photo of
// any size costs a few rows of memory and never a whole picture.

#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace qm {

// A JPEG whose data libjpeg refuses or reports damaged; carries its message.
class EJpegRowsError : public Exception {
public:
    using Exception::Exception;
};

struct TJpegRowsInfo {
    int Width = 0;
    int Height = 0;
    // Colour models whose rows come out as RGB (YCbCr, RGB, grey); CMYK and
    // YCCK are left to the whole-picture path.
    bool RowsAsRgb = false;
};

// The frame's size and colour model; nothing when the header does not read.
std::optional<TJpegRowsInfo> PeekJpegRows(const std::uint8_t* data, std::size_t size);

struct TJpegBarJob {
    const std::uint8_t* Source = nullptr;
    std::size_t SourceSize = 0;
    int FirstRow = 0;      // source rows to leave out at the top (an earlier bar)
    int Rows = 0;          // source rows kept from there
    const std::uint8_t* Bar = nullptr; // RGB rows, 3 bytes a pixel, the source's width
    std::size_t BarStride = 0;
    int BarRows = 0;
    bool BarFirst = false; // the bar above the picture
    int Quality = 75;
};

struct TFreeDeleter {
    void operator()(std::uint8_t* p) const;
};

struct TJpegBytes {
    std::unique_ptr<std::uint8_t, TFreeDeleter> Data;
    std::size_t Size = 0;
};

// The new JPEG: baseline, 4:2:0, the quality given, the source's ICC
// profile kept. Raises EJpegRowsError, also for data that libjpeg only
// warns about (a truncated or corrupt file).
TJpegBytes EncodeWithBar(const TJpegBarJob& job);

} // namespace qm
