#include "inspector/Commands.h"

#include "description/BarGeometry.h"
#include "description/PacketRecord.h"
#include "inspector/Json.h"
#include "inspector/PngPicture.h"
#include "inspector/RowBlend.h"
#include "jpeg/JpegQuality.h"
#include "jpeg/JpegRows.h"
#include "jpeg/JpegWrite.h"
#include "metadata/CaptionSave.h"
#include "metadata/ExifData.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/HeifCoding.h"
#include "metadata/HeifItems.h"
#include "metadata/MetadataErrors.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/PngChunks.h"
#include "metadata/WebpChunks.h"
#include "metadata/WebpCoding.h"
#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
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

std::string_view AsText(const TBytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool IsPng(const TBytes& bytes) { return StartsWithPNGSignature(bytes.data(), bytes.size()); }

// The packet text as the window's open reads it: the metadata container's,
// or for a PNG, a HEIF or a WebP, which the container does not read, its XMP
// chunk's or item's.
std::string RawPacketOf(const std::string& fileName)
{
    const TBytes bytes = ReadWholeFile(fileName);
    if (IsHeifData(bytes.data(), bytes.size()))
        return ReadHeifMetadata(bytes.data(), bytes.size()).Xmp;
    if (IsWebpData(bytes.data(), bytes.size()))
        return ReadWebpMetadata(bytes.data(), bytes.size()).Xmp;
    TUserMemoryStream stream(bytes.data(), bytes.size());
    TExifData container;
    container.LoadFromGraphic(stream);
    if (IsPng(bytes))
        if (std::optional<std::string> packet =
                PngXmpPacket(ReadPngChunks(AsText(bytes), "the PNG file \"" + fileName + "\"")))
            return std::move(*packet);
    return container.XMPPacket().RawXML();
}

[[noreturn]] void RefuseRestore(const std::string& fileName, const std::string& why)
{
    throw Exception("Cannot restore \"" + fileName + "\": " + why);
}

// The first row of the photo in a captioned picture of width x pictureRows:
// below the bar when it lies above, where the composition put it. A save
// made the bar whole block rows, but a file from elsewhere may have the
// photo start inside a row, as the composition drew it.
float PhotoTop(const std::string& fileName, const TDescriptionRecord& record, int width, int pictureRows)
{
    if (!record.BarPosition || !record.BarRatio || !record.OriginalHeight)
        RefuseRestore(fileName, "its description record lacks the bar's position, ratio or original height");
    const int rows = *record.OriginalHeight;
    const float ratio = *record.BarRatio;
    if (rows < 1 || rows > pictureRows || !std::isfinite(ratio) || ratio < 0)
        RefuseRestore(fileName, "its description record does not fit its picture of " + std::to_string(pictureRows) +
                                    " rows");
    DescriptionSettings settings;
    settings.BarPosition = BarPositionFromStored(*record.BarPosition).value_or(EBarPosition::Below);
    settings.BarRatio = ratio;
    const TBarGeometry bar = BarGeometryOf(width, rows, settings);
    if (settings.BarPosition != EBarPosition::Above)
        return bar.PictureTop;
    const float top = StoredPictureTop(bar.PictureTop);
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
                                         blended[i] = std::uint8_t(BlendSample(row[i], row[i + stride], fraction));
                                     return blended.data();
                                 }};
    return jpeg::EncodePixels(photo, jpeg::EstimateQuality(blocks), jpeg::SourceSampling(blocks));
}

// The ancillary chunks a restored PNG keeps though they are not safe to
// copy: its pixels are still of the bit depth and colour type these
// describe. hIST, which counts the old pixels, is not among them.
constexpr std::array<std::string_view, 12> kKeptUnsafeChunks = {"tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "cICP",
                                                                "sBIT", "bKGD", "sPLT", "tIME", "mDCv", "cLLi"};

bool KeptOnRestore(const TPngChunk& chunk)
{
    return chunk.SafeToCopy() ||
           std::find(kKeptUnsafeChunks.begin(), kKeptUnsafeChunks.end(), chunk.Type) != kKeptUnsafeChunks.end();
}

// The captioned file's chunks in their order around the photo's own IHDR
// and IDAT: the XMP chunk holds the packet (none when it is empty), every
// other ancillary chunk that may be kept is kept as it stands.
std::string RestoredPngFile(const std::vector<TPngChunk>& captioned, const std::string& photoPng,
                            const std::string& packet)
{
    const std::vector<TPngChunk> photo = ReadPngChunks(photoPng, "the encoded photo");
    std::string out(reinterpret_cast<const char*>(kPNGSignature.data()), kPNGSignature.size());
    bool idatWritten = false;
    bool xmpWritten = false;
    for (const TPngChunk& chunk : captioned) {
        if (chunk.Type == "IHDR" || chunk.Type == "IDAT") {
            for (const TPngChunk& own : photo)
                if (own.Type == chunk.Type && (chunk.Type == "IHDR" || !idatWritten))
                    out.append(own.Whole);
            idatWritten = idatWritten || chunk.Type == "IDAT";
        } else if (chunk.IsXmp()) {
            if (!xmpWritten && !packet.empty())
                out.append(MakePngXmpChunk(packet));
            xmpWritten = true;
        } else if (chunk.Critical() || KeptOnRestore(chunk)) {
            out.append(chunk.Whole);
        }
    }
    return out;
}

void RestorePng(const std::string& captionedFileName, const TBytes& source, const std::string& outFileName)
{
    std::vector<TPngChunk> chunks;
    std::string packet;
    try {
        chunks = ReadPngChunks(AsText(source), "the PNG");
        packet = PacketTextFromBytes(PngXmpPacket(chunks).value_or(std::string()));
    } catch (const EInvalidPngData& e) {
        RefuseRestore(captionedFileName, e.what());
    }
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(packet);
    if (!record || !record->HasSettings())
        RefuseRestore(captionedFileName, "it carries no Quillmark caption");
    TPngPicture picture;
    try {
        picture = DecodePng(AsText(source));
    } catch (const EPngPictureError& e) {
        RefuseRestore(captionedFileName, std::string("its picture cannot be decoded: ") + e.what());
    }
    const float top = PhotoTop(captionedFileName, *record, int(picture.Width), int(picture.Height));
    if (std::trunc(top) != top && !picture.Blendable())
        RefuseRestore(captionedFileName, "its photo begins inside a row, and its pixels are palette indices or "
                                         "packed samples, which cannot be blended");
    const std::string photo = EncodePng(CutRows(picture, top, std::uint32_t(*record->OriginalHeight)));
    const std::string restored = RestoredPngFile(chunks, photo, RemoveRecordFromPacket(packet).Packet);

    TAtomicFile out(outFileName);
    out.Stream().WriteBuffer(restored.data(), restored.size());
    out.Commit();
}

// Rows top to top + rows of the picture, a fractional top blended; the
// caller has checked that they lie within it.
TRgbPicture CutRgbRows(const TRgbPicture& picture, float top, int rows)
{
    const int first = int(std::floor(top));
    const float fraction = top - float(first);
    TRgbPicture cut{picture.Width, rows, picture.Alpha, {}, picture.Deep};
    const std::size_t rowBytes = picture.RowBytes();
    cut.Samples.resize(rowBytes * std::size_t(rows));
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = picture.Samples.data() + rowBytes * std::size_t(first + y);
        std::uint8_t* into = cut.Samples.data() + rowBytes * std::size_t(y);
        if (fraction == 0 || first + y + 1 >= picture.Height) {
            std::copy(row, row + rowBytes, into);
            continue;
        }
        if (!picture.Deep) {
            for (std::size_t i = 0; i < rowBytes; ++i)
                into[i] = std::uint8_t(BlendSample(row[i], row[i + rowBytes], fraction));
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; i += 2) {
            std::uint16_t sample = 0, below = 0;
            std::memcpy(&sample, row + i, 2);
            std::memcpy(&below, row + i + rowBytes, 2);
            sample = std::uint16_t(BlendSample(sample, below, fraction));
            std::memcpy(into + i, &sample, 2);
        }
    }
    return cut;
}

// The photo's Exif for its own picture again: its size, and its own
// description or none; as it is when its first directory cannot be read.
std::vector<std::uint8_t> RestoredExif(const std::vector<std::uint8_t>& tiff, const TRgbPicture& photo,
                                       const std::optional<std::string>& own)
{
    if (tiff.empty())
        return tiff;
    try {
        return EditExifForCaption(tiff, {std::uint32_t(photo.Width), std::uint32_t(photo.Height), own},
                                  kMaxUnboundedExifSize)
            .Tiff;
    } catch (const Exception&) {
        return tiff;
    }
}

// A captioned HEIF (HEIC, AVIF) or WebP: its picture decoded, the photo's
// rows encoded again in the same coding as the save writes it (a lossless
// WebP losslessly), its colour boxes or chunks kept, its Exif and packet
// without the caption.
void RestoreItemPicture(const std::string& captionedFileName, const TBytes& source, const std::string& outFileName)
{
    const bool heif = IsHeifData(source.data(), source.size());
    THeifMetadata heifMetadata;
    TWebpMetadata webpMetadata;
    try {
        if (heif)
            heifMetadata = ReadHeifMetadata(source.data(), source.size());
        else
            webpMetadata = ReadWebpMetadata(source.data(), source.size());
    } catch (const EInvalidHeifData& e) {
        RefuseRestore(captionedFileName, e.what());
    }
    if (!heif && !webpMetadata.ChunksRead)
        RefuseRestore(captionedFileName, "its WebP chunks cannot be followed: the file is cut short or damaged");
    const std::string packet = PacketTextFromBytes(heif ? heifMetadata.Xmp : webpMetadata.Xmp);
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(packet);
    if (!record || !record->HasSettings())
        RefuseRestore(captionedFileName, "it carries no Quillmark caption");
    // As large as the window opens these, which is as large as a PNG.
    const auto refuseLarger = [](int width, int height) {
        if (width > kMaxPngSide || height > kMaxPngSide || std::int64_t(width) * height > kMaxPngPixels)
            throw EInvalidHeifData(std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels are more than the program opens");
    };
    TRgbPicture picture;
    try {
        // A deep HEVC photo is coded again as deep as a save codes it.
        picture = heif ? DecodeHeifPixels(source.data(), source.size(), kMaxPngSide, refuseLarger,
                                          HeifCodingOf(source.data(), source.size()) == EHeifCoding::Hevc)
                       : DecodeWebpPixels(source.data(), source.size(), kMaxPngSide, kMaxPngPixels);
    } catch (const EOstrelExifException& e) {
        RefuseRestore(captionedFileName, std::string("its picture cannot be decoded: ") + e.what());
    }
    const float top = PhotoTop(captionedFileName, *record, picture.Width, picture.Height);
    const TRgbPicture photo = CutRgbRows(picture, top, *record->OriginalHeight);
    picture = {};
    const TRecordedPacket uncaptioned = RemoveRecordFromPacket(packet);
    std::vector<std::uint8_t> restored;
    try {
        if (heif) {
            heifMetadata.ExifTiff = RestoredExif(heifMetadata.ExifTiff, photo, uncaptioned.Own.Exif);
            heifMetadata.Xmp = uncaptioned.Packet;
            restored = EncodeHeifPixels(photo.Rows(), HeifCodingOf(source.data(), source.size()), heifMetadata);
        } else {
            webpMetadata.ExifTiff = RestoredExif(webpMetadata.ExifTiff, photo, uncaptioned.Own.Exif);
            webpMetadata.Xmp = uncaptioned.Packet;
            restored = EncodeWebpPixels(photo.Rows(), webpMetadata);
        }
    } catch (const EPictureCodingError& e) {
        RefuseRestore(captionedFileName, std::string("its photo cannot be encoded again: ") + e.what());
    }

    TAtomicFile out(outFileName);
    out.Stream().WriteBuffer(restored.data(), restored.size());
    out.Commit();
}

} // namespace

void RestoreOriginal(const std::string& captionedFileName, const std::string& outFileName, std::ostream& notes)
{
    const TBytes source = ReadWholeFile(captionedFileName);
    if (IsPng(source)) {
        RestorePng(captionedFileName, source, outFileName);
        return;
    }
    if (IsHeifData(source.data(), source.size()) || IsWebpData(source.data(), source.size())) {
        RestoreItemPicture(captionedFileName, source, outFileName);
        return;
    }
    TUserMemoryStream stream(source.data(), source.size());
    if (!IsJPEGStream(stream))
        RefuseRestore(captionedFileName, "it is none of JPEG, PNG, HEIF, AVIF and WebP");
    stream.SetPosition(0);
    TExifData container;
    container.LoadFromGraphic(stream);
    const std::string packet = PacketTextFromBytes(container.XMPPacket().RawXML());
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(packet);
    if (!record || !record->HasSettings())
        RefuseRestore(captionedFileName, "it carries no Quillmark caption");

    const jpeg::TJpegBlocks blocks = jpeg::TJpegBlocks::Read(source.data(), source.size());
    const float top = PhotoTop(captionedFileName, *record, blocks.Width(), blocks.Height());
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
    const std::string text = RawPacketOf(fileName);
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
    // Read as the window reads it; the items are printed as stored.
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(RawPacketOf(fileName));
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
