#pragma once
// A photo's blocks coded once, so that a picture that keeps them costs only
// the coding of its other rows, however often it is written.
//
// The blocks are written with a restart marker after every iMCU row
// (ISO/IEC 10918-1, B.2.4.4 and F.1.2.3: at a restart the coder's DC
// predictions start again from zero and its data starts on a whole byte).
// Each row's coded bytes then stand on their own: any run of them can go
// into another scan of the same width, tables and sampling, above or below
// rows coded elsewhere, by copying them and numbering the markers between
// the rows anew (RST0 to RST7, in turn).
//
//   coded:  SOI ... SOF(height) DRI SOS | row 0 | RST0 | row 1 | RST1 | ... | row n-1 | EOI
//   output: SOI ... SOF(new height) DRI SOS | bar rows, coded now | photo rows, copied | ... | EOI

#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegWrite.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qm::jpeg {

class TCodedRows
{
public:
    // Codes every iMCU row of the photo (streamed blocks are decoded as
    // they are taken). EJpegError as WriteWithKeptBlocks does, and when
    // *stop turns true before the end.
    static std::shared_ptr<const TCodedRows> Code(const TJpegBlocks& photo, const std::atomic<bool>* stop = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int IMcuHeight() const { return FIMcuHeight; }

private:
    friend std::vector<std::uint8_t> WriteWithCodedRows(const TCodedRows&, int, int, const TPixelRows&, int);
    TCodedRows() = default;

    std::vector<std::uint8_t> FCoded; // the photo as coded, a JPEG of its own
    std::size_t FSof = 0;             // where its frame header starts
    std::size_t FHeaderEnd = 0;       // just after its SOS segment
    std::vector<std::pair<std::size_t, std::size_t>> FRows; // each row's bytes
    int FWidth = 0, FHeight = 0, FIMcuHeight = 0;
};

// WriteWithKeptBlocks from rows coded once: the photo's rows are copied as
// coded, and only the other rows are encoded.
std::vector<std::uint8_t> WriteWithCodedRows(const TCodedRows& photo, int photoTop, int photoRows,
                                             const TPixelRows& output, int photoTopInOutput);

// rows rows of the photo from top (whole iMCU rows) as a picture of their
// own, copied as coded: what CropRows makes of the blocks they came from.
std::vector<std::uint8_t> CropCodedRows(const TCodedRows& photo, int top, int rows);

} // namespace qm::jpeg
