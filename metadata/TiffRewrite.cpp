#include "metadata/TiffRewrite.h"

#include "metadata/TiffReader.h"
#include "metadata/TiffTags.h"
#include "platform/Endian.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qm {

namespace {

constexpr std::size_t DirectoryEntrySize = 12;

// Where the file's own bytes end when its last bytes are nothing but its
// first directory, maybe with that directory's XMP packet just before it
// (the layout a save leaves): there, so that a new save replaces them.
// Otherwise the file's length: every byte is kept.
std::int64_t OwnTailStart(std::uint64_t dirOffset, std::uint64_t dirSize, const std::uint8_t* xmpEntry,
                          std::uint64_t length, TEndianness e)
{
    const std::uint64_t dirEnd = dirOffset + dirSize;
    if (dirEnd != length && dirEnd + 1 != length)
        return static_cast<std::int64_t>(length);
    std::uint64_t tail = dirOffset;
    if (xmpEntry && TiffDataTypeSize(LoadUInt16(xmpEntry + 2, e)) == 1) {
        const std::uint64_t size = LoadUInt32(xmpEntry + 4, e);
        const std::uint64_t offset = LoadUInt32(xmpEntry + 8, e);
        const std::uint64_t end = offset + size;
        if (size > 4 && offset >= 8 && (end == dirOffset || end + 1 == dirOffset))
            tail = offset;
    }
    return static_cast<std::int64_t>(std::max<std::uint64_t>(tail, 8));
}

} // namespace

void RewriteTiffXMP(TStream& in, TStream& out, std::span<const std::uint8_t> packet)
{
    const std::int64_t start = in.Position();
    const auto header = PeekTiffHeader(in);
    const std::int64_t length = in.Size() - start;
    if (!header || header->FirstDirectoryOffset < 8 || length < 8)
        throw EInvalidTiffData();
    const TEndianness e = header->Endianness;

    // The first directory: entry count, entries, next-directory offset.
    const std::uint64_t dirOffset = header->FirstDirectoryOffset;
    if (dirOffset + 2 > static_cast<std::uint64_t>(length))
        throw EInvalidTiffData();
    in.SetPosition(start + static_cast<std::int64_t>(dirOffset));
    std::uint8_t countBytes[2];
    in.ReadBuffer(countBytes, 2);
    const std::uint16_t count = LoadUInt16(countBytes, e);
    const std::uint64_t dirSize = 2 + std::uint64_t{count} * DirectoryEntrySize + 4;
    if (dirOffset + dirSize > static_cast<std::uint64_t>(length))
        throw EInvalidTiffData();
    std::vector<std::uint8_t> entries(std::size_t{count} * DirectoryEntrySize + 4);
    in.ReadBuffer(entries.data(), entries.size());
    const std::uint8_t* nextOffset = entries.data() + entries.size() - 4;

    std::vector<std::vector<std::uint8_t>> kept;
    const std::uint8_t* oldXMP = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + i * DirectoryEntrySize;
        if (LoadUInt16(entry, e) == ttag::XMP)
            oldXMP = entry;
        else
            kept.emplace_back(entry, entry + DirectoryEntrySize);
    }
    if (packet.empty() && !oldXMP) {
        in.SetPosition(start);
        out.CopyFrom(in, length);
        return;
    }

    // What an earlier save appended is replaced, not left behind.
    const std::int64_t keptLength = OwnTailStart(dirOffset, dirSize, oldXMP, static_cast<std::uint64_t>(length), e);
    const std::uint64_t packetOffset = static_cast<std::uint64_t>(keptLength) + (keptLength & 1);
    // A packet of up to four bytes sits in the entry itself.
    const std::uint64_t storedPacket = packet.size() > 4 ? packet.size() : 0;
    const std::uint64_t packetEnd = packetOffset + storedPacket;
    const std::uint64_t newDirOffset = packetEnd + (packetEnd & 1);
    const std::size_t newCount = kept.size() + (packet.empty() ? 0 : 1);
    if (newCount > 0xFFFF || packet.size() > std::numeric_limits<std::uint32_t>::max() ||
        newDirOffset + 2 + newCount * DirectoryEntrySize + 4 > std::numeric_limits<std::uint32_t>::max())
        throw ETiffTooLarge();

    if (!packet.empty()) {
        std::vector<std::uint8_t> xmp(DirectoryEntrySize);
        StoreUInt16(xmp.data(), ttag::XMP, e);
        StoreUInt16(xmp.data() + 2, tdByte, e);
        StoreUInt32(xmp.data() + 4, static_cast<std::uint32_t>(packet.size()), e);
        if (storedPacket == 0)
            std::copy(packet.begin(), packet.end(), xmp.begin() + 8);
        else
            StoreUInt32(xmp.data() + 8, static_cast<std::uint32_t>(packetOffset), e);
        const auto at = std::find_if(kept.begin(), kept.end(),
                                     [&](const auto& entry) { return LoadUInt16(entry.data(), e) > ttag::XMP; });
        kept.insert(at, std::move(xmp));
    }

    // Header with the new first-directory offset, then the old bytes.
    std::uint8_t head[8];
    in.SetPosition(start);
    in.ReadBuffer(head, 4);
    StoreUInt32(head + 4, static_cast<std::uint32_t>(newDirOffset), e);
    out.WriteBuffer(head, 8);
    in.SetPosition(start + 8);
    if (keptLength > 8)
        out.CopyFrom(in, keptLength - 8);

    const std::uint8_t zero = 0;
    if (keptLength & 1)
        out.WriteBuffer(&zero, 1);
    if (storedPacket != 0)
        out.WriteBuffer(packet.data(), packet.size());
    if (packetEnd & 1)
        out.WriteBuffer(&zero, 1);
    std::vector<std::uint8_t> dir(2);
    StoreUInt16(dir.data(), static_cast<std::uint16_t>(newCount), e);
    for (const auto& entry : kept)
        dir.insert(dir.end(), entry.begin(), entry.end());
    dir.insert(dir.end(), nextOffset, nextOffset + 4);
    out.WriteBuffer(dir.data(), dir.size());
}

} // namespace qm
