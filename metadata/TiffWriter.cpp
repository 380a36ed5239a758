#include "metadata/TiffWriter.h"

#include "metadata/FormatConstants.h"
#include "platform/Endian.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qm {

namespace {

std::uint64_t Even(std::uint64_t n) { return n + (n & 1); }

class TBytes {
public:
    explicit TBytes(TEndianness e) : FEndianness(e) {}
    void U16(std::uint16_t v) { Unsigned(v); }
    void U32(std::uint32_t v) { Unsigned(v); }
    void Raw(std::initializer_list<std::uint8_t> bytes) { FBytes.insert(FBytes.end(), bytes); }
    void Raw(const std::vector<std::uint8_t>& bytes) { FBytes.insert(FBytes.end(), bytes.begin(), bytes.end()); }
    void PadToEven()
    {
        if (FBytes.size() & 1)
            FBytes.push_back(0);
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
    std::vector<std::uint8_t> FBytes;
};

// A directory to be written: its tags (pointers included), the blob that
// follows its values (the thumbnail), and where it lands.
struct TDirectory {
    std::vector<TExifTag> Tags;
    const std::vector<std::uint8_t>* Blob = nullptr;
    std::uint64_t Offset = 0;

    std::uint64_t Size() const
    {
        std::uint64_t size = 2 + TiffDirectoryEntrySize * Tags.size() + 4;
        for (const auto& tag : Tags)
            if (tag.Data.size() > 4)
                size += Even(tag.Data.size());
        if (Blob)
            size += Even(Blob->size());
        return size;
    }
    void Add(TExifTag tag)
    {
        const auto at = std::lower_bound(Tags.begin(), Tags.end(), tag.ID,
                                         [](const TExifTag& t, std::uint16_t id) { return t.ID < id; });
        Tags.insert(at, std::move(tag));
    }
};

void CheckWritable(const TExifSection& section)
{
    for (const auto& tag : section.Tags()) {
        const std::size_t typeSize = TiffDataTypeSize(tag.DataType);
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

void WriteDirectory(TBytes& out, const TDirectory& dir, std::uint32_t next)
{
    out.U16(static_cast<std::uint16_t>(dir.Tags.size()));
    std::uint64_t valueOffset = dir.Offset + 2 + TiffDirectoryEntrySize * dir.Tags.size() + 4;
    for (const auto& tag : dir.Tags) {
        out.U16(tag.ID);
        out.U16(tag.DataType);
        out.U32(tag.ElementCount);
        if (tag.Data.size() <= 4) {
            std::vector<std::uint8_t> inline4(tag.Data);
            inline4.resize(4, 0);
            out.Raw(inline4);
        } else {
            out.U32(static_cast<std::uint32_t>(valueOffset));
            valueOffset += Even(tag.Data.size());
        }
    }
    out.U32(next);
    for (const auto& tag : dir.Tags)
        if (tag.Data.size() > 4) {
            out.Raw(tag.Data);
            out.PadToEven();
        }
    if (dir.Blob) {
        out.Raw(*dir.Blob);
        out.PadToEven();
    }
}

} // namespace

void WriteTiffStructure(TStream& stream, const TTiffContent& content)
{
    for (const auto& section : content.Sections)
        CheckWritable(section);
    const TEndianness e = content.Endianness;
    auto tagsOf = [&](TExifSectionKind kind) { return content.Section(kind).Tags(); };

    TDirectory general{tagsOf(TExifSectionKind::esGeneral)};
    TDirectory details{tagsOf(TExifSectionKind::esDetails)};
    TDirectory interop{tagsOf(TExifSectionKind::esInterop)};
    TDirectory gps{tagsOf(TExifSectionKind::esGPS)};
    TDirectory thumbnail{tagsOf(TExifSectionKind::esThumbnail)};
    const bool hasInterop = !interop.Tags.empty();
    const bool hasDetails = hasInterop || !details.Tags.empty();
    const bool hasGPS = !gps.Tags.empty();
    const bool hasThumbnail = content.Thumbnail.has_value() || !thumbnail.Tags.empty();

    if (hasDetails)
        general.Add(LongTag(ttag::ExifSubIFD, 0, e));
    if (hasGPS)
        general.Add(LongTag(ttag::GPSSubIFD, 0, e));
    if (hasInterop)
        details.Add(LongTag(ttag::InteropSubIFD, 0, e));
    if (content.Thumbnail) {
        thumbnail.Add(LongTag(ttag::ThumbnailOffset, 0, e));
        thumbnail.Add(LongTag(ttag::ThumbnailSize, 0, e));
        thumbnail.Blob = &*content.Thumbnail;
    }

    // Lay the directories out one behind the other.
    std::vector<TDirectory*> order{&general};
    if (hasDetails)
        order.push_back(&details);
    if (hasInterop)
        order.push_back(&interop);
    if (hasGPS)
        order.push_back(&gps);
    if (hasThumbnail)
        order.push_back(&thumbnail);
    std::uint64_t offset = TiffHeaderSize;
    for (TDirectory* dir : order) {
        dir->Offset = offset;
        offset += dir->Size();
    }
    if (offset > std::numeric_limits<std::uint32_t>::max())
        throw EUnwritableTiffData();

    auto setPointer = [&](TDirectory& dir, std::uint16_t id, std::uint64_t value) {
        for (auto& tag : dir.Tags)
            if (tag.ID == id)
                tag = LongTag(id, value, e);
    };
    if (hasDetails)
        setPointer(general, ttag::ExifSubIFD, details.Offset);
    if (hasGPS)
        setPointer(general, ttag::GPSSubIFD, gps.Offset);
    if (hasInterop)
        setPointer(details, ttag::InteropSubIFD, interop.Offset);
    if (content.Thumbnail) {
        // The blob follows the directory's own values.
        const std::uint64_t blobOffset = thumbnail.Offset + thumbnail.Size() - Even(content.Thumbnail->size());
        setPointer(thumbnail, ttag::ThumbnailOffset, blobOffset);
        setPointer(thumbnail, ttag::ThumbnailSize, content.Thumbnail->size());
    }

    TBytes out(e);
    if (e == TEndianness::BigEndian)
        out.Raw({'M', 'M', 0, TiffMagicNumber});
    else
        out.Raw({'I', 'I', TiffMagicNumber, 0});
    out.U32(static_cast<std::uint32_t>(TiffHeaderSize));
    for (TDirectory* dir : order) {
        const std::uint32_t next =
            dir == &general && hasThumbnail ? static_cast<std::uint32_t>(thumbnail.Offset) : 0;
        WriteDirectory(out, *dir, next);
    }
    stream.WriteBuffer(out.Bytes().data(), out.Bytes().size());
}

} // namespace qm
