#include "inspector/Commands.h"

#include "description/PacketRecord.h"
#include "inspector/Json.h"
#include "jpeg/JpegQuality.h"
#include "jpeg/JpegRows.h"
#include "jpeg/JpegWrite.h"
#include "metadata/CaptionSave.h"
#include "metadata/ExifData.h"
#include "metadata/JpegHeaderParser.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

#include <algorithm>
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
// window forms in single precision; a save made it whole block rows, but a
// file from elsewhere may have the photo start inside a row, as the
// composition drew it.
float PhotoTop(const std::string& fileName, const TDescriptionRecord& record, int pictureRows)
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
    // The composed height: the sum rounded to the nearest row, halves to even.
    if (std::nearbyint(float(rows) + top) != float(pictureRows))
        RefuseRestore(fileName, "its bar above does not end where the photo begins");
    return top;
}

// The photo's rows, decoded and encoded again at the picture's own quality
// and sampling, for a photo whose blocks cannot be cut out as they are. A
// photo that starts inside a row is taken as the window's open draws it:
// each row blended with the one below by the fraction.
TBytes ReencodedPhoto(const TBytes& source, const jpeg::TJpegBlocks& blocks, float top, int rows)
{
    const int first = int(std::floor(top));
    const float fraction = top - float(first);
    const int decodedRows = std::min(rows + 1, blocks.Height() - first);
    const std::vector<std::uint8_t> decoded = jpeg::DecodeJpegRows(source.data(), source.size(), first, decodedRows);
    const std::size_t stride = std::size_t(blocks.Width()) * 4;
    std::vector<std::uint8_t> blended(stride);
    const jpeg::TPixelRows photo{blocks.Width(), rows, [&](int y) -> const std::uint8_t* {
                                     const std::uint8_t* row = decoded.data() + stride * std::size_t(y);
                                     if (fraction == 0 || y + 1 >= decodedRows)
                                         return row;
                                     for (std::size_t i = 0; i < stride; ++i)
                                         blended[i] = std::uint8_t(std::lround(float(row[i]) * (1 - fraction) +
                                                                               float(row[i + stride]) * fraction));
                                     return blended.data();
                                 }};
    return jpeg::EncodePixels(photo, jpeg::EstimateQuality(blocks), jpeg::SourceSampling(blocks));
}

} // namespace

void RestoreOriginal(const std::string& captionedFileName, const std::string& outFileName, std::ostream& notes)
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
    const float top = PhotoTop(captionedFileName, *record, blocks.Height());
    const int rows = *record->OriginalHeight;
    const bool onBlockRow = std::trunc(top) == top && int(top) % blocks.IMcuHeight() == 0;
    const std::string cannotKeep = onBlockRow ? blocks.CannotKeepBlocks() : "it does not begin on a block row";
    TBytes photo;
    if (cannotKeep.empty()) {
        photo = jpeg::CropRows(blocks, int(top), rows);
    } else {
        try {
            photo = ReencodedPhoto(source, blocks, top, rows);
        } catch (const jpeg::EJpegError& e) {
            RefuseRestore(captionedFileName, std::string("its photo cannot be decoded: ") + e.what());
        }
    }
    const TRecordedPacket uncaptioned = RemoveRecordFromPacket(packet);
    const TCaptionSaveResult restored =
        AssembleRestoredJpeg(source, photo, uncaptioned.Packet, {uncaptioned.Own.Exif, uncaptioned.Own.Iptc});

    TAtomicFile out(outFileName);
    out.Stream().WriteBuffer(restored.Jpeg.data(), restored.Jpeg.size());
    out.Commit();
    if (!cannotKeep.empty())
        notes << "Note: the photo of \"" << captionedFileName << "\" was decoded and encoded again at its quality ("
              << jpeg::EstimateQuality(blocks) << "), since its blocks cannot be cut out unchanged: " << cannotKeep
              << "\n";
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
