/*
 * Parses a TIFF structure into tag sections, with offsets counted from the TIFF header and values
 * left in the file's byte order. ReadTiffStructure finds the header, then has one TTiffReader read
 * the first directory; the pointers met there lead to the Exif, GPS and interoperability
 * directories, and its next-offset to the thumbnail's. The reader carries its visited offsets and
 * its byte budget across all these directories, so loops and repeated values stay bounded over the
 * whole structure. Only a bad header or first directory raises; later failures just leave content
 * out.
 */
#include "metadata/TiffReader.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"

#include <cstring>
#include <set>
#include <vector>

namespace qm {

namespace {

// One TIFF structure being read: offsets are relative to FBase, nothing is
// read at or beyond FBase + FLength.
class TTiffReader {
public:
    // The length must not be negative, since it becomes an unsigned budget here and ReadAt casts
    // it too. ReadTiffStructure checks it against the header size first.
    TTiffReader(TStream& stream, std::int64_t base, std::int64_t length, TEndianness endianness)
        : FStream(stream), FBase(base), FLength(length), FEndianness(endianness), FBudget(length)
    {
    }

    // Answers the next directory's offset (0 for none); false when the
    // directory itself cannot be read.
    bool ReadDirectory(std::uint32_t offset, TExifSection& section, std::uint32_t& next)
    {
        next = 0;
        // Offsets stay in the set for the reader's lifetime, so a sub-directory pointer leading
        // back to a directory already read is refused as well.
        if (!FVisited.insert(offset).second)
            return false; // a directory chain that loops back
        std::uint8_t countBytes[2];
        if (!ReadAt(offset, countBytes, 2))
            return false;
        const std::uint16_t count = LoadUInt16(countBytes, FEndianness);
        std::vector<std::uint8_t> entries(std::size_t{count} * TiffDirectoryEntrySize);
        // The whole entry table must arrive before any entry is parsed, so a truncated directory
        // adds nothing to the section.
        if (!ReadAt(std::uint64_t{offset} + 2, entries.data(), entries.size()))
            return false;
        for (std::uint16_t i = 0; i < count; ++i)
            ReadEntry(entries.data() + std::size_t{i} * TiffDirectoryEntrySize, section);
        // A directory without the closing next-offset is still usable.
        std::uint8_t nextBytes[4];
        // With 12-byte entries, a directory of 3 at offset 8 has its next-offset at 8 + 2 + 36 =
        // 46.
        if (ReadAt(std::uint64_t{offset} + 2 + entries.size(), nextBytes, 4))
            next = LoadUInt32(nextBytes, FEndianness);
        return true;
    }

    // Offsets of sub-directories found while reading, taken out of the
    // sections because the writer makes them anew.
    std::optional<std::uint32_t> ExifOffset, GPSOffset, InteropOffset;
    // Where the value of a maker note read lies.
    std::optional<std::uint32_t> MakerNoteOffset;

    std::optional<std::vector<std::uint8_t>> ReadBlob(std::uint32_t offset, std::uint32_t size)
    {
        // Draws on the same budget as the tag values, and checks it before allocating, so a huge
        // size from the file costs no memory.
        if (size == 0 || size > FBudget)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(size);
        if (!ReadAt(offset, bytes.data(), size))
            return std::nullopt;
        FBudget -= size;
        return bytes;
    }

private:
    // Entry layout (TIFF 6.0 section 2): tag (2), field type (2), count (4),
    // then the value itself when it fits in 4 bytes, else its offset (4).
    void ReadEntry(const std::uint8_t* entry, TExifSection& section)
    {
        TExifTag tag;
        tag.ID = LoadUInt16(entry, FEndianness);
        tag.DataType = LoadUInt16(entry + 2, FEndianness);
        tag.ElementCount = LoadUInt32(entry + 4, FEndianness);
        const std::size_t typeSize = TiffDataTypeSize(tag.DataType);
        if (typeSize == 0)
            return;
        // Multiplied in 64 bits, because a 32-bit count times the type size can exceed 32 bits and
        // would wrap to a small, plausible length.
        const std::uint64_t byteCount = std::uint64_t{tag.ElementCount} * typeSize;
        if (byteCount <= 4) {
            tag.Data.assign(entry + 8, entry + 8 + byteCount);
        } else {
            // Entries may name the same bytes again and again, so the sum is limited, not just
            // each value. In a structure of 1000 bytes, two entries sharing one 600-byte value
            // give one stored tag: the second finds only 400 left and is skipped.
            if (byteCount > FBudget)
                return;
            tag.Data.resize(static_cast<std::size_t>(byteCount));
            const std::uint32_t offset = LoadUInt32(entry + 8, FEndianness);
            if (!ReadAt(offset, tag.Data.data(), tag.Data.size()))
                return;
            FBudget -= byteCount;
            // Recorded in whichever directory is being read, and only for a value outside its
            // entry. ReadTiffStructure resets it before the Exif directory for that reason.
            if (tag.ID == ttag::MakerNote)
                MakerNoteOffset = offset;
        }
        // Pointer tags end here and never reach the section. When one is repeated, the last usable
        // offset wins.
        if (IsTiffStructureTag(tag.ID)) {
            const auto offset = UnsignedTagValue(tag, FEndianness);
            if (offset && tag.ElementCount == 1 && (tag.DataType == tdLongWord || tag.DataType == tdSubDirectory ||
                                                   tag.DataType == tdWord)) {
                (tag.ID == ttag::ExifSubIFD ? ExifOffset : tag.ID == ttag::GPSSubIFD ? GPSOffset : InteropOffset) =
                    *offset;
            }
            return;
        }
        // A repeated tag ID replaces the earlier value.
        section.Set(std::move(tag));
    }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
    {
        // Comparing with the remainder avoids an overflow in offset + count. For a length of 100,
        // offset 96 allows 4 bytes but not 5.
        if (offset > static_cast<std::uint64_t>(FLength) || count > static_cast<std::uint64_t>(FLength) - offset)
            return false;
        FStream.SetPosition(FBase + static_cast<std::int64_t>(offset));
        return ReadExact(FStream, buffer, count);
    }

    TStream& FStream;
    std::int64_t FBase;
    std::int64_t FLength;
    TEndianness FEndianness;
    std::uint64_t FBudget; // bytes of values still allowed
    std::set<std::uint32_t> FVisited;
};

} // namespace

std::optional<TTiffHeader> PeekTiffHeader(TStream& stream)
{
    std::uint8_t b[TiffHeaderSize];
    // Read in two halves so that a stream holding only the mark and the number still counts as a
    // TIFF header.
    if (!ReadExact(stream, b, 4))
        return std::nullopt;
    const bool gotOffset = ReadExact(stream, b + 4, 4);
    // A failed second read has already moved back by what it consumed, so only the first 4 bytes
    // are left to undo.
    stream.Seek(gotOffset ? -8 : -4, TSeekOrigin::soCurrent);
    const bool mark = std::memcmp(b, TiffLittleEndianMark.data(), 2) == 0 ||
                      std::memcmp(b, TiffBigEndianMark.data(), 2) == 0;
    TTiffHeader header;
    // The mark need not agree with the number's byte order: "II" followed by 0 and 42 is taken as
    // big-endian.
    if (b[2] == TiffMagicNumber && b[3] == 0)
        header.Endianness = TEndianness::SmallEndian;
    else if (b[2] == 0 && b[3] == TiffMagicNumber)
        header.Endianness = TEndianness::BigEndian;
    else
        return std::nullopt;
    if (!mark)
        return std::nullopt;
    header.FirstDirectoryOffset = gotOffset ? LoadUInt32(b + 4, header.Endianness) : 0;
    return header;
}

bool IsTiffStream(TStream& stream, TEndianness* endianness)
{
    const auto header = PeekTiffHeader(stream);
    // The caller's variable stays untouched when there is no header.
    if (header && endianness)
        *endianness = header->Endianness;
    return header.has_value();
}

std::int64_t ReadTiffStructure(TStream& stream, TTiffContent& content)
{
    content.Clear();
    std::int64_t base = stream.Position();
    // On a mismatch the stream returns to base, so in both cases it now stands where the TIFF
    // header should be.
    if (MatchSignature(stream, ExifHeader, false))
        base += static_cast<std::int64_t>(ExifHeader.size());
    const auto header = PeekTiffHeader(stream);
    const std::int64_t length = stream.Size() - base;
    // PeekTiffHeader accepts a header cut short after 4 bytes and reports offset 0; it is rejected
    // here. An offset below 8 would put the directory inside the header.
    if (!header || length < static_cast<std::int64_t>(TiffHeaderSize) ||
        header->FirstDirectoryOffset < TiffHeaderSize)
        throw EInvalidTiffData();
    content.Endianness = header->Endianness;

    TTiffReader reader(stream, base, length, header->Endianness);
    std::uint32_t thumbnailOffset = 0;
    if (!reader.ReadDirectory(header->FirstDirectoryOffset, content.Section(TExifSectionKind::esGeneral),
                              thumbnailOffset))
        throw EInvalidTiffData();

    std::uint32_t ignoredNext = 0;
    // Exif goes before interoperability because the Exif directory may hold the pointer to the
    // latter. A directory that cannot be read leaves its section empty.
    if (reader.ExifOffset) {
        reader.MakerNoteOffset.reset();
        TExifSection& details = content.Section(TExifSectionKind::esDetails);
        reader.ReadDirectory(*reader.ExifOffset, details, ignoredNext);
        if (details.Contains(ttag::MakerNote))
            content.MakerNoteOffset = reader.MakerNoteOffset;
    }
    if (reader.InteropOffset)
        reader.ReadDirectory(*reader.InteropOffset, content.Section(TExifSectionKind::esInterop), ignoredNext);
    if (reader.GPSOffset)
        reader.ReadDirectory(*reader.GPSOffset, content.Section(TExifSectionKind::esGPS), ignoredNext);
    if (thumbnailOffset != 0) {
        TExifSection& thumbnail = content.Section(TExifSectionKind::esThumbnail);
        reader.ReadDirectory(thumbnailOffset, thumbnail, ignoredNext);
        // The thumbnail's bytes replace the two tags that locate them.
        const TExifTag* where = thumbnail.Find(ttag::ThumbnailOffset);
        const TExifTag* size = thumbnail.Find(ttag::ThumbnailSize);
        // Both tags point into the section, so they are used before the removal below, which
        // happens even when the thumbnail could not be read.
        if (where && size) {
            const auto offset = UnsignedTagValue(*where, content.Endianness);
            const auto count = UnsignedTagValue(*size, content.Endianness);
            if (offset && count)
                content.Thumbnail = reader.ReadBlob(*offset, *count);
        }
        thumbnail.Remove(ttag::ThumbnailOffset);
        thumbnail.Remove(ttag::ThumbnailSize);
    }
    return base;
}

} // namespace qm
