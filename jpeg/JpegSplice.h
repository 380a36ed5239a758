#pragma once
// A picture that keeps a photo's blocks, written without decoding them: the
// photo's coded bits are copied from its file into one scan with the rows
// beside it, which are coded with the photo's own Huffman tables
// (ISO/IEC 10918-1, F.1.2: a block's DC value is coded as the difference
// from the one before, so coding goes on after copied bits from the DC
// values the photo's rows reached; after RSTn it starts again from zero on a
// whole byte, F.1.2.3).
//
//   output: SOI [Adobe] DQT.. DHT.. SOF(new height) [DRI] SOS
//           | run, coded now | photo's rows, copied | run, coded now | EOI
//
// The photo's rows start on a whole byte with DC values of zero where they
// start its scan (or an interval of it) and the output's scan likewise (the
// bar below); else the first MCU is decoded and coded again after the run
// above it and the rest of the bits follow shifted. With restart markers,
// the source's interval is kept and the copied rows must keep their markers
// on its schedule.

#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegWrite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::jpeg::detail {

// Why the photo's coded bits cannot be copied (empty when they can): it
// was not streamed from its file's own bytes, its scan is not one sequential
// Huffman scan of every component, its data is damaged, or its tables lack
// codes that rows coded beside it may need.
std::string CannotSplice(const TJpegBlocks& photo);

// WriteWithKeptBlocks by copying, for output rows taken from the photo as
// `from` says (PhotoRowOfEachOutputRow); nullopt when it cannot be done so
// and the blocks must be coded again. EJpegError when the rows beside the
// photo cannot be coded.
std::optional<std::vector<std::uint8_t>> SpliceKeptBlocks(const TJpegBlocks& photo, const std::vector<int>& from,
                                                          const TPixelRows& output);

} // namespace qm::jpeg::detail
