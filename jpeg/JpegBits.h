#pragma once
// The bits of a scan's entropy-coded data (ISO/IEC 10918-1, F.1.2.3 and
// F.2.2.5): most significant bit first; a data byte 0xFF is followed by a
// stuffed 0x00; any other byte after 0xFF makes a marker, which ends the
// data (RSTn between intervals, EOI at the end).
//
//   bytes:     | b7..b0 | 0xFF 0x00 | b7..b0 | ... | 0xFF 0xDn (RSTn) | ...
//   position:  Byte = a data byte's first byte (its 0xFF when stuffed),
//              Bit  = bits of it already read, 0..7

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::jpeg::detail {

struct TBitPosition
{
    std::size_t Byte = 0;
    int Bit = 0;
};

class TBitReader
{
public:
    // Reads data[at ..] up to the first marker (or end).
    TBitReader(const std::uint8_t* data, std::size_t size, TBitPosition at);

    // The next 32 bits, zeros past the data's end.
    std::uint32_t Peek()
    {
        if (FCount < 32 && !FAtMarker)
            Fill();
        return std::uint32_t(FBuffer >> 32);
    }
    void Skip(int bits)
    {
        FBuffer <<= bits;
        FCount -= bits;
    }
    // 0 < bits <= 16.
    std::uint32_t Take(int bits)
    {
        const std::uint32_t value = Peek() >> (32 - bits);
        Skip(bits);
        return value;
    }
    // Whether more bits were read than the data holds before its marker.
    bool Overrun() const { return FCount < 0; }
    TBitPosition Position() const;
    // After the last bits of an interval: the padding is let go of and the
    // next bytes must be a marker; returns the byte after 0xFF (its kind)
    // and steps over it, or -1 when whole bytes of data or the file's end
    // come first.
    int NextMarker();

private:
    void Fill();

    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FNext; // the next byte to load
    std::uint64_t FBuffer = 0;
    // Bits of data in FBuffer, from its top; negative once the zeros that
    // stand in past a marker are read.
    int FCount = 0;
    bool FAtMarker = false;
};

class TBitWriter
{
public:
    explicit TBitWriter(std::vector<std::uint8_t>& out) : FOut(out) {}

    // 0 <= bits <= 24.
    void Put(std::uint32_t value, int bits)
    {
        FBuffer = FBuffer << bits | (value & ((1u << bits) - 1));
        FCount += bits;
        if (FCount >= 32)
            Flush32();
    }
    // Pads with ones to a whole byte (F.1.2.3), as a marker or the end needs.
    void PadToByte();
    bool Aligned() const { return FCount == 0; }
    // Appends bytes that already are entropy-coded data; only when Aligned.
    void Append(const std::uint8_t* bytes, std::size_t size) { FOut.insert(FOut.end(), bytes, bytes + size); }
    void Marker(std::uint8_t kind)
    {
        FOut.push_back(0xFF);
        FOut.push_back(kind);
    }
    // Copies the data bits between two positions of data: the bits of the
    // first byte not yet read, then whole bytes unstuffed and stuffed again,
    // then the bits read of the last.
    void CopyBits(const std::uint8_t* data, TBitPosition from, TBitPosition to);

private:
    void Flush32();
    void Emit(std::uint8_t byte)
    {
        FOut.push_back(byte);
        if (byte == 0xFF)
            FOut.push_back(0x00);
    }

    std::vector<std::uint8_t>& FOut;
    std::uint64_t FBuffer = 0;
    int FCount = 0;
};

} // namespace qm::jpeg::detail
