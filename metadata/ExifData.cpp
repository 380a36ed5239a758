/*
 * Loads a picture's Exif tags, IPTC data and XMP packet into one container and picks the way to
 * write them back. Loading tests the stream for JPEG, Photoshop and TIFF in that order; each
 * reader passes a TIFF structure to LoadFromStream, which also hands embedded IPTC and XMP tags to
 * their own objects. Tag changes are reported through Changed, which BeginUpdate and EndUpdate
 * hold back, and loading a picture uses that to stay silent. Saving wraps one of three methods in
 * a TSaveMethod and leaves the replacing of the picture to the rewrite functions.
 */
#include "metadata/ExifData.h"

#include "metadata/JpegFrameHeader.h"

#include "metadata/ExifDataRewrite.h"
#include "metadata/ExtendedXMP.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/PsdHeader.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffRewrite.h"
#include "metadata/TiffWriter.h"
#include "platform/Files.h"

namespace qm {

namespace {

// Exif padding (Microsoft): room reserved for later edits, of no use in a
// structure that is written anew.
constexpr std::uint16_t PaddingTag = 0xEA1C;

// The bytes of a tag, handed out as a block that cannot be changed. Its
// identifier is the tag number: 700 may hold XMP, 33723 IPTC.
class TTiffTagBlock final : public TMetadataBlock {
public:
    explicit TTiffTagBlock(const TExifTag& tag) : FTagID(tag.ID)
    {
        if (!tag.Data.empty())
            FData.WriteBuffer(tag.Data.data(), tag.Data.size());
        // Writing leaves the position at the end, so the block is rewound for its readers. The
        // lock comes last because the bytes have to be in by then.
        FData.SetPosition(0);
        FData.DisableChanges(true);
    }

protected:
    bool HasIPTCID() override { return FTagID == ttag::IPTC; }
    bool HasXMPID() override { return FTagID == ttag::XMP; }

private:
    std::uint16_t FTagID;
};

} // namespace

// --- TCustomExifData ---------------------------------------------------------

TCustomExifData::TCustomExifData() : FXMPPacket(std::make_unique<TContainedXMPPacket>())
{
    FXMPPacket->SetUpdatePolicy(TXMPWritePolicy::xwUpdateIfExists);
}

TCustomExifData::~TCustomExifData() = default;

bool TCustomExifData::Empty() { return FContent.Empty(); }

void TCustomExifData::Clear(bool xmpPacketToo)
{
    // Asked before the clearing, which would make both parts empty. The XMP packet does not count:
    // clearing a container that holds nothing else reports no change.
    const bool hadSomething = !FContent.Empty() || !FEmbeddedIPTC.Empty();
    FContent.Clear();
    FEmbeddedIPTC.Clear();
    if (xmpPacketToo)
        FXMPPacket->Clear();
    if (hadSomething)
        Changed();
}

void TCustomExifData::Changed()
{
    // Inside an update FModified stays as it was. The flag makes the outermost EndUpdate set it
    // and fire OnChange once, however many changes came.
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    FModified = true;
    if (OnChange)
        OnChange(*this);
}

void TCustomExifData::EndUpdate()
{
    // A surplus call is ignored, which keeps the count from going below zero. After two nested
    // BeginUpdate calls the first EndUpdate takes the count from 2 to 1 and reports nothing; the
    // second reaches 0 and reports.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount == 0 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        FModified = true;
        if (OnChange)
            OnChange(*this);
    }
}

void TCustomExifData::SetTag(TExifSectionKind kind, TExifTag tag)
{
    FContent.Section(kind).Set(std::move(tag));
    Changed();
}

bool TCustomExifData::RemoveTag(TExifSectionKind kind, std::uint16_t id)
{
    if (!FContent.Section(kind).Remove(id))
        return false;
    Changed();
    return true;
}

void TCustomExifData::LoadFromStream(TStream& stream)
{
    // The XMP packet survives, since a JPEG or Photoshop file may have delivered it before its
    // Exif part. The old tags are gone before reading starts, so they are lost when
    // ReadTiffStructure raises. Outside an update, a container that held tags reports twice: for
    // the clearing and for the load.
    Clear(false);
    FOffsetBase = ReadTiffStructure(stream, FContent);
    HandOverEmbeddedBlocks();
    Changed();
}

void TCustomExifData::HandOverEmbeddedBlocks()
{
    const TExifSection& general = FContent.Section(TExifSectionKind::esGeneral);
    // The block holds its own copy of the bytes, so it does not depend on the tag, which
    // SaveIntoPSD removes.
    if (const TExifTag* iptc = general.Find(ttag::IPTC)) {
        auto block = std::make_shared<TTiffTagBlock>(*iptc);
        if (block->IsIPTCBlock(true))
            FEmbeddedIPTC.SetDataToLazyLoad(std::move(block));
    }
    // Tag 700 fills only an empty packet, so XMP met before the Exif part is kept. A segment or
    // block met later is handed over without this test and so comes before the tag in either
    // order.
    if (const TExifTag* xmp = general.Find(ttag::XMP); xmp && FXMPPacket->Empty()) {
        auto block = std::make_shared<TTiffTagBlock>(*xmp);
        if (block->IsXMPBlock(true))
            FXMPPacket->SetDataToLazyLoad(std::move(block));
    }
}

void TCustomExifData::SaveToStream(TStream& stream) { WriteTiffStructure(stream, FContent); }

bool TCustomExifData::LoadFromGraphic(const std::string& fileName)
{
    TFileStream stream(fileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
    return LoadFromGraphic(stream);
}

bool TCustomExifData::LoadFromGraphic(IStreamPersist& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    // The load starts at the stream's position, which saving has left at the end.
    stream.SetPosition(0);
    return LoadFromGraphic(stream);
}

bool TCustomExifData::LoadFromGraphic(TStream& stream)
{
    FMetadataInSource.Clear();
    // LoadFromJPEG alone sets this position; for the other formats it stays 0.
    FXMPSegmentPosition = 0;
    FXMPPacketSizeInSource = 0;
    bool answer = false;
    // The bracket holds back what Clear and LoadFromStream report. Resetting FChangedWhileUpdating
    // before EndUpdate then discards it, and both ways out do so, which also keeps the count
    // balanced when a reader raises.
    BeginUpdate();
    try {
        Clear(true);
        if (IsJPEGStream(stream)) {
            answer = true;
            LoadFromJPEG(stream);
        } else if (IsPSDStream(stream)) {
            answer = true;
            LoadFromPSD(stream);
        } else if (IsTiffStream(stream)) {
            answer = true;
            LoadFromTiff(stream);
        }
    } catch (...) {
        FChangedWhileUpdating = false;
        EndUpdate();
        FModified = false;
        throw;
    }
    FChangedWhileUpdating = false;
    EndUpdate();
    FModified = false;
    return answer;
}

void TCustomExifData::LoadFromJPEG(TStream& stream)
{
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, jmsMetadata))) {
        // The first Exif and the first XMP segment count; later ones of the same kind are passed
        // over. The kind is noted before parsing, so it is listed even when LoadFromStream raises.
        if (!FMetadataInSource.Contains(TJPEGMetadataKind::mkExif) && segment->IsExifBlock(true)) {
            FMetadataInSource.Include(TJPEGMetadataKind::mkExif);
            segment->Data().SetPosition(0);
            LoadFromStream(segment->Data());
            // LoadFromStream saw only the segment's data, so its base is moved by where that data
            // lies. With a base of 6 and a DataOffset of 6 the result is 12.
            FOffsetBase += segment->DataOffset();
        } else if (!FMetadataInSource.Contains(TJPEGMetadataKind::mkXMP) && segment->IsXMPBlock(true)) {
            FMetadataInSource.Include(TJPEGMetadataKind::mkXMP);
            FXMPSegmentPosition = segment->Offset();
            FXMPPacketSizeInSource = segment->Data().Size();
            FXMPPacket->SetDataToLazyLoad(segment);
        }
    }
}

void TCustomExifData::LoadFromPSD(TStream& stream)
{
    TAdobeResBlockParser parser(BorrowStream(stream));
    bool exifMet = false;
    while (parser.MoveNext()) {
        const auto block = parser.Current();
        if (!exifMet && block->IsExifBlock(true)) {
            exifMet = true;
            FMetadataInSource.Include(TJPEGMetadataKind::mkExif);
            block->Data().SetPosition(0);
            LoadFromStream(block->Data());
        } else if (!FMetadataInSource.Contains(TJPEGMetadataKind::mkXMP) && block->IsXMPBlock(true)) {
            FMetadataInSource.Include(TJPEGMetadataKind::mkXMP);
            FXMPPacketSizeInSource = block->Data().Size();
            FXMPPacket->SetDataToLazyLoad(block);
        }
    }
}

void TCustomExifData::LoadFromTiff(TStream& stream)
{
    LoadFromStream(stream);
    // The TIFF file is itself the structure, so what it held is told from the result.
    // LoadFromGraphic cleared the packet beforehand; if it is filled now, it came from tag 700.
    if (!Empty())
        FMetadataInSource.Include(TJPEGMetadataKind::mkExif);
    if (!FXMPPacket->Empty())
        FMetadataInSource.Include(TJPEGMetadataKind::mkXMP);
}

// --- Format tests ----------------------------------------------------------------

bool IsSupportedGraphic(TStream& stream)
{
    return IsJPEGStream(stream) || IsPSDStream(stream) || IsTiffStream(stream);
}

bool IsSupportedGraphic(const std::string& fileName)
{
    try {
        TFileStream stream(fileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
        // Only a file error counts as a no; an exception of another type passes out.
        return IsSupportedGraphic(stream);
    } catch (const EFileError&) {
        return false;
    }
}

// --- TExifData ---------------------------------------------------------------------

TExifData::TExifData() = default;

void TExifData::SaveToStream(TStream& stream)
{
    if (!RemovePaddingTagsOnSave) {
        TCustomExifData::SaveToStream(stream);
        return;
    }
    // Padding is removed from a copy, so saving leaves the container's own tags as they are.
    TTiffContent written = FContent;
    for (auto& section : written.Sections)
        section.Remove(PaddingTag);
    WriteTiffStructure(stream, written);
}

TSaveMethod TExifData::ChooseSaveMethod(TStream& stream)
{
    // The function returned captures this and must not outlive the container. An empty one stands
    // for an unknown format, which the rewrite functions turn into EUnsupportedGraphicFormat.
    if (IsJPEGStream(stream))
        return [this](TStream& in, TStream& out) { SaveIntoJPEG(in, out); };
    if (IsPSDStream(stream))
        return [this](TStream& in, TStream& out) { SaveIntoPSD(in, out); };
    if (IsTiffStream(stream))
        return [this](TStream& in, TStream& out) { SaveIntoTiff(in, out); };
    return {};
}

void TExifData::SaveToGraphic(const std::string& fileName)
{
    RewriteGraphicFile(fileName, [this](TStream& stream) { return ChooseSaveMethod(stream); });
}

void TExifData::SaveToGraphic(TMemoryStream& inMemoryGraphic)
{
    RewriteGraphicInPlace(inMemoryGraphic, [this](TStream& stream) { return ChooseSaveMethod(stream); });
}

void TExifData::SaveToGraphic(IStreamPersist& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    // The picture object is loaded only after the rewrite has succeeded; when that raises, it has
    // not been touched.
    SaveToGraphic(stream);
    stream.SetPosition(0);
    graphic.LoadFromStream(stream);
}

void TExifData::UpdatePictureSizeTags(TStream& in)
{
    const TExifSection& details = FContent.Section(TExifSectionKind::esDetails);
    // One of the two tags is enough to have both set; without either, nothing is added. A frame of
    // 800 by 600 gives the tags 800 and 600 and offers the same numbers as text to the XMP packet,
    // whose write policy applies.
    if (!details.Contains(ttag::ExifImageWidth) && !details.Contains(ttag::ExifImageHeight))
        return;
    const std::optional<TJPEGFrameSize> size = ReadJPEGFrameSize(in);
    if (!size)
        return;
    SetTag(TExifSectionKind::esDetails, MakeUnsignedTag(ttag::ExifImageWidth, size->Width, Endianness()));
    SetTag(TExifSectionKind::esDetails, MakeUnsignedTag(ttag::ExifImageHeight, size->Height, Endianness()));
    FXMPPacket->UpdateProperty(TXMPNamespace::xsExif, "PixelXDimension", std::to_string(size->Width));
    FXMPPacket->UpdateProperty(TXMPNamespace::xsExif, "PixelYDimension", std::to_string(size->Height));
}

void TExifData::SaveIntoJPEG(TStream& in, TStream& out)
{
    // The size comes first so that the packet linked or written next already reflects it.
    // RewriteApp1Segments expects the JPEG start at in's position, so the calls before it have to
    // leave the position there.
    UpdatePictureSizeTags(in);
    const auto linked = LinkToExtendedXMP(in, *FXMPPacket);
    // A container without tags has nothing to say about Exif: the file's own
    // stays as it is.
    RewriteApp1Segments(in, out, Empty() ? nullptr : this, linked ? linked.get() : FXMPPacket.get());
}

void TExifData::SaveIntoTiff(TStream& in, TStream& out)
{
    TMemoryStream packet;
    // An empty packet ends up as an empty span. The memory stream has to live until RewriteTiffXMP
    // returns, because the span only points into it.
    if (!FXMPPacket->Empty())
        FXMPPacket->SaveToStream(packet);
    RewriteTiffXMP(in, out, std::span(packet.Memory(), static_cast<std::size_t>(packet.Size())));
}

} // namespace qm
