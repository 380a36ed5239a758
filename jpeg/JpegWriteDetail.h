#pragma once
// The kept-blocks writer's parts that the coded-rows writer shares.

#include "jpeg/JpegWrite.h"
#include "jpeg/LibJpeg.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qm::jpeg::detail {

// Whether a written scan gets a restart marker after every iMCU row.
enum class ERestarts { None, EveryRow };

// Refuses photo rows [photoTop, photoTop + photoRows) of a photo of
// width x height, in iMCU rows of iMcuHeight, placed at photoTopInOutput in
// the output, unless they fit both and start on whole iMCU rows.
void CheckPlacement(int width, int height, int iMcuHeight, int photoTop, int photoRows, const TPixelRows& output,
                    int photoTopInOutput);

// For each iMCU row of the output, the photo's iMCU row it takes whole, or
// -1 for a row encoded from the output's pixels (the bar, and a row the
// photo only partly fills).
std::vector<int> PhotoRowOfEachOutputRow(int iMcuHeight, int photoTop, int photoRows, int outputHeight,
                                         int photoTopInOutput);

// Rows [first, last) of pixels as a picture of their own, encoded as the
// photo was: its quantization tables, sampling factors and colour space,
// with libjpeg's standard Huffman tables. Given a coder, each MCU's blocks
// go to it instead, and the bytes hold no scan data.
std::vector<std::uint8_t> EncodeLikePhoto(const TJpegBlocks& photo, const TPixelRows& pixels, int first, int last,
                                          ERestarts restarts, jpeg_entropy_encoder* coder = nullptr);

// WriteWithKeptBlocks, with or without restart markers; raises EJpegError
// between two rows once *stop is true.
std::vector<std::uint8_t> WriteKeptBlocks(const TJpegBlocks& photo, int photoTop, int photoRows,
                                          const TPixelRows& output, int photoTopInOutput, ERestarts restarts,
                                          const std::atomic<bool>* stop = nullptr);

} // namespace qm::jpeg::detail
