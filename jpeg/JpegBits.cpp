/*
 * Reads and writes the entropy-coded bits of a scan through 64-bit buffers, undoing and redoing
 * the 0x00 stuffed after each 0xFF. The reader keeps unread bits at the top of its buffer and
 * stops loading at a marker, which NextMarker steps over before the next interval can be read. The
 * writer keeps pending bits at the bottom and sends out whole bytes. CopyBits moves a bit range
 * between two reader positions into a writer.
 */
#include "jpeg/JpegBits.h"

namespace qm::jpeg::detail {

TBitReader::TBitReader(const std::uint8_t* data, std::size_t size, TBitPosition at)
    : FData(data), FSize(size), FNext(at.Byte)
{
    if (at.Bit > 0) {
        Fill();
        Skip(at.Bit);
    }
}

void TBitReader::Fill()
{
    while (FCount <= 56) {
        // Four bytes at once where none of them is 0xFF.
        if (FCount <= 32 && FNext + 4 <= FSize) {
            const std::uint32_t word = std::uint32_t(FData[FNext]) << 24 | std::uint32_t(FData[FNext + 1]) << 16 |
                                       std::uint32_t(FData[FNext + 2]) << 8 | FData[FNext + 3];
            const std::uint32_t inverted = ~word;
            // A 0xFF in word is a zero byte in inverted, and this test is zero only when inverted
            // has no zero byte.
            if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
                FBuffer |= std::uint64_t(word) << (32 - FCount);
                FCount += 32;
                FNext += 4;
                continue;
            }
        }
        if (FNext >= FSize) {
            FAtMarker = true;
            return;
        }
        std::uint8_t byte = FData[FNext];
        if (byte == 0xFF) {
            if (FNext + 1 >= FSize || FData[FNext + 1] != 0x00) {
                FAtMarker = true;
                return;
            }
            ++FNext;
        }
        ++FNext;
        FBuffer |= std::uint64_t(byte) << (56 - FCount);
        FCount += 8;
    }
}

TBitPosition TBitReader::Position() const
{
    // The unread bits are the last ones loaded: step back over as many
    // data bytes, each 0xFF with its stuffed 0x00.
    std::size_t at = FNext;
    const int count = FCount > 0 ? FCount : 0;
    const int bytes = (count + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        if (at >= 2 && FData[at - 1] == 0x00 && FData[at - 2] == 0xFF)
            at -= 2;
        else
            --at;
    }
    // With 12 bits unread the loop goes back two bytes, and (8 - 4) % 8 = 4 bits of that byte are
    // already read.
    return {at, (8 - count % 8) % 8};
}

int TBitReader::NextMarker()
{
    if (FCount >= 8)
        return -1;
    if (!FAtMarker) {
        Fill();
        if (FCount >= 8)
            return -1;
    }
    // Repeated 0xFF bytes may precede a marker's kind; the last one is checked below through FNext
    // - 1.
    while (FNext < FSize && FData[FNext] == 0xFF)
        ++FNext;
    if (FNext >= FSize || FNext == 0 || FData[FNext - 1] != 0xFF)
        return -1;
    const int kind = FData[FNext++];
    FBuffer = 0;
    FCount = 0;
    FAtMarker = false;
    return kind;
}

void TBitWriter::Flush32()
{
    // Up to 7 bits stay behind. Bits already sent remain above them in FBuffer, and the cast to a
    // byte drops them.
    while (FCount >= 8) {
        FCount -= 8;
        Emit(std::uint8_t(FBuffer >> FCount));
    }
}

void TBitWriter::PadToByte()
{
    // With 13 bits pending, 13 % 8 = 5, so three ones are added.
    if (FCount % 8 != 0)
        Put(0xFF, 8 - FCount % 8);
    Flush32();
}

void TBitWriter::CopyBits(const std::uint8_t* data, TBitPosition from, TBitPosition to)
{
    if (from.Byte == to.Byte) {
        const int bits = to.Bit - from.Bit;
        if (bits > 0)
            Put(std::uint32_t(data[from.Byte] >> (8 - to.Bit)), bits);
        return;
    }
    std::size_t at = from.Byte;
    if (from.Bit > 0) {
        Put(data[at], 8 - from.Bit);
        at += data[at] == 0xFF ? 2 : 1;
    }
    // Otherwise the bytes land at a new bit offset, where different bytes become 0xFF, so stuffing
    // has to be redone.
    if (FCount % 8 == 0) {
        // On a byte boundary: the bytes go as they are, stuffing and all.
        Flush32();
        Append(data + at, to.Byte - at);
    } else {
        while (at < to.Byte) {
            const std::uint8_t byte = data[at];
            at += byte == 0xFF ? 2 : 1;
            Put(byte, 8);
        }
    }
    if (to.Bit > 0)
        Put(std::uint32_t(data[to.Byte] >> (8 - to.Bit)), to.Bit);
}

} // namespace qm::jpeg::detail
