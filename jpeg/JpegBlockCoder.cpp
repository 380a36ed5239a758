/*
 * Encodes one block as Huffman symbols, each followed by its value's own bits. EncodeBlock sends
 * the DC difference and then the AC values in zig-zag order through PutValue, updating the
 * caller's pred for the component's next block.
 */
#include "jpeg/JpegBlockCoder.h"

#include <bit>
#include <cstdlib>

namespace qm::jpeg::detail {

const std::uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// A value's size category and its bits: the negative ones as one less, in
// the category's bits (F.1.2.1).
inline void PutValue(TBitWriter& writer, const THuffmanTable& table, int symbolHigh, int value)
{
    const unsigned magnitude = unsigned(std::abs(value));
    const int size = magnitude == 0 ? 0 : int(std::bit_width(magnitude));
    const int symbol = symbolHigh | size;
    writer.Put(table.Code(symbol), table.CodeLength(symbol));
    // For -3 the size is 2 and -4 is put, whose low two bits are 00; Extend turns these back into
    // 0 - 4 + 1 = -3.
    if (size > 0)
        writer.Put(std::uint32_t(value < 0 ? value - 1 : value), size);
}

} // namespace

void EncodeBlock(TBitWriter& writer, const THuffmanTable& dc, const THuffmanTable& ac, int& pred,
                 const std::int16_t* block)
{
    PutValue(writer, dc, 0, block[0] - pred);
    pred = block[0];
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = block[kZigZag[k]];
        if (value == 0) {
            ++run;
            continue;
        }
        // Long runs are split only once a value follows: 35 zeros give two ZRLs and a run of 3.
        // Trailing zeros need just the EOB.
        for (; run > 15; run -= 16)
            writer.Put(ac.Code(0xF0), ac.CodeLength(0xF0));
        PutValue(writer, ac, run << 4, value);
        run = 0;
    }
    if (run > 0)
        writer.Put(ac.Code(0x00), ac.CodeLength(0x00));
}

} // namespace qm::jpeg::detail
