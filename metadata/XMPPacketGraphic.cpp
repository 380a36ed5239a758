/*
 * Loads and saves the XMP packet inside JPEG, PSD and TIFF pictures, telling the formats apart by
 * the stream's content and not by the file name. Loading finds the first XMP block and parses it
 * at once. Saving picks a function for the format that copies the picture from one stream to
 * another with the packet replaced. The overloads for files and graphic objects differ only in how
 * they get at the stream.
 */
#include "metadata/XMPPacketGraphic.h"

#include "metadata/ExifDataPsd.h"
#include "metadata/ExifDataRewrite.h"
#include "metadata/ExtendedXMP.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/PsdHeader.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffRewrite.h"
#include "platform/Files.h"

#include <span>

namespace qm {

namespace {

// The picture's first XMP block, or nothing; false for an unknown format.
bool FindXMPBlock(TStream& stream, std::shared_ptr<IMetadataBlock>& found)
{
    if (IsJPEGStream(stream)) {
        for (const auto& segment : Enumerate(ParseJPEGSegments(stream, jmsMetadata)))
            if (segment->IsXMPBlock(true)) {
                found = segment;
                break;
            }
        return true;
    }
    if (IsPSDStream(stream)) {
        TAdobeResBlockParser parser(BorrowStream(stream));
        while (parser.MoveNext())
            if (parser.Current()->IsXMPBlock(true)) {
                // Shared ownership lets the block outlive the parser, which ends with this branch.
                found = parser.Current();
                break;
            }
        return true;
    }
    if (IsTiffStream(stream)) {
        TTiffContent content;
        ReadTiffStructure(stream, content);
        if (const TExifTag* tag = content.Section(TExifSectionKind::esGeneral).Find(ttag::XMP)) {
            // TIFF keeps the packet as tag data, so it is copied into a block that outlives
            // content and that the caller can treat like the others.
            auto block = std::make_shared<TMetadataBlock>();
            if (!tag->Data.empty())
                block->Data().WriteBuffer(tag->Data.data(), tag->Data.size());
            found = block;
        }
        return true;
    }
    return false;
}

// The returned functions hold the packet by reference, so they must run while it still exists. An
// empty function means that no format matched.
TSaveMethod ChoosePacketSaveMethod(TXMPPacket& packet, TStream& stream)
{
    if (IsJPEGStream(stream))
        return [&packet](TStream& in, TStream& out) {
            // The rewrite gets a plain pointer, so linked has to stay alive until that call
            // returns.
            const auto linked = LinkToExtendedXMP(in, packet);
            RewriteApp1Segments(in, out, nullptr, linked ? linked.get() : &packet);
        };
    if (IsPSDStream(stream))
        return [&packet](TStream& in, TStream& out) {
            TResourceBlocks blocks;
            // The filter below keeps every block except XMP ones, so an empty packet, which adds
            // none here, removes the XMP from the file.
            if (!packet.Empty())
                blocks.push_back(CreateResourceBlock(AdobeXMPTypeID, packet));
            TPSDResources file = ReadPSDResources(in, [](IAdobeResBlock& block) { return !block.IsXMPBlock(true); });
            blocks.insert(blocks.end(), file.Kept.begin(), file.Kept.end());
            WritePSDResources(in, out, file, blocks);
        };
    if (IsTiffStream(stream))
        return [&packet](TStream& in, TStream& out) {
            TMemoryStream bytes;
            // Saving an empty packet would still write out its empty model, so the rewrite gets an
            // empty span instead.
            if (!packet.Empty())
                packet.SaveToStream(bytes);
            RewriteTiffXMP(in, out, std::span(bytes.Memory(), static_cast<std::size_t>(bytes.Size())));
        };
    return {};
}

} // namespace

bool LoadFromGraphic(TXMPPacket& packet, TStream& stream)
{
    std::shared_ptr<IMetadataBlock> block;
    const bool known = FindXMPBlock(stream, block);
    // Clearing keeps metadata of an earlier picture from lingering. A JPEG without XMP gives true,
    // an unknown format false.
    if (!block) {
        packet.Clear();
        return known;
    }
    TDataStream& data = block->Data();
    // The block copied from a TIFF tag has just been written, so its position is at the end and
    // loading would find nothing.
    data.SetPosition(0);
    packet.LoadFromStream(data);
    return true;
}

bool LoadFromGraphic(TXMPPacket& packet, const std::string& fileName)
{
    TFileStream stream(fileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
    return LoadFromGraphic(packet, stream);
}

bool LoadFromGraphic(TXMPPacket& packet, IStreamPersist& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    stream.SetPosition(0);
    return LoadFromGraphic(packet, stream);
}

void SaveToGraphic(TXMPPacket& packet, const std::string& fileName)
{
    RewriteGraphicFile(fileName, [&packet](TStream& stream) { return ChoosePacketSaveMethod(packet, stream); });
}

void SaveToGraphic(TXMPPacket& packet, IStreamPersist& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    // Works on a copy in memory; if the rewrite throws, the graphic has not been touched yet.
    RewriteGraphicInPlace(stream, [&packet](TStream& s) { return ChoosePacketSaveMethod(packet, s); });
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

} // namespace qm
