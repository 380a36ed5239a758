#pragma once
// One 8 x 8 block of a sequential Huffman scan, decoded or encoded
// (ISO/IEC 10918-1, F.1.2 and F.2.2): the DC value as a difference from
// the component's last one, then the AC values in zig-zag order as
// (zero run, size) symbols with the value's bits, ZRL for 16 zeros, EOB
// for the rest.
//
//   block:  DC: code(size) bits | AC: code(run, size) bits ... [ZRL] ... [EOB]

#include "jpeg/JpegBits.h"
#include "jpeg/JpegHuffman.h"

#include <cstdint>

namespace qm::jpeg::detail {

// The natural (row-major) index of each zig-zag position.
extern const std::uint8_t kZigZag[64];

enum class EBlockDamage { None, BadCode, BeyondBaseline };

// The value that `size` bits spell (F.2.2.1, EXTEND).
inline int Extend(std::uint32_t bits, int size)
{
    return bits < (1u << (size - 1)) ? int(bits) - (1 << size) + 1 : int(bits);
}

// Reads one block, into natural order when Store (the block zeroed before);
// pred is the component's DC value, updated. Values a baseline coder of
// 8-bit samples cannot hold are damage here: the blocks are copied into
// a baseline scan.
template <bool Store>
EBlockDamage DecodeBlock(TBitReader& reader, const THuffmanTable& dc, const THuffmanTable& ac, int& pred,
                         std::int16_t* block)
{
    int length = 0;
    std::uint32_t peek = reader.Peek();
    const int category = dc.Decode(peek, &length);
    if (category < 0)
        return EBlockDamage::BadCode;
    if (category > 11)
        return EBlockDamage::BeyondBaseline;
    if (category > 0)
        pred += Extend((peek << length) >> (32 - category), category);
    reader.Skip(length + category);
    if (pred < -1024 || pred > 1023)
        return EBlockDamage::BeyondBaseline;
    if constexpr (Store)
        block[0] = std::int16_t(pred);
    for (int k = 1; k < 64;) {
        peek = reader.Peek();
        if constexpr (!Store) {
            // Most codes and their values fit one look-up.
            const std::uint16_t skip = ac.Skip(peek);
            if (skip != 0) {
                reader.Skip(skip & THuffmanTable::kSkipUsed);
                if (skip & THuffmanTable::kSkipEnd)
                    break;
                k += skip & THuffmanTable::kSkipZeros ? 16 : skip >> 5;
                // A ZRL must leave a value to come; a value must fall within.
                if (k > ((skip & THuffmanTable::kSkipZeros) ? 63 : 64))
                    return EBlockDamage::BadCode;
                continue;
            }
        }
        const int symbol = ac.Decode(peek, &length);
        if (symbol < 0)
            return EBlockDamage::BadCode;
        const int run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            reader.Skip(length);
            if (run != 15)
                break;
            k += 16;
            if (k > 63)
                return EBlockDamage::BadCode;
            continue;
        }
        if (size > 10)
            return EBlockDamage::BeyondBaseline;
        k += run;
        if (k > 63)
            return EBlockDamage::BadCode;
        if constexpr (Store)
            block[kZigZag[k]] = std::int16_t(Extend((peek << length) >> (32 - size), size));
        reader.Skip(length + size);
        ++k;
    }
    return EBlockDamage::None;
}

// Writes one block given in natural order; pred as above. Every symbol
// needed must have a code and every value fit a baseline scan (the caller
// makes sure).
void EncodeBlock(TBitWriter& writer, const THuffmanTable& dc, const THuffmanTable& ac, int& pred,
                 const std::int16_t* block);

} // namespace qm::jpeg::detail
