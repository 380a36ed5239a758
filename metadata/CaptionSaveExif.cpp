/*
 * Edits an Exif TIFF structure in memory for a saved picture and reads single values out of one.
 * TTiff holds a copy of the bytes and handles their byte order; ReadIfd, ReadEntry and FindEntry
 * turn offsets into directories and entries, and the editing functions patch the buffer at those
 * places. Edit fixes the order: numbers are set in place, the thumbnail goes next, and the
 * description comes last because it may append bytes or move the first directory.
 * EditExifForCaption runs Edit on the original bytes, and once more without the caption when the
 * first result is too big.
 */
#include "metadata/CaptionSaveExif.h"

#include "metadata/MetadataErrors.h"
#include "metadata/TiffTags.h"
#include "metadata/CaptionSaveIptc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qm {
namespace {

// TIFF 6.0 and Exif 2.32 tags the save touches beside those of TiffTags.h.
constexpr std::uint16_t kImageWidth = 0x0100;
constexpr std::uint16_t kImageLength = 0x0101;
constexpr std::uint16_t kImageDescription = 0x010E;
constexpr std::uint16_t kOrientation = 0x0112;

// Two byte-order letters, the number 42 and the offset of the first directory. ReadIfd and
// ReleaseValue refuse offsets that point into it.
constexpr std::size_t kHeaderSize = 8;
// Tag and type take two bytes each, the count and the value four bytes each.
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kInlineValueSize = 4;
constexpr std::uint16_t kUpright = 1;

// Half-open: To is the first byte behind the range. 64 bits, because a 32-bit offset plus a size
// can exceed 32 bits.
struct TRange {
    std::uint64_t From;
    std::uint64_t To;
};

// The readers and writers do not test bounds, so a caller must have asked Has or gone through
// ReadIfd first. Offsets stay valid when the buffer grows; pointers from At do not.
class TTiff {
public:
    explicit TTiff(TBytes bytes) : FBytes(std::move(bytes))
    {
        if (FBytes.size() < kHeaderSize || !((FBytes[0] == 'I' && FBytes[1] == 'I') || (FBytes[0] == 'M' && FBytes[1] == 'M')))
            throw EInvalidTiffData();
        FLittle = FBytes[0] == 'I';
        if (U16(2) != 42)
            throw EInvalidTiffData();
    }

    // Compares the count with what is left instead of adding the two, so a huge count in a damaged
    // file cannot wrap around.
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= FBytes.size() && count <= FBytes.size() - at; }
    std::uint16_t U16(std::size_t at) const
    {
        return FLittle ? static_cast<std::uint16_t>(FBytes[at] | (FBytes[at + 1] << 8))
                       : static_cast<std::uint16_t>((FBytes[at] << 8) | FBytes[at + 1]);
    }
    std::uint32_t U32(std::size_t at) const
    {
        // In an "II" structure the bytes 10 00 00 00 give a = 16 and b = 0, in an "MM" one 00 00
        // 00 10 gives a = 0 and b = 16; both yield 16.
        const std::uint32_t a = U16(at), b = U16(at + 2);
        return FLittle ? (b << 16) | a : (a << 16) | b;
    }
    void Put16(std::size_t at, std::uint32_t value)
    {
        const auto high = static_cast<std::uint8_t>(value >> 8), low = static_cast<std::uint8_t>(value);
        FBytes[at] = FLittle ? low : high;
        FBytes[at + 1] = FLittle ? high : low;
    }
    void Put32(std::size_t at, std::uint32_t value)
    {
        Put16(at + (FLittle ? 0 : 2), value & 0xFFFF);
        Put16(at + (FLittle ? 2 : 0), value >> 16);
    }
    std::size_t Size() const { return FBytes.size(); }
    // Grows the structure to an even size and answers where new bytes go.
    std::size_t AppendAt(std::size_t count)
    {
        // TIFF wants values at even offsets. A size of 101 and a count of 7 give offset 102 and,
        // with a pad byte behind the odd count, a new size of 110.
        const std::size_t at = (FBytes.size() + 1) & ~std::size_t{1};
        FBytes.resize(at + count + (count & 1));
        return at;
    }
    void Truncate(std::size_t size) { FBytes.resize(size); }
    std::uint8_t* At(std::size_t at) { return FBytes.data() + at; }
    TBytes Take() { return std::move(FBytes); }

private:
    TBytes FBytes;
    bool FLittle = false;
};

struct TEntry {
    std::size_t At;  // of the 12-byte entry
    std::uint16_t Tag;
    std::uint16_t Type;
    std::uint32_t Count;
    std::uint64_t ValueSize;
    std::uint32_t Value; // the value itself, or its offset when it does not fit the entry

    bool OutOfLine() const { return ValueSize > kInlineValueSize; }
};

// With Offset 8 and Count 10 the link to the next directory lies at 8 + 2 + 120 = 130, and the
// directory ends at 134.
struct TIfd {
    std::size_t Offset;
    std::size_t Count;
    std::size_t NextAt() const { return Offset + 2 + kEntrySize * Count; }
    std::size_t End() const { return NextAt() + 4; }
};

std::optional<TIfd> ReadIfd(const TTiff& tiff, std::uint32_t offset)
{
    // An offset of 0, TIFF's mark for no directory, is refused here as well. The count is tested
    // before it is read, then the whole table with its link, so ReadEntry needs no test for an
    // index below Count.
    if (offset < kHeaderSize || !tiff.Has(offset, 2))
        return std::nullopt;
    const TIfd ifd{offset, tiff.U16(offset)};
    if (!tiff.Has(offset, ifd.End() - offset))
        return std::nullopt;
    return ifd;
}

TEntry ReadEntry(const TTiff& tiff, const TIfd& ifd, std::size_t index)
{
    const std::size_t at = ifd.Offset + 2 + kEntrySize * index;
    TEntry entry{at, tiff.U16(at), tiff.U16(at + 2), tiff.U32(at + 4), 0, tiff.U32(at + 8)};
    // Multiplied in 64 bits so that a large count cannot overflow. The value may still lie outside
    // the buffer; whoever follows its offset has to ask Has.
    entry.ValueSize = std::uint64_t{entry.Count} * TiffDataTypeSize(entry.Type);
    return entry;
}

std::optional<TEntry> FindEntry(const TTiff& tiff, const TIfd& ifd, std::uint16_t tag)
{
    for (std::size_t i = 0; i < ifd.Count; ++i)
        if (const TEntry entry = ReadEntry(tiff, ifd, i); entry.Tag == tag)
            return entry;
    return std::nullopt;
}

// A one-element SHORT or LONG set to value; a SHORT too small for it
// becomes a LONG, which fits the same four bytes.
void SetNumber(TTiff& tiff, const std::optional<TEntry>& entry, std::uint32_t value)
{
    if (!entry || entry->Count != 1 || (entry->Type != tdWord && entry->Type != tdLongWord))
        return;
    // A SHORT sits in the first two of the four value bytes in either byte order, and the other
    // two are cleared. A width of 70000 exceeds 0xFFFF and takes the other branch, which fills all
    // four.
    if (entry->Type == tdWord && value <= 0xFFFF) {
        tiff.Put16(entry->At + 8, value);
        tiff.Put16(entry->At + 10, 0);
    } else {
        tiff.Put16(entry->At + 2, tdLongWord);
        tiff.Put32(entry->At + 8, value);
    }
}

// The bytes a directory and its values occupy, and those of the
// directories it links to; false when a value of an unknown type or a
// linked directory cannot be located.
bool CollectRanges(const TTiff& tiff, const TIfd& ifd, std::vector<TRange>& ranges, int depth = 0)
{
    ranges.push_back({ifd.Offset, ifd.End()});
    for (std::size_t i = 0; i < ifd.Count; ++i) {
        const TEntry entry = ReadEntry(tiff, ifd, i);
        // A value of a type this program does not know cannot be located.
        if (TiffDataTypeSize(entry.Type) == 0)
            return false;
        if (entry.OutOfLine())
            ranges.push_back({entry.Value, entry.Value + entry.ValueSize});
        if (entry.Tag == ttag::ExifSubIFD || entry.Tag == ttag::GPSSubIFD || entry.Tag == ttag::InteropSubIFD) {
            // The starting directory has depth 0 and each link adds one. A link met at depth 2
            // fails the walk, which also ends a chain of directories that point back at each
            // other.
            const auto sub = ReadIfd(tiff, entry.Value);
            if (!sub || depth > 1 || !CollectRanges(tiff, *sub, ranges, depth + 1))
                return false;
        }
    }
    return true;
}

// Where the thumbnail directory and its picture begin, when they are the
// structure's tail and nothing else that is known lies there.
std::optional<std::size_t> ThumbnailTail(const TTiff& tiff, const TIfd& ifd0, std::uint32_t ifd1Offset)
{
    const auto ifd1 = ReadIfd(tiff, ifd1Offset);
    // A further directory, or picture data held in strips, would own bytes that are not collected
    // here, so the structure is then not cut.
    if (!ifd1 || tiff.U32(ifd1->NextAt()) != 0 || FindEntry(tiff, *ifd1, ttag::StripOffsets))
        return std::nullopt;
    std::vector<TRange> thumbnail;
    if (!CollectRanges(tiff, *ifd1, thumbnail))
        return std::nullopt;
    const auto offset = FindEntry(tiff, *ifd1, ttag::ThumbnailOffset);
    const auto length = FindEntry(tiff, *ifd1, ttag::ThumbnailSize);
    if (offset && length)
        thumbnail.push_back({offset->Value, std::uint64_t{offset->Value} + length->Value});
    // The header counts as kept, so a thumbnail offset below 8 prevents the cut.
    std::vector<TRange> kept{{0, kHeaderSize}};
    if (!CollectRanges(tiff, ifd0, kept))
        return std::nullopt;
    std::uint64_t from = tiff.Size();
    for (const TRange& range : thumbnail)
        from = std::min(from, range.From);
    // A single kept byte behind the start forbids the cut. If the kept ranges end at 4000 and the
    // thumbnail begins at 4002, the structure is cut at 4002; a kept value ending at 6000 would
    // leave every byte in place.
    for (const TRange& range : kept)
        if (range.To > from)
            return std::nullopt;
    return static_cast<std::size_t>(from);
}

void UnlinkThumbnail(TTiff& tiff, const TIfd& ifd0)
{
    const std::uint32_t ifd1Offset = tiff.U32(ifd0.NextAt());
    if (ifd1Offset == 0)
        return;
    const auto tail = ThumbnailTail(tiff, ifd0, ifd1Offset);
    tiff.Put32(ifd0.NextAt(), 0);
    // Where no cut is possible, the cleared link alone takes the thumbnail out of the directory
    // chain and its bytes stay.
    if (tail)
        tiff.Truncate(*tail);
}

// Frees the out-of-line bytes of the old description: cut off when they end
// the structure (a previous save put them there), blanked otherwise so that
// no old caption lingers.
void ReleaseValue(TTiff& tiff, const TEntry& entry)
{
    if (!entry.OutOfLine() || entry.Value < kHeaderSize || !tiff.Has(entry.Value, entry.ValueSize))
        return;
    const std::uint64_t end = entry.Value + entry.ValueSize;
    // A difference of 1 still counts as the end, because AppendAt pads odd counts: 7 bytes at 102
    // end at 109 in a structure of 110 bytes.
    if (tiff.Size() - end <= 1)
        tiff.Truncate(entry.Value);
    else
        std::memset(tiff.At(entry.Value), 0, entry.ValueSize);
}

void RemoveEntry(TTiff& tiff, const TIfd& ifd, const TEntry& entry)
{
    ReleaseValue(tiff, entry);
    // Read before the entries move, because the shorter table's link is written where the last
    // entry was. With 10 entries at offset 8 the link goes from 130 to 118, and the 12 bytes from
    // 122 on are zeroed.
    const std::size_t next = tiff.U32(ifd.NextAt());
    const std::size_t tableEnd = ifd.NextAt();
    std::memmove(tiff.At(entry.At), tiff.At(entry.At + kEntrySize), tableEnd - entry.At - kEntrySize);
    const TIfd smaller{ifd.Offset, ifd.Count - 1};
    tiff.Put16(ifd.Offset, static_cast<std::uint32_t>(smaller.Count));
    tiff.Put32(smaller.NextAt(), static_cast<std::uint32_t>(next));
    std::memset(tiff.At(smaller.End()), 0, ifd.End() - smaller.End());
}

// Writes the ASCII value text + NUL for the entry at entryAt: inline when it
// fits, else over `reuse` when given, else at the end of the structure.
void WriteText(TTiff& tiff, std::size_t entryAt, const std::string& text, std::optional<std::size_t> reuse)
{
    // The NUL is counted, so up to three bytes of text stay inside the entry. An empty text gives
    // a count of 1 and four zero bytes.
    const auto count = static_cast<std::uint32_t>(text.size() + 1);
    tiff.Put16(entryAt + 2, tdAscii);
    tiff.Put32(entryAt + 4, count);
    if (count <= kInlineValueSize) {
        std::memset(tiff.At(entryAt + 8), 0, kInlineValueSize);
        std::memcpy(tiff.At(entryAt + 8), text.data(), text.size());
        return;
    }
    // A reused place must have room for the text and its NUL; ReplaceDescription tests that before
    // it passes one.
    const std::size_t at = reuse ? *reuse : tiff.AppendAt(count);
    std::memcpy(tiff.At(at), text.data(), text.size());
    *tiff.At(at + text.size()) = 0;
    tiff.Put32(entryAt + 8, static_cast<std::uint32_t>(at));
}

void ReplaceDescription(TTiff& tiff, const TEntry& entry, const std::string& text)
{
    // Worked out before ReleaseValue, which may change the size. A text of 12 bytes needs 13 and
    // goes over an old value of 20, whose remainder has been blanked. An old value at the very end
    // is cut off instead and the text appended anew.
    const bool fitsOld = entry.OutOfLine() && entry.Type == tdAscii && text.size() + 1 <= entry.Count &&
                         tiff.Has(entry.Value, entry.ValueSize) && tiff.Size() - (entry.Value + entry.ValueSize) > 1;
    ReleaseValue(tiff, entry);
    WriteText(tiff, entry.At, text, fitsOld ? std::optional<std::size_t>(entry.Value) : std::nullopt);
}

// A first directory with one more entry, written at the end of the
// structure; the old one stays behind unused.
void AddDescription(TTiff& tiff, const TIfd& ifd0, const std::string& text)
{
    std::vector<TEntry> entries;
    for (std::size_t i = 0; i < ifd0.Count; ++i)
        entries.push_back(ReadEntry(tiff, ifd0, i));
    // TIFF wants entries sorted by tag, so the new one goes ahead of the first higher tag, or last
    // when there is none.
    const auto position = std::find_if(entries.begin(), entries.end(),
                                       [](const TEntry& entry) { return entry.Tag > kImageDescription; });
    const auto insertAt = static_cast<std::size_t>(position - entries.begin());
    // A copy, because AppendAt may move the buffer that At points into.
    std::vector<std::uint8_t> oldTable(tiff.At(ifd0.Offset + 2), tiff.At(ifd0.NextAt()));

    // With an offset of 0, End() is the plain size of the directory: 11 entries need 2 + 132 + 4 =
    // 138 bytes.
    const TIfd added{0, ifd0.Count + 1};
    const std::size_t at = tiff.AppendAt(added.End());
    const TIfd placed{at, added.Count};
    tiff.Put16(at, static_cast<std::uint32_t>(placed.Count));
    std::uint8_t* table = tiff.At(at + 2);
    std::memcpy(table, oldTable.data(), insertAt * kEntrySize);
    std::memcpy(table + (insertAt + 1) * kEntrySize, oldTable.data() + insertAt * kEntrySize,
                (ifd0.Count - insertAt) * kEntrySize);
    const std::size_t entryAt = at + 2 + insertAt * kEntrySize;
    tiff.Put16(entryAt, kImageDescription);
    // Edit has already unlinked the thumbnail directory, so there is no next directory to carry
    // over.
    tiff.Put32(placed.NextAt(), 0);
    WriteText(tiff, entryAt, text, std::nullopt);
    // The copied entries keep their offsets, since the values they point to have not moved; only
    // the header has to learn the new place.
    tiff.Put32(4, static_cast<std::uint32_t>(at));
}

TBytes Edit(const TBytes& bytes, const TExifCaptionEdit& edit)
{
    TTiff tiff(bytes);
    const auto ifd0 = ReadIfd(tiff, tiff.U32(4));
    if (!ifd0)
        throw EInvalidTiffData();

    SetNumber(tiff, FindEntry(tiff, *ifd0, kOrientation), kUpright);
    SetNumber(tiff, FindEntry(tiff, *ifd0, kImageWidth), edit.Width);
    SetNumber(tiff, FindEntry(tiff, *ifd0, kImageLength), edit.Height);
    if (const auto exif = FindEntry(tiff, *ifd0, ttag::ExifSubIFD))
        if (const auto exifIfd = ReadIfd(tiff, exif->Value)) {
            SetNumber(tiff, FindEntry(tiff, *exifIfd, ttag::ExifImageWidth), edit.Width);
            SetNumber(tiff, FindEntry(tiff, *exifIfd, ttag::ExifImageHeight), edit.Height);
        }
    // Has to come before the description is written: text appended first would be a kept range
    // behind the thumbnail, and ThumbnailTail would refuse the cut.
    UnlinkThumbnail(tiff, *ifd0);

    const auto description = FindEntry(tiff, *ifd0, kImageDescription);
    if (!edit.Caption) {
        if (description)
            RemoveEntry(tiff, *ifd0, *description);
        return tiff.Take();
    }
    // An ASCII value ends at its first NUL.
    const std::string text = edit.Caption->substr(0, edit.Caption->find('\0'));
    if (description)
        ReplaceDescription(tiff, *description, text);
    else
        AddDescription(tiff, *ifd0, text);
    return tiff.Take();
}

} // namespace

std::optional<std::string> ExifImageDescription(const TBytes& bytes)
{
    try {
        const TTiff tiff(bytes);
        const auto ifd0 = ReadIfd(tiff, tiff.U32(4));
        const auto entry = ifd0 ? FindEntry(tiff, *ifd0, kImageDescription) : std::nullopt;
        if (!entry || entry->Type != tdAscii)
            return std::nullopt;
        const std::size_t at = entry->OutOfLine() ? entry->Value : entry->At + 8;
        if (!tiff.Has(at, entry->ValueSize))
            return std::nullopt;
        // The offsets found in the TTiff hold for the argument too, since its copy is unchanged.
        const auto* first = bytes.data() + at;
        const TBytes value(first, std::find(first, first + entry->ValueSize, std::uint8_t{0}));
        return TextAsUtf8(value);
    } catch (const EInvalidTiffData&) {
        return std::nullopt;
    }
}

int ExifOrientation(const TBytes& bytes)
{
    try {
        const TTiff tiff(bytes);
        const auto ifd0 = ReadIfd(tiff, tiff.U32(4));
        const auto entry = ifd0 ? FindEntry(tiff, *ifd0, kOrientation) : std::nullopt;
        if (!entry || entry->Type != tdWord || entry->Count != 1)
            return 1;
        const std::uint16_t value = tiff.U16(entry->At + 8);
        return value >= 1 && value <= 8 ? value : 1;
    } catch (const EInvalidTiffData&) {
        return 1;
    }
}

TExifCaptionResult EditExifForCaption(const TBytes& tiff, const TExifCaptionEdit& edit, std::size_t maxSize)
{
    // Both passes start from the caller's bytes, so the second carries nothing over from the
    // first. Without a caption Edit also removes a description the photo already had.
    TExifCaptionResult result{Edit(tiff, edit), false};
    if (result.Tiff.size() > maxSize && edit.Caption) {
        TExifCaptionEdit withoutCaption = edit;
        withoutCaption.Caption.reset();
        result = {Edit(tiff, withoutCaption), true};
    }
    if (result.Tiff.size() > maxSize)
        throw EJPEGSegmentTooLarge();
    return result;
}

} // namespace qm
