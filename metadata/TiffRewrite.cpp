#include "metadata/TiffRewrite.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataBlock.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffTags.h"
#include "metadata/TiffWriter.h"
#include "platform/Endian.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

namespace {

using TEntries = std::vector<std::vector<std::uint8_t>>;

// The first directory as found: where it lies and how long it is, its tag
// 700 entry (null without one) and every other entry.
struct TFirstDirectory {
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    const std::uint8_t* XMPEntry = nullptr;
    TEntries Others;
};

// Where an entry's value lies outside the directory, as [offset, end);
// nothing for a value held in the entry itself or of an unknown type.
std::optional<std::pair<std::uint64_t, std::uint64_t>> OutOfLineValue(const std::uint8_t* entry, TEndianness e)
{
    const std::uint64_t bytes = std::uint64_t{TiffDataTypeSize(LoadUInt16(entry + 2, e))} * LoadUInt32(entry + 4, e);
    if (bytes <= 4)
        return std::nullopt;
    const std::uint64_t offset = LoadUInt32(entry + 8, e);
    return std::pair{offset, offset + bytes};
}

// Where the file's own bytes end when its last bytes are nothing but its
// first directory, maybe with that directory's XMP packet just before it
// (the layout a save leaves): there, so that a new save replaces them.
// Otherwise, or when anything else the directory names lies there, the
// file's length: every byte is kept.
std::int64_t OwnTailStart(TStream& in, std::int64_t start, const TFirstDirectory& dir, std::uint64_t length,
                          TEndianness e)
{
    const std::uint64_t dirEnd = dir.Offset + dir.Size;
    if (dirEnd != length && dirEnd + 1 != length)
        return static_cast<std::int64_t>(length);
    std::uint64_t tail = dir.Offset;
    if (dir.XMPEntry && TiffDataTypeSize(LoadUInt16(dir.XMPEntry + 2, e)) == 1) {
        const auto value = OutOfLineValue(dir.XMPEntry, e);
        const bool beforeDirectory = value && (value->second == dir.Offset || value->second + 1 == dir.Offset);
        if (beforeDirectory && value->first >= TiffHeaderSize) {
            // Only a packet: bytes that do not read as one may be anything.
            const auto headSize = std::min<std::uint64_t>(value->second - value->first, 256);
            std::string head(static_cast<std::size_t>(headSize), '\0');
            in.SetPosition(start + static_cast<std::int64_t>(value->first));
            in.ReadBuffer(head.data(), head.size());
            if (OpensAsXMPPacket(head))
                tail = value->first;
        }
    }
    for (const auto& entry : dir.Others)
        if (const auto value = OutOfLineValue(entry.data(), e); value && value->second > tail && value->first < length)
            return static_cast<std::int64_t>(length);
    return static_cast<std::int64_t>(std::max<std::uint64_t>(tail, TiffHeaderSize));
}

// Adds shift to each of an entry's count offsets of the given type (Word or
// LongWord); false for another type or a sum that does not fit.
bool AddToOffsets(std::uint8_t* values, std::uint16_t type, std::uint32_t count, std::uint32_t shift, TEndianness e)
{
    if (type != tdWord && type != tdLongWord)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* value = values + std::size_t{i} * TiffDataTypeSize(type);
        const std::uint64_t moved =
            std::uint64_t{type == tdWord ? LoadUInt16(value, e) : LoadUInt32(value, e)} + shift;
        if (moved > (type == tdWord ? 0xFFFFu : std::numeric_limits<std::uint32_t>::max()))
            return false;
        if (type == tdWord)
            StoreUInt16(value, static_cast<std::uint16_t>(moved), e);
        else
            StoreUInt32(value, static_cast<std::uint32_t>(moved), e);
    }
    return true;
}

// Bytes of the file that are written changed: where they lie in it, and
// what they become.
struct TPatch {
    std::uint64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
};

// The file's own bytes behind its header move by shift, to make room for a
// maker note at its old place: every offset its first directory holds moves
// along, those of the strips too. Answers the strips' offsets as they are
// to be written when they lie outside the directory. EUnwritableTiffData
// for a file whose bytes cannot all be found from that directory: with
// further directories, tiles, free space, sub-directories, a thumbnail or a
// value of a type this model does not know.
std::optional<TPatch> MoveOwnBytes(TStream& in, std::int64_t start, TEntries& entries, bool hasNext,
                                   std::uint64_t keptLength, std::uint32_t shift, TEndianness e)
{
    if (hasNext)
        throw EUnwritableTiffData();
    std::optional<TPatch> strips;
    for (auto& entry : entries) {
        const std::uint16_t tag = LoadUInt16(entry.data(), e);
        const std::uint16_t type = LoadUInt16(entry.data() + 2, e);
        const std::uint32_t count = LoadUInt32(entry.data() + 4, e);
        if ((IsForeignOffsetTag(tag) && tag != ttag::StripOffsets) || IsTiffStructureTag(tag) ||
            TiffDataTypeSize(type) == 0)
            throw EUnwritableTiffData();
        const auto value = OutOfLineValue(entry.data(), e);
        if (tag == ttag::StripOffsets) {
            if (!value) {
                if (!AddToOffsets(entry.data() + 8, type, count, shift, e))
                    throw EUnwritableTiffData();
            } else {
                if (value->first < TiffHeaderSize || value->second > keptLength)
                    throw EUnwritableTiffData();
                strips.emplace(TPatch{value->first, std::vector<std::uint8_t>(value->second - value->first)});
                in.SetPosition(start + static_cast<std::int64_t>(value->first));
                in.ReadBuffer(strips->Bytes.data(), strips->Bytes.size());
                if (!AddToOffsets(strips->Bytes.data(), type, count, shift, e))
                    throw EUnwritableTiffData();
            }
        }
        if (value && !AddToOffsets(entry.data() + 8, tdLongWord, 1, shift, e))
            throw ETiffTooLarge();
    }
    return strips;
}

// Copies the bytes [from, to) of in (counted from start) to out, with a
// patch that lies among them written in place of what it replaces.
void CopyPatched(TStream& in, TStream& out, std::int64_t start, std::uint64_t from, std::uint64_t to,
                 const std::optional<TPatch>& patch)
{
    // A count of nothing would copy the whole stream.
    const auto copy = [&](std::uint64_t begin, std::uint64_t end) {
        if (end <= begin)
            return;
        in.SetPosition(start + static_cast<std::int64_t>(begin));
        out.CopyFrom(in, static_cast<std::int64_t>(end - begin));
    };
    if (!patch) {
        copy(from, to);
        return;
    }
    copy(from, patch->Offset);
    out.WriteBuffer(patch->Bytes.data(), patch->Bytes.size());
    copy(patch->Offset + patch->Bytes.size(), to);
}

std::uint64_t Even(std::uint64_t n) { return n + (n & 1); }

// The maker note that keeps its offset, as the camera's own offsets inside
// it need: one whose values are in the file's byte order (the maker note's
// own values are in that of the Exif it came in, which nothing turns) and
// whose old place lies behind a header. Otherwise nothing, and the maker
// note is laid out with the other values.
const TExifTag* PinnedMakerNote(TTiffContent& camera, bool sameByteOrder)
{
    const TExifTag* makerNote = camera.Section(TExifSectionKind::esDetails).Find(ttag::MakerNote);
    if (sameByteOrder && makerNote && makerNote->Data.size() > 4 && camera.MakerNoteOffset &&
        *camera.MakerNoteOffset >= TiffHeaderSize)
        return makerNote;
    camera.MakerNoteOffset.reset();
    return nullptr;
}

// Puts an entry among the others in ascending tag order.
void Insert(TEntries& entries, std::vector<std::uint8_t> entry, TEndianness e)
{
    const std::uint16_t tag = LoadUInt16(entry.data(), e);
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& other) { return LoadUInt16(other.data(), e) > tag; });
    entries.insert(at, std::move(entry));
}

} // namespace

void RewriteTiffXMP(TStream& in, TStream& out, std::span<const std::uint8_t> packet, const TTiffContent* camera)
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
    const std::uint64_t dirSize = 2 + std::uint64_t{count} * TiffDirectoryEntrySize + 4;
    if (dirOffset + dirSize > static_cast<std::uint64_t>(length))
        throw EInvalidTiffData();
    std::vector<std::uint8_t> entries(std::size_t{count} * TiffDirectoryEntrySize + 4);
    in.ReadBuffer(entries.data(), entries.size());
    const std::uint8_t* nextOffset = entries.data() + entries.size() - 4;

    TFirstDirectory first{dirOffset, dirSize, nullptr, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + i * TiffDirectoryEntrySize;
        if (LoadUInt16(entry, e) == ttag::XMP)
            first.XMPEntry = entry;
        else
            first.Others.emplace_back(entry, entry + TiffDirectoryEntrySize);
    }
    if (packet.empty() && !first.XMPEntry && !camera) {
        in.SetPosition(start);
        out.CopyFrom(in, length);
        return;
    }

    // What an earlier save appended is replaced, not left behind.
    const auto keptLength =
        static_cast<std::uint64_t>(OwnTailStart(in, start, first, static_cast<std::uint64_t>(length), e));
    TEntries& kept = first.Others;
    std::uint64_t cameraOffset = Even(keptLength);
    std::uint32_t shift = 0;
    std::optional<TPatch> strips;
    TTiffContent placed;
    const TExifTag* makerNote = nullptr;
    TTiffBeside beside;
    if (camera) {
        placed = InByteOrder(*camera, e);
        makerNote = PinnedMakerNote(placed, camera->Endianness == e);
        // The photo's tags and directories take the place of the file's own.
        const auto replaced = [&](const std::vector<std::uint8_t>& entry) {
            const std::uint16_t tag = LoadUInt16(entry.data(), e);
            return tag == ttag::ExifSubIFD || tag == ttag::GPSSubIFD ||
                   placed.Section(TExifSectionKind::esGeneral).Contains(tag);
        };
        kept.erase(std::remove_if(kept.begin(), kept.end(), replaced), kept.end());
        if (makerNote) {
            const std::uint64_t makerNoteEnd = Even(std::uint64_t{*placed.MakerNoteOffset} + makerNote->Data.size());
            if (makerNoteEnd > std::numeric_limits<std::uint32_t>::max())
                throw ETiffTooLarge();
            if (*placed.MakerNoteOffset < keptLength) {
                shift = static_cast<std::uint32_t>(makerNoteEnd - TiffHeaderSize);
                strips = MoveOwnBytes(in, start, kept, LoadUInt32(nextOffset, e) != 0, keptLength, shift, e);
                cameraOffset = Even(keptLength + shift);
            } else {
                cameraOffset = makerNoteEnd;
            }
        }
        beside = LayOutBesideFirstDirectory(placed, cameraOffset);
        for (auto& added : beside.FirstEntries)
            Insert(kept, std::move(added), e);
    }
    const std::uint64_t packetOffset = cameraOffset + beside.Bytes.size();
    // A packet of up to four bytes sits in the entry itself.
    const std::uint64_t storedPacket = packet.size() > 4 ? packet.size() : 0;
    const std::uint64_t packetEnd = packetOffset + storedPacket;
    const std::uint64_t newDirOffset = packetEnd + (packetEnd & 1);
    const std::size_t newCount = kept.size() + (packet.empty() ? 0 : 1);
    if (newCount > 0xFFFF || packet.size() > std::numeric_limits<std::uint32_t>::max() ||
        newDirOffset + 2 + newCount * TiffDirectoryEntrySize + 4 > std::numeric_limits<std::uint32_t>::max())
        throw ETiffTooLarge();

    if (!packet.empty()) {
        std::vector<std::uint8_t> xmp(TiffDirectoryEntrySize);
        StoreUInt16(xmp.data(), ttag::XMP, e);
        StoreUInt16(xmp.data() + 2, tdByte, e);
        StoreUInt32(xmp.data() + 4, static_cast<std::uint32_t>(packet.size()), e);
        if (storedPacket == 0)
            std::copy(packet.begin(), packet.end(), xmp.begin() + 8);
        else
            StoreUInt32(xmp.data() + 8, static_cast<std::uint32_t>(packetOffset), e);
        Insert(kept, std::move(xmp), e);
    }

    // Header with the new first-directory offset, then the old bytes, with
    // the maker note before or behind them.
    std::uint8_t head[8];
    in.SetPosition(start);
    in.ReadBuffer(head, 4);
    StoreUInt32(head + 4, static_cast<std::uint32_t>(newDirOffset), e);
    out.WriteBuffer(head, 8);
    std::uint64_t written = TiffHeaderSize;
    const auto padTo = [&](std::uint64_t offset) {
        const std::vector<std::uint8_t> zeros(offset - written);
        out.WriteBuffer(zeros.data(), zeros.size());
        written = offset;
    };
    const auto writeMakerNote = [&] {
        padTo(*placed.MakerNoteOffset);
        out.WriteBuffer(makerNote->Data.data(), makerNote->Data.size());
        written += makerNote->Data.size();
    };
    if (makerNote && shift != 0) {
        writeMakerNote();
        padTo(TiffHeaderSize + shift);
    }
    CopyPatched(in, out, start, TiffHeaderSize, keptLength, strips);
    written = keptLength + shift;
    if (makerNote && shift == 0)
        writeMakerNote();
    padTo(cameraOffset);

    const std::uint8_t zero = 0;
    if (!beside.Bytes.empty())
        out.WriteBuffer(beside.Bytes.data(), beside.Bytes.size());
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
