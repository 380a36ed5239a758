#pragma once
// Writing JPEGs: a picture whose photo part keeps a source's blocks
// unchanged, a photo cut out of its blocks, and plain encoding of pixels.
// Every output is a bare JPEG (SOI, tables, frame, scans, EOI) without APPn
// segments, but for the Adobe segment an RGB-coded picture needs to be read
// as RGB; the caller adds the metadata.

#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegQuality.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::jpeg {

// Row(y) is row y (0 <= y < Height) of Width pixels of 4 bytes B, G, R, X:
// the byte order of Qt's Format_RGB32 on a little-endian machine. A row must
// stay valid until the next call.
struct TPixelRows
{
    int Width = 0;
    int Height = 0;
    std::function<const std::uint8_t*(int y)> Row;
};

// A picture of output's size whose rows [photoTopInOutput, +photoRows) are
// the photo's rows [photoTop, +photoRows). Each iMCU row of the output that
// lies wholly in that area gets the photo's blocks unchanged; every other one
// is encoded from output.Row with the photo's quantization tables, sampling
// and colour space. photoTop and photoTopInOutput must be whole iMCU rows and
// output as wide as the photo; else, or when the photo's blocks cannot be
// kept, EJpegError. Blocks streamed from the photo's own file keep its coded
// bits, Huffman tables and restart interval where its scan allows
// (JpegSplice.h); any others are coded again with the standard tables.
std::vector<std::uint8_t> WriteWithKeptBlocks(const TJpegBlocks& photo, int photoTop, int photoRows,
                                              const TPixelRows& output, int photoTopInOutput);

// Empty when every WriteWithKeptBlocks and CropRows of these blocks copies
// their file's coded bits, wherever it puts the photo's rows: streamed
// blocks of one sequential Huffman scan whose tables code every symbol, with
// no restart interval or one that divides an iMCU row. Else why not. The
// first call walks the whole scan (damage is a reason, never an error);
// the object is then read only, so that writes may follow from any thread.
std::string CannotAlwaysCopy(const TJpegBlocks& photo);

// rows rows of the photo from top (whole iMCU rows) as a picture of their
// own, all blocks unchanged.
std::vector<std::uint8_t> CropRows(const TJpegBlocks& photo, int top, int rows);

// barRows rounded up to whole iMCU rows of the photo.
int AlignedBarRows(int barRows, int iMcuHeight);

// Encodes pixels at an IJG quality (1..100) with optimized Huffman tables.
std::vector<std::uint8_t> EncodePixels(const TPixelRows& pixels, int quality, ESampling sampling);
// The pixel rows of an iMCU row that EncodePixels makes with a sampling.
int IMcuHeightOf(ESampling sampling);

} // namespace qm::jpeg
