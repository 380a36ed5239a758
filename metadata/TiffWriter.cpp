/*
 * Turns the tag model into TIFF bytes in two passes. A TLayout first copies the sections into
 * directories and adds zero-valued pointer tags, which fixes the size of each directory; Place
 * then gives the blocks their offsets and fills the pointers in. Only then are entries and values
 * emitted into a TBytes, with the same tag order and the same rounding as the size sums, which is
 * what makes the offsets true. A maker note that keeps its offset is an obstacle the blocks are
 * placed around. The order of calls is construct, KeepMakerNoteOffset if wanted, Place, write.
 */
#include "metadata/TiffWriter.h"

#include "metadata/FormatConstants.h"
#include "platform/Endian.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace qm {

namespace {

std::uint64_t Even(std::uint64_t n) { return n + (n & 1); }

// Bytes to be put at offset base of a structure.
class TBytes {
public:
    explicit TBytes(TEndianness e, std::uint64_t base = 0) : FEndianness(e), FBase(base) {}
    void U16(std::uint16_t v) { Unsigned(v); }
    void U32(std::uint32_t v) { Unsigned(v); }
    void Raw(std::initializer_list<std::uint8_t> bytes) { FBytes.insert(FBytes.end(), bytes); }
    void Raw(const std::vector<std::uint8_t>& bytes) { FBytes.insert(FBytes.end(), bytes.begin(), bytes.end()); }
    void PadToEven()
    {
        if (FBytes.size() & 1)
            FBytes.push_back(0);
    }
    // Zeros up to the structure's offset `at`.
    void PadTo(std::uint64_t at)
    {
        // An offset already passed changes nothing; the buffer does not shrink. With base 100 and
        // 6 bytes held, PadTo(110) grows the buffer to 10 bytes, the last four of them zeros.
        if (at > FBase + FBytes.size())
            FBytes.resize(static_cast<std::size_t>(at - FBase));
    }
    // Bytes put at the structure's offset `at`, over the zeros there.
    void PutAt(std::uint64_t at, const std::vector<std::uint8_t>& bytes)
    {
        // Padding to the end of the block first keeps the copy inside the buffer even when nothing
        // has been written that far. The offset must not lie before the base.
        PadTo(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(at - FBase));
    }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(FBytes.size()); }
    const std::vector<std::uint8_t>& Bytes() const { return FBytes; }

private:
    template <typename T>
    void Unsigned(T v)
    {
        FBytes.resize(FBytes.size() + sizeof(T));
        StoreUnsigned(FBytes.data() + FBytes.size() - sizeof(T), v, FEndianness);
    }

    TEndianness FEndianness;
    std::uint64_t FBase;
    std::vector<std::uint8_t> FBytes;
};

// A directory to be written: its tags (pointers included), the blob that
// follows its values (the thumbnail), where its entries land, where its
// values begin (right behind its entries, unless the first directory's
// entries are written elsewhere) and, for a maker note that keeps its
// place, where its value lies.
struct TDirectory {
    std::vector<TExifTag> Tags;
    const std::vector<std::uint8_t>* Blob = nullptr;
    std::uint64_t Offset = 0;
    std::uint64_t ValuesOffset = 0;
    std::optional<std::uint32_t> MakerNoteAt;

    // A two-byte entry count, 12 bytes a tag and the four-byte next-directory offset: three tags
    // take 2 + 36 + 4 = 42 bytes. Pointer tags count too, so they must be added before this is
    // used.
    std::uint64_t EntriesSize() const { return 2 + TiffDirectoryEntrySize * Tags.size() + 4; }
    // Whether the value takes room in the values area. Up to four bytes sit in the entry itself,
    // and a kept maker note lies elsewhere. The size sum and both write passes ask here, so that
    // they agree on what is skipped.
    bool LaidOut(const TExifTag& tag) const
    {
        return tag.Data.size() > 4 && !(tag.ID == ttag::MakerNote && MakerNoteAt);
    }
    std::uint64_t ValuesSize() const
    {
        std::uint64_t size = 0;
        for (const auto& tag : Tags)
            if (LaidOut(tag))
                size += Even(tag.Data.size());
        if (Blob)
            size += Even(Blob->size());
        return size;
    }
    void Add(TExifTag tag)
    {
        // The first place whose ID is not lower: this keeps the ascending order, which the binary
        // search itself depends on.
        const auto at = std::lower_bound(Tags.begin(), Tags.end(), tag.ID,
                                         [](const TExifTag& t, std::uint16_t id) { return t.ID < id; });
        Tags.insert(at, std::move(tag));
    }
};

void CheckWritable(const TExifSection& section)
{
    for (const auto& tag : section.Tags()) {
        const std::size_t typeSize = TiffDataTypeSize(tag.DataType);
        // The product is taken in 64 bits, as in 32 it could wrap: 0x20000000 elements of 8 bytes
        // would come out as 0 and match an empty value.
        if (IsForeignOffsetTag(tag.ID) || typeSize == 0 ||
            std::uint64_t{tag.ElementCount} * typeSize != tag.Data.size())
            throw EUnwritableTiffData();
    }
}

// A LongWord tag: offsets and sizes are always written in the 4-byte form.
TExifTag LongTag(std::uint16_t id, std::uint64_t value, TEndianness e)
{
    TBytes bytes(e);
    bytes.U32(static_cast<std::uint32_t>(value));
    TExifTag tag;
    tag.ID = id;
    tag.DataType = tdLongWord;
    tag.ElementCount = 1;
    tag.Data = bytes.Bytes();
    return tag;
}

void WriteEntries(TBytes& out, const TDirectory& dir)
{
    // Runs in step with WriteValues: it advances by the padded size of each laid-out value, so a
    // value of 7 bytes at 100 puts the next one at 108.
    std::uint64_t valueOffset = dir.ValuesOffset;
    for (const auto& tag : dir.Tags) {
        out.U16(tag.ID);
        out.U16(tag.DataType);
        out.U32(tag.ElementCount);
        if (tag.Data.size() <= 4) {
            // A short value is left-justified in the four bytes whatever the byte order: a
            // big-endian Word of 6 becomes 00 06 00 00.
            std::vector<std::uint8_t> inline4(tag.Data);
            inline4.resize(4, 0);
            out.Raw(inline4);
        } else if (!dir.LaidOut(tag)) {
            out.U32(*dir.MakerNoteAt);
        } else {
            out.U32(static_cast<std::uint32_t>(valueOffset));
            valueOffset += Even(tag.Data.size());
        }
    }
}

void WriteValues(TBytes& out, const TDirectory& dir)
{
    for (const auto& tag : dir.Tags)
        if (dir.LaidOut(tag)) {
            out.Raw(tag.Data);
            out.PadToEven();
        }
    if (dir.Blob) {
        out.Raw(*dir.Blob);
        out.PadToEven();
    }
}

void WriteDirectory(TBytes& out, const TDirectory& dir, std::uint32_t next)
{
    out.U16(static_cast<std::uint16_t>(dir.Tags.size()));
    WriteEntries(out, dir);
    out.U32(next);
    WriteValues(out, dir);
}

// The directories of a content with their pointers, laid out one behind the
// other.
class TLayout {
public:
    TLayout(const TTiffContent& content, bool withThumbnail) : FEndianness(content.Endianness)
    {
        // Checks all the sections, even the thumbnail's when it is left out of the layout, so a
        // refusal comes before any offset is worked out.
        for (const auto& section : content.Sections)
            CheckWritable(section);
        const TEndianness e = FEndianness;
        auto tagsOf = [&](TExifSectionKind kind) { return content.Section(kind).Tags(); };
        General.Tags = tagsOf(TExifSectionKind::esGeneral);
        FDetails.Tags = tagsOf(TExifSectionKind::esDetails);
        FInterop.Tags = tagsOf(TExifSectionKind::esInterop);
        FGps.Tags = tagsOf(TExifSectionKind::esGPS);
        if (withThumbnail) {
            FThumbnail.Tags = tagsOf(TExifSectionKind::esThumbnail);
            FThumbnailBytes = content.Thumbnail ? &*content.Thumbnail : nullptr;
        }
        // The interoperability directory is reached only through a pointer in the Exif directory,
        // so that one is written even when esDetails itself is empty.
        const bool hasInterop = !FInterop.Tags.empty();
        const bool hasDetails = hasInterop || !FDetails.Tags.empty();
        // The pointers go in as zeros for now. Their entries add to the directory sizes, and the
        // offsets they are to hold depend on those sizes.
        if (hasDetails)
            General.Add(LongTag(ttag::ExifSubIFD, 0, e));
        if (!FGps.Tags.empty())
            General.Add(LongTag(ttag::GPSSubIFD, 0, e));
        if (hasInterop)
            FDetails.Add(LongTag(ttag::InteropSubIFD, 0, e));
        if (FThumbnailBytes) {
            FThumbnail.Add(LongTag(ttag::ThumbnailOffset, 0, e));
            FThumbnail.Add(LongTag(ttag::ThumbnailSize, 0, e));
            FThumbnail.Blob = FThumbnailBytes;
        }
        // The order here is the order in the output. The list points at this object's own members,
        // so a copied TLayout would still refer to the original's directories.
        if (hasDetails)
            FBeside.push_back(&FDetails);
        if (hasInterop)
            FBeside.push_back(&FInterop);
        if (!FGps.Tags.empty())
            FBeside.push_back(&FGps);
        if (HasThumbnail())
            FBeside.push_back(&FThumbnail);
    }

    // The first directory's values at valuesAt, the other directories
    // behind them, each around a kept maker note, and the pointers set.
    void Place(std::uint64_t valuesAt)
    {
        // With a 10-byte value and an Exif pointer in the first directory, its entries take 30
        // bytes and valuesAt is 8 + 30 = 38; the Exif directory then starts at 48. If that holds
        // one 8-byte value, its entries take 18 bytes, its value lies at 66 and the next directory
        // starts at 74.
        General.ValuesOffset = AroundMakerNote(valuesAt, General.ValuesSize());
        std::uint64_t offset = General.ValuesOffset + General.ValuesSize();
        for (TDirectory* dir : FBeside) {
            dir->Offset = AroundMakerNote(offset, dir->EntriesSize() + dir->ValuesSize());
            dir->ValuesOffset = dir->Offset + dir->EntriesSize();
            offset = dir->ValuesOffset + dir->ValuesSize();
        }
        // TIFF offsets have 32 bits. The sums are kept in 64 bits up to this check, so the
        // narrowing casts in the write pass lose nothing.
        if (std::max(offset, MakerNoteEnd()) > std::numeric_limits<std::uint32_t>::max())
            throw EUnwritableTiffData();
        // A directory without the tag is left as it is, so these calls need no test for which
        // directories exist.
        SetPointer(General, ttag::ExifSubIFD, FDetails.Offset);
        SetPointer(General, ttag::GPSSubIFD, FGps.Offset);
        SetPointer(FDetails, ttag::InteropSubIFD, FInterop.Offset);
        // With values from 200, 16 bytes of them the directory's own, and a 501-byte thumbnail,
        // ValuesSize is 16 + 502 = 518 and the pointer 200 + 518 - 502 = 216. The size tag holds
        // the true 501, without the padding.
        if (FThumbnailBytes) {
            // The blob follows the directory's own values.
            SetPointer(FThumbnail, ttag::ThumbnailOffset,
                       FThumbnail.ValuesOffset + FThumbnail.ValuesSize() - Even(FThumbnailBytes->size()));
            SetPointer(FThumbnail, ttag::ThumbnailSize, FThumbnailBytes->size());
        }
    }

    bool HasThumbnail() const { return FThumbnailBytes || !FThumbnail.Tags.empty(); }
    // Meaningful only after Place; 0 ends the chain of directories.
    std::uint32_t Next() const { return HasThumbnail() ? static_cast<std::uint32_t>(FThumbnail.Offset) : 0; }

    // The maker note's value is to lie at the content's MakerNoteOffset, not
    // among the others.
    void KeepMakerNoteOffset(const TTiffContent& content)
    {
        const TExifTag* makerNote = content.Section(TExifSectionKind::esDetails).Find(ttag::MakerNote);
        // A note of four bytes or fewer sits in its entry and has no place to keep. This must run
        // before Place, since it changes both the size of the Exif directory's values and where
        // blocks may go.
        if (makerNote && makerNote->Data.size() > 4 && content.MakerNoteOffset) {
            FMakerNote = makerNote;
            FDetails.MakerNoteAt = content.MakerNoteOffset;
        }
    }
    bool KeepsMakerNote() const { return FMakerNote != nullptr; }

    // The first directory's values and every other directory, each at its
    // place.
    void WriteBeside(TBytes& out) const
    {
        out.PadTo(General.ValuesOffset);
        WriteValues(out, General);
        for (const TDirectory* dir : FBeside) {
            out.PadTo(dir->Offset);
            WriteDirectory(out, *dir, 0);
        }
    }
    // Comes after WriteBeside: put earlier, a note far back would lengthen the buffer past the
    // places of the other blocks, which are appended at its end.
    void WriteMakerNote(TBytes& out) const
    {
        if (FMakerNote)
            out.PutAt(*FDetails.MakerNoteAt, FMakerNote->Data);
    }

    TDirectory General;

private:
    std::uint64_t MakerNoteEnd() const { return FMakerNote ? *FDetails.MakerNoteAt + FMakerNote->Data.size() : 0; }
    // Where a block of `size` bytes that would lie at `at` goes: behind the
    // kept maker note when it would overlap it.
    std::uint64_t AroundMakerNote(std::uint64_t at, std::uint64_t size) const
    {
        // Blocks that only touch do not overlap. With a note at 100 to 150, a 20-byte block at 80
        // stays, while one of 21 bytes moves to 150. A block moves as a whole, and those after it
        // follow behind it.
        const bool overlaps = FMakerNote && at < MakerNoteEnd() && *FDetails.MakerNoteAt < at + size;
        return overlaps ? Even(MakerNoteEnd()) : at;
    }

    void SetPointer(TDirectory& dir, std::uint16_t id, std::uint64_t value)
    {
        for (auto& tag : dir.Tags)
            if (tag.ID == id)
                tag = LongTag(id, value, FEndianness);
    }

    TEndianness FEndianness;
    TDirectory FDetails, FInterop, FGps, FThumbnail;
    const std::vector<std::uint8_t>* FThumbnailBytes = nullptr;
    std::vector<TDirectory*> FBeside;
    // Points into the content given to the constructor, as FThumbnailBytes does, so that content
    // must outlive the layout.
    const TExifTag* FMakerNote = nullptr;
};

} // namespace

// A missing MakerNoteOffset compares below any number, so such a note, like one whose offset falls
// within the header or the first directory's entries, is laid out among the other values.
void WriteTiffStructure(TStream& stream, const TTiffContent& content, bool keepMakerNoteOffset)
{
    TLayout layout(content, true);
    layout.General.Offset = TiffHeaderSize;
    // The first directory's entries have no other place.
    if (keepMakerNoteOffset && content.MakerNoteOffset >= TiffHeaderSize + layout.General.EntriesSize())
        layout.KeepMakerNoteOffset(content);
    layout.Place(TiffHeaderSize + layout.General.EntriesSize());

    TBytes out(content.Endianness);
    if (content.Endianness == TEndianness::BigEndian)
        out.Raw({'M', 'M', 0, TiffMagicNumber});
    else
        out.Raw({'I', 'I', TiffMagicNumber, 0});
    out.U32(static_cast<std::uint32_t>(TiffHeaderSize));
    out.U16(static_cast<std::uint16_t>(layout.General.Tags.size()));
    WriteEntries(out, layout.General);
    out.U32(layout.Next());
    layout.WriteBeside(out);
    layout.WriteMakerNote(out);
    // The structure is complete in memory before the stream is touched, so an exception from the
    // layout leaves the stream unwritten.
    stream.WriteBuffer(out.Bytes().data(), out.Bytes().size());
}

// Any gap left for the maker note is zeros in Bytes, so the caller has to put the note's own bytes
// there after these, not before. Bytes begins at `at` even when the first values are moved behind
// the note.
TTiffBeside LayOutBesideFirstDirectory(const TTiffContent& content, std::uint64_t at)
{
    TLayout layout(content, false);
    layout.KeepMakerNoteOffset(content);
    layout.Place(at);
    TBytes entries(content.Endianness);
    WriteEntries(entries, layout.General);
    TBytes beside(content.Endianness, at);
    layout.WriteBeside(beside);
    TTiffBeside result;
    // Cuts the run of entries into one 12-byte piece a tag, in the order of General.Tags.
    for (std::size_t i = 0; i < layout.General.Tags.size(); ++i) {
        const auto from = entries.Bytes().begin() + static_cast<std::ptrdiff_t>(i * TiffDirectoryEntrySize);
        result.FirstEntries.emplace_back(from, from + TiffDirectoryEntrySize);
    }
    result.Bytes = beside.Bytes();
    return result;
}

} // namespace qm
