/*
 * Replaces the image resource section of a Photoshop file and carries the rest over.
 * ReadPSDResources sorts the old section into blocks to keep and bytes it could not read;
 * SaveIntoPSD puts the container's own blocks in front, and WritePSDResources writes header,
 * section and remaining input. Reading and writing must use the same input stream, since the
 * positions found by the first are used again by the second.
 */
#include "metadata/ExifDataPsd.h"

#include "metadata/ExifData.h"
#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"
#include "metadata/TiffTags.h"

#include <limits>

namespace qm {

namespace {

constexpr std::int64_t PSDFixedHeaderSize = 26;
constexpr std::int64_t PSDLengthFieldSize = 4;

// Where the image resource section ends: behind the fixed fields, the
// colour mode data with its length, and the section with its length.
std::int64_t SectionEnd(const TPSDResources& file)
{
    // ResourceSectionSize includes its own 4-byte length field. With Start 0, no palette and a
    // size of 104 the section ends at 26 + 4 + 0 + 104 = 134.
    return file.Start + PSDFixedHeaderSize + PSDLengthFieldSize +
           static_cast<std::int64_t>(file.Info.Header.PaletteData.size()) + file.Info.ResourceSectionSize;
}

} // namespace

std::shared_ptr<IAdobeResBlock> CreateResourceBlock(std::uint16_t typeID, IStreamPersist& source)
{
    return std::make_shared<TAdobeBlock>(std::string(AdobeResourceSignature), typeID, std::string(), &source);
}

TPSDResources ReadPSDResources(TStream& in, const std::function<bool(IAdobeResBlock&)>& keep)
{
    TPSDResources file;
    file.Start = in.Position();
    TAdobeResBlockParser parser(BorrowStream(in));
    file.Info = parser.Info();
    const std::int64_t sectionEnd = SectionEnd(file);
    // Starts at the first block, behind the length field: 134 - 104 + 4 = 34 in a file whose
    // section ends at 134.
    std::int64_t readUpTo = sectionEnd - file.Info.ResourceSectionSize + PSDLengthFieldSize;
    while (parser.MoveNext()) {
        const auto block = parser.Current();
        if (!block->LoadedCleanly())
            break;
        // Moves on for refused blocks too, otherwise they would come back through Unread. If the
        // last clean block ends at 90 and the section at 134, the 44 bytes between are kept raw.
        readUpTo = in.Position();
        if (keep(*block))
            file.Kept.push_back(block);
    }
    if (readUpTo < sectionEnd) {
        file.Unread.resize(static_cast<std::size_t>(sectionEnd - readUpTo));
        in.SetPosition(readUpTo);
        in.ReadBuffer(file.Unread.data(), file.Unread.size());
    }
    return file;
}

void WritePSDResources(TStream& in, TStream& out, const TPSDResources& file, const TResourceBlocks& blocks)
{
    std::int64_t sectionLength = 0;
    for (const auto& block : blocks)
        sectionLength += block->TotalSize();
    // The length written does not count its own 4 bytes: blocks of 40 and 60 bytes with 44 unread
    // ones give 144. The limit is checked before anything goes to out.
    sectionLength += static_cast<std::int64_t>(file.Unread.size());
    if (sectionLength > std::numeric_limits<std::int32_t>::max())
        throw EInvalidPSDHeader();

    const TPSDHeaderInfo& header = file.Info.Header;
    out.WriteBuffer(PSDSignature.data(), PSDSignature.size());
    WriteUInt16(out, TEndianness::BigEndian, header.Channels);
    WriteUInt32(out, TEndianness::BigEndian, header.Height);
    WriteUInt32(out, TEndianness::BigEndian, header.Width);
    WriteUInt16(out, TEndianness::BigEndian, header.Depth);
    WriteUInt16(out, TEndianness::BigEndian, header.ColorMode);
    WriteUInt32(out, TEndianness::BigEndian, static_cast<std::uint32_t>(header.PaletteData.size()));
    if (!header.PaletteData.empty())
        out.WriteBuffer(header.PaletteData.data(), header.PaletteData.size());
    WriteUInt32(out, TEndianness::BigEndian, static_cast<std::uint32_t>(sectionLength));
    for (const auto& block : blocks)
        block->SaveToStream(out);
    if (!file.Unread.empty())
        out.WriteBuffer(file.Unread.data(), file.Unread.size());

    // Taken from the input's old section size, not from the new length.
    const std::int64_t rest = SectionEnd(file);
    in.SetPosition(rest);
    const std::int64_t remaining = in.Size() - rest;
    if (remaining > 0)
        out.CopyFrom(in, remaining);
}

void TExifData::SaveIntoPSD(TStream& in, TStream& out)
{
    TResourceBlocks blocks;
    if (!FEmbeddedIPTC.Empty())
        blocks.push_back(CreateResourceBlock(AdobeIPTCTypeID, FEmbeddedIPTC));
    if (!FXMPPacket->Empty())
        blocks.push_back(CreateResourceBlock(AdobeXMPTypeID, *FXMPPacket));
    // A container without tags has nothing to say about Exif: the file's own
    // block stays as it is.
    const bool replaceExif = !Empty();
    // XMP blocks are dropped even when the packet is empty, so saving an empty packet removes the
    // file's XMP.
    TPSDResources file = ReadPSDResources(in, [replaceExif](IAdobeResBlock& block) {
        return !(replaceExif && block.IsExifBlock(true)) && !block.IsXMPBlock(true);
    });
    blocks.insert(blocks.end(), file.Kept.begin(), file.Kept.end());

    // IPTC and XMP have blocks of their own in a Photoshop file.
    RemoveTag(TExifSectionKind::esGeneral, ttag::XMP);
    RemoveTag(TExifSectionKind::esGeneral, ttag::IPTC);
    // Emptiness is asked again because the two removals may have taken the last tags. A container
    // with just those two loses the file's Exif block and writes none. The block is made after the
    // removals so that it lacks both tags, and it goes ahead of IPTC, XMP and the kept blocks.
    if (replaceExif && !Empty())
        blocks.insert(blocks.begin(), CreateResourceBlock(AdobeExifTypeID, *this));
    WritePSDResources(in, out, file, blocks);
}

} // namespace qm
