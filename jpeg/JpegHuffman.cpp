/*
 * Turns a DHT table's counts and symbols into lookup tables for coding, decoding and skipping, and
 * answers the lookups that the fast table cannot. Define must succeed before the others are of
 * use: it fills every table in one pass over the codes. Decode in the header tries the fast table
 * first and comes to DecodeLong only for a longer code or for bits that match none.
 * CodesEverySymbol reads the same code lengths to tell whether the table can also write new
 * blocks.
 */
#include "jpeg/JpegHuffman.h"

namespace qm::jpeg::detail {

// Starts from an empty table, so a redefinition keeps nothing of the old one. After a refusal some
// entries may be filled, but Defined() stays false.
std::string THuffmanTable::Define(const std::uint8_t (&counts)[16], const std::uint8_t* symbols, int symbolCount)
{
    *this = THuffmanTable();
    int total = 0;
    for (const std::uint8_t count : counts)
        total += count;
    if (total != symbolCount || total > 256)
        return "a Huffman table whose counts do not match its symbols";
    // C.2: codes of each length follow the last of the shorter ones, shifted.
    std::uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = counts[length - 1];
        // Added to a code of this length, this gives its index in FSymbols. With two codes of
        // length 2 (00, 01), length 3 starts at code 4 with k = 2, so the offset is -2 and code 5
        // finds symbol 3.
        FValueOffset[std::size_t(length)] = k - std::int32_t(code);
        for (int i = 0; i < count; ++i, ++k, ++code) {
            // A code of all ones is reserved (C.2), so codes of a length never
            // fill all of its values.
            if (code + 1 >= (1u << length))
                return "a Huffman table with more codes than its lengths allow";
            const std::uint8_t symbol = symbols[k];
            FSymbols[std::size_t(k)] = symbol;
            // A symbol listed twice keeps its first, shortest code for encoding, while both codes
            // decode.
            if (FSize[symbol] == 0) {
                FSize[symbol] = std::uint8_t(length);
                FCode[symbol] = code;
            }
            const int run = symbol >> 4, size = symbol & 15;
            const int used = length + size;
            // Values of more than 10 bits are left to the careful decoder,
            // which refuses them.
            if (used <= kSkipBits && size <= 10) {
                // Symbol 0x21 with a code of 4 bits has run 2 and size 1: 5 bits used and 3 << 5,
                // so the entry is 101. The largest run gives 16 << 5, which stays below the
                // kSkipEnd bit.
                const std::uint16_t what = size > 0   ? std::uint16_t((run + 1) << 5)
                                           : run == 15 ? kSkipZeros
                                                       : kSkipEnd;
                const int spread = kSkipBits - length;
                for (std::uint32_t fill = 0; fill < (1u << spread); ++fill)
                    FSkip[(code << spread) | fill] = std::uint16_t(what | used);
            }
            if (length <= kFastBits) {
                const int spread = kFastBits - length;
                // Each value of the bits after the code gets the same entry. The length is at
                // least 1, so a filled entry is never 0.
                for (std::uint32_t fill = 0; fill < (1u << spread); ++fill)
                    FFast[(code << spread) | fill] = std::uint16_t(length << 8 | symbol);
            }
        }
        FMaxCode[std::size_t(length)] = count > 0 ? std::int32_t(code) - 1 : -1;
        code <<= 1;
    }
    FDefined = true;
    return {};
}

int THuffmanTable::DecodeLong(std::uint32_t peek, int* length) const
{
    // Every code of up to kFastBits bits was ruled out by the fast table. Going upwards, the first
    // length whose largest code is not below the leading bits is the right one.
    for (int l = kFastBits + 1; l <= 16; ++l) {
        const std::int32_t code = std::int32_t(peek >> (32 - l));
        if (FMaxCode[std::size_t(l)] >= 0 && code <= FMaxCode[std::size_t(l)]) {
            const std::int32_t index = code + FValueOffset[std::size_t(l)];
            if (index < 0 || index > 255)
                return -1;
            *length = l;
            return FSymbols[std::size_t(index)];
        }
    }
    return -1;
}

bool THuffmanTable::CodesEverySymbol(bool dc) const
{
    if (!FDefined)
        return false;
    if (dc) {
        for (int category = 0; category <= 11; ++category)
            if (!HasCode(category))
                return false;
        return true;
    }
    // EOB and ZRL have category 0, which the loop below leaves out.
    if (!HasCode(0x00) || !HasCode(0xF0))
        return false;
    for (int run = 0; run < 16; ++run)
        for (int category = 1; category <= 10; ++category)
            if (!HasCode(run << 4 | category))
                return false;
    return true;
}

} // namespace qm::jpeg::detail
