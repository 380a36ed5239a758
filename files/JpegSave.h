#pragma once
// The picture of a JPEG save. A photo opened from a JPEG keeps its DCT
// blocks: only the bar (and, with the bar below, the photo's last partial
// block row) is encoded, with the photo's own tables and sampling, so that
// captions can be added, changed and removed any number of times without
// the photo losing quality. Where the blocks cannot be kept, every pixel is
// encoded at the photo's own quality and sampling.

#include "files/CaptionDocument.h"
#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegCodedRows.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct TJpegPicture {
    std::vector<std::uint8_t> Jpeg; // bare: SOI to EOI, no metadata segments
    // The bar rows actually written above the photo: the bar rounded up to
    // whole block rows, so that the photo's blocks start on a block row.
    int BarRowsAbove = 0;
    // Why the photo was encoded anew, for a JPEG source whose blocks were
    // not kept.
    std::optional<std::string> BlocksNotKept;
};

// The document's picture with its bar and caption. Where the blocks are kept
// only the rows that are encoded are composed, so that the photo's pixels
// are never held at full resolution a second time. A document of streamed
// blocks raises EJpegError where they cannot be written: there is no
// decoded picture to encode instead.
TJpegPicture EncodeJpegPicture(const TCaptionDocument& document);

// A JPEG's blocks upright (turned losslessly where its Exif orientation
// asks for it), or null with the reason when they cannot be kept. Blocks
// that need no turn are decoded only as a writer takes them (a single-scan
// JPEG's), and hold on to the bytes, which must outlive them. EJpegError
// when libjpeg refuses the data.
struct TUprightBlocks {
    std::shared_ptr<const jpeg::TJpegBlocks> Blocks;
    std::string CannotKeep; // why, when Blocks is null
};
TUprightBlocks UprightBlocksOf(const TFileBytes& bytes, int orientation);

// A JPEG's blocks, upright, ready to be kept by any number of saves: the
// file's own coded bits where every save can copy them (a sequential
// Huffman scan, walked once to find its rows), else its rows coded once
// (jpeg::TCodedRows), which costs a decode and an encode of every block.
class TReadyBlocks {
public:
    // Null when the blocks cannot be kept (UprightBlocksOf says why).
    // EJpegError when libjpeg refuses the data, or *stop turns true during
    // the coding.
    static std::shared_ptr<const TReadyBlocks> Make(std::shared_ptr<const TFileBytes> bytes, int orientation,
                                                    const std::atomic<bool>* stop);

    int IMcuHeight() const;
    int Height() const;
    // jpeg::WriteWithKeptBlocks of these blocks; jpeg::CropRows of them.
    std::vector<std::uint8_t> Write(int top, int rows, const jpeg::TPixelRows& output, int topInOutput) const;
    std::vector<std::uint8_t> Crop(int top, int rows) const;

private:
    std::shared_ptr<const TFileBytes> FBytes; // what FCopied copies from
    std::shared_ptr<const jpeg::TJpegBlocks> FCopied;
    std::shared_ptr<const jpeg::TCodedRows> FCoded;
};

// A JPEG's blocks made ready (TReadyBlocks) on a thread of its own from the
// moment a document is opened, so that each save of it copies them and
// encodes only the bar. Going away, it stops the coding at the next row and
// waits for its thread.
class TCodingAhead {
public:
    TCodingAhead(std::shared_ptr<const TFileBytes> bytes, int orientation);
    ~TCodingAhead();
    TCodingAhead(const TCodingAhead&) = delete;
    TCodingAhead& operator=(const TCodingAhead&) = delete;

    // Waits for the coding; null when the blocks cannot be kept, did not
    // read whole, or do not split into rows.
    std::shared_ptr<const TReadyBlocks> Rows() const;
    // Whether Rows() would return at once, waiting up to `wait` for it.
    bool Ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;

private:
    std::atomic<bool> FStop{false};
    std::shared_future<std::shared_ptr<const TReadyBlocks>> FRows;
};

// The rows written above a photo in a JPEG: the bar grown at its top to
// whole block rows, so that the photo's blocks start on a block row of the
// new picture (its own blocks where they are kept, else those encoded for
// it) and can be cut out of it unchanged. The composed row that the photo's
// fractional offset blends with the bar stays white rather than showing a
// sliver of the photo twice.
class TBarAbove {
public:
    // bar: the bar's composed rows (B, G, R, X), composedBar of them (none
    // for a bar of no rows), for a bar barRows high unrounded; width: the
    // photo's; iMcuHeight: its block row.
    TBarAbove(const QImage& bar, int width, int composedBar, float barRows, int iMcuHeight);
    // Whole block rows, at least composedBar.
    int Rows() const { return FAligned; }
    // Row y (0 <= y < Rows()) of the grown bar.
    const std::uint8_t* Row(int y) const;

private:
    const QImage& FBar;
    int FAligned;
    int FPad;
    int FBarRows;
    std::vector<std::uint8_t> FWhite;
};

// The bar ratio that makes a bar of exactly barRows rows over a picture of
// pictureRows rows, as the open computes it in single precision; the
// record stores it so that the bar comes off at exactly that row.
float RatioForBarRows(int barRows, int pictureRows);

} // namespace qm
