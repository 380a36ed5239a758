#pragma once
// One Huffman table of a JPEG's DHT segment, for both directions
// (ISO/IEC 10918-1, Annex C: the codes follow from the count of codes of each
// length and the symbols in order). Decoding looks up the next kFastBits
// bits at once; longer codes are found by their length's largest code
// (F.2.2.3).
//
//   DHT table:  Tc/Th | L1 .. L16 (codes of each length) | symbols, shortest code first

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qm::jpeg::detail {

class THuffmanTable
{
public:
    static constexpr int kFastBits = 9;

    // counts[i]: codes of length i + 1. The reason the table is no valid
    // code (more symbols than codes of their lengths allow), or empty.
    std::string Define(const std::uint8_t (&counts)[16], const std::uint8_t* symbols, int symbolCount);

    bool Defined() const { return FDefined; }
    bool HasCode(int symbol) const { return FSize[std::size_t(symbol)] != 0; }
    int CodeLength(int symbol) const { return FSize[std::size_t(symbol)]; }
    std::uint32_t Code(int symbol) const { return FCode[std::size_t(symbol)]; }

    // The symbol whose code starts the 32 bits `peek` (most significant bit
    // first), and its length in *length; -1 when no code matches.
    int Decode(std::uint32_t peek, int* length) const
    {
        const std::uint16_t fast = FFast[peek >> (32 - kFastBits)];
        if (fast != 0) {
            *length = fast >> 8;
            return fast & 0xFF;
        }
        return DecodeLong(peek, length);
    }

    // For an AC table read only to find where blocks end: what the next
    // kSkipBits bits hold when they hold a whole code and its value's bits,
    // else 0. Bits used (kSkipUsed), then either kSkipEnd (EOB), kSkipZeros
    // (ZRL), or the zig-zag positions passed (run + 1) from bit 5.
    static constexpr int kSkipBits = 11;
    static constexpr std::uint16_t kSkipUsed = 31, kSkipEnd = 1 << 10, kSkipZeros = 1 << 11;
    std::uint16_t Skip(std::uint32_t peek) const { return FSkip[peek >> (32 - kSkipBits)]; }

    // Whether every symbol a baseline coder of 8-bit samples can need has a
    // code: DC categories 0..11, or AC runs 0..15 of categories 1..10 with
    // EOB and ZRL (F.1.2).
    bool CodesEverySymbol(bool dc) const;

private:
    int DecodeLong(std::uint32_t peek, int* length) const;

    bool FDefined = false;
    std::array<std::uint8_t, 256> FSize{};
    std::array<std::uint32_t, 256> FCode{};
    std::array<std::uint16_t, 1 << kFastBits> FFast{}; // length << 8 | symbol; 0 for a longer code
    std::array<std::int32_t, 17> FMaxCode{};            // per length; -1 when none
    std::array<std::int32_t, 17> FValueOffset{};
    std::array<std::uint8_t, 256> FSymbols{};
    std::array<std::uint16_t, 1 << kSkipBits> FSkip{};
};

} // namespace qm::jpeg::detail
