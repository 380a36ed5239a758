#include "inspector/Commands.h"

#include "description/PacketRecord.h"
#include "inspector/Json.h"
#include "jpeg/JpegWrite.h"
#include "metadata/CaptionSave.h"
#include "metadata/ExifData.h"
#include "metadata/JpegHeaderParser.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace qm::inspector {

namespace {

TBytes ReadWholeFile(const std::string& fileName)
{
    TFileStream stream(fileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
    TBytes bytes(static_cast<std::size_t>(stream.Size()));
    if (!bytes.empty())
        stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

[[noreturn]] void RefuseRestore(const std::string& fileName, const std::string& why)
{
    throw Exception("Cannot restore \"" + fileName + "\": " + why);
}

// The first row of the photo in a captioned picture of pictureRows rows:
// below the bar when it lies above. The bar's height is the product the
// window forms in single precision; a save that kept the photo's blocks
// made it whole block rows.
int PhotoTop(const std::string& fileName, const TDescriptionRecord& record, int pictureRows)
{
    if (!record.BarPosition || !record.BarRatio || !record.OriginalHeight)
        RefuseRestore(fileName, "its description record lacks the bar's position, ratio or original height");
    const int rows = *record.OriginalHeight;
    const float ratio = *record.BarRatio;
    if (rows < 1 || rows > pictureRows || !std::isfinite(ratio) || ratio < 0)
        RefuseRestore(fileName, "its description record does not fit its picture of " + std::to_string(pictureRows) +
                                    " rows");
    if (*record.BarPosition != 1)
        return 0;
    const float top = StoredPictureTop(float(rows) * ratio);
    if (std::trunc(top) != top || int(top) + rows != pictureRows)
        RefuseRestore(fileName, "its bar above does not end at a whole row where the photo begins");
    return int(top);
}

} // namespace

void RestoreOriginal(const std::string& captionedFileName, const std::string& outFileName)
{
    const TBytes source = ReadWholeFile(captionedFileName);
    TUserMemoryStream stream(source.data(), source.size());
    if (!IsJPEGStream(stream))
        RefuseRestore(captionedFileName, "it is not a JPEG file");
    stream.SetPosition(0);
    TExifData container;
    container.LoadFromGraphic(stream);
    const std::string packet = PacketTextFromBytes(container.XMPPacket().RawXML());
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(packet);
    if (!record || !record->HasSettings())
        RefuseRestore(captionedFileName, "it carries no Quillmark caption");

    const jpeg::TJpegBlocks blocks = jpeg::TJpegBlocks::Read(source.data(), source.size());
    const int top = PhotoTop(captionedFileName, *record, blocks.Height());
    if (top % blocks.IMcuHeight() != 0)
        RefuseRestore(captionedFileName, "its photo does not begin on a block row, so its blocks cannot be cut out unchanged");
    const TBytes photo = jpeg::CropRows(blocks, top, *record->OriginalHeight);
    const TRecordedPacket uncaptioned = RemoveRecordFromPacket(packet);
    const TCaptionSaveResult restored =
        AssembleRestoredJpeg(source, photo, uncaptioned.Packet, {uncaptioned.Own.Exif, uncaptioned.Own.Iptc});

    TAtomicFile out(outFileName);
    out.Stream().WriteBuffer(restored.Jpeg.data(), restored.Jpeg.size());
    out.Commit();
}

void ListSegments(const std::string& fileName, std::ostream& out)
{
    TFileStream stream(fileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, MarkersBeforeCompressedData()))) {
        char marker[3];
        std::snprintf(marker, sizeof marker, "%02X", segment->MarkerNum());
        out << marker << ' ' << segment->Offset() << ' ' << segment->TotalSize();
        if (segment->IsExifBlock(true))
            out << " exif";
        else if (segment->IsXMPBlock(true))
            out << " xmp";
        out << '\n';
    }
}

void PrintXMP(const std::string& fileName, std::ostream& out)
{
    TExifData container;
    container.LoadFromGraphic(fileName);
    const std::string& text = container.XMPPacket().RawXML();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteXMP(const std::string& fileName, const std::string& packetFileName)
{
    TExifData container;
    {
        // Read as the packet text is set: by the packet reader, which refuses
        // a text too large to parse before reading it. An empty file, like an
        // empty text, leaves the packet empty.
        TFileStream packet(packetFileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
        if (packet.Size() > 0)
            container.XMPPacket().LoadFromStream(packet);
    }
    container.SaveToGraphic(fileName);
}

void PrintRecord(const std::string& fileName, std::ostream& out)
{
    TExifData container;
    container.LoadFromGraphic(fileName);
    // Read as the window reads it; the items are printed as stored.
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(container.XMPPacket().RawXML());
    TJsonObjectWriter json(out);
    if (record) {
        if (record->Caption)
            json.String("caption", *record->Caption);
        if (!record->Items.empty())
            json.StringArray("items", record->Items);
    }
    json.Close();
    out << '\n';
}

} // namespace qm::inspector
