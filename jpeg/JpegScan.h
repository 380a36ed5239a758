#pragma once
// A sequential Huffman-coded JPEG of one scan that holds every component
// (ISO/IEC 10918-1, B.2 and F.2.2), read by our own walk: its header, and
// where each row of MCUs starts and ends in the entropy-coded data with the
// DC values the coder had reached there, so that rows can be copied into
// another scan without being decoded and coded again.
//
//   file:   SOI | APPn COM DQT DHT ... SOF0/1 ... DRI ... | SOS | data ........ | EOI
//   data:   | MCU row 0 ........ | MCU row 1 ... [RSTn] ... | ... | last MCU row |
//   rows:   Rows[r].End = the bit after MCU row r - 1; Rows[r].Start = where row
//           r starts (after an RSTn that falls there); Rows[McuRows].End = the
//           data's last bit.
//
// An MCU holds each component's H x V blocks in turn, left to right then top
// to bottom; a grey scan's MCU is one block. A row of MCUs is an iMCU row.

#include "jpeg/JpegBits.h"
#include "jpeg/JpegHuffman.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::jpeg::detail {

struct TScanComponent
{
    int Id = 0;
    int H = 1, V = 1;
    int DcTable = 0, AcTable = 0;
};

struct TSegment
{
    std::size_t Begin = 0; // at its 0xFF
    std::size_t End = 0;
};

struct TScanHeader
{
    std::vector<TSegment> Tables; // DQT and DHT, in the file's order
    TSegment Frame;               // SOF0 or SOF1
    int Width = 0, Height = 0;
    int RestartInterval = 0; // MCUs; 0 for none
    std::vector<TScanComponent> Components;
    std::array<THuffmanTable, 4> Dc, Ac;
    std::size_t DataBegin = 0; // the byte after the SOS segment
    int McusPerRow = 0, McuRows = 0;
    int BlocksPerMcu = 0;
};

// The header of data; empty when read, else why the data is no such JPEG
// (or damaged before its scan).
std::string ReadScanHeader(const std::uint8_t* data, std::size_t size, TScanHeader& header);

struct TRowBoundary
{
    TBitPosition End;
    TBitPosition Start;
    std::array<int, 4> Predictors{}; // the DC values at End
    bool Restarted = false;          // an RSTn between End and Start
};

// Walks every MCU; EJpegError for damage (a code no table holds, a value
// a baseline scan cannot hold, data ending early, a wrong or missing RSTn,
// a marker inside the data, anything but the end-of-image marker after the
// data).
std::vector<TRowBoundary> WalkScan(const std::uint8_t* data, std::size_t size, const TScanHeader& header);

// The blocks of the MCU at `at` (natural order, BlocksPerMcu x 64), with
// the DC values before it in predictors, updated; returns where the next
// MCU starts. EJpegError for damage.
TBitPosition DecodeMcu(const std::uint8_t* data, std::size_t size, const TScanHeader& header, TBitPosition at,
                       std::array<int, 4>& predictors, std::int16_t* blocks);

} // namespace qm::jpeg::detail
