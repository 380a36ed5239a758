/*
 * Finds the Exif, XMP and description text in a photo's source bytes and carries them into newly
 * encoded HEIF, WebP and PNG pictures. ExifTiffOf chooses a reader by the content, not the file
 * name, and PhotoExifFor edits what it finds for the saved size and caption. SaveItemPicture and
 * WithPhotoExif both take their Exif from PhotoExifFor, so the formats they write describe the
 * picture alike. A document without source bytes is treated as an empty file.
 */
#include "files/PhotoItems.h"

#include "files/FileErrors.h"
#include "files/HeifCodec.h"
#include "files/HeifGridSave.h"
#include "files/KeptSamples.h"
#include "files/WebpCodec.h"
#include "metadata/CameraExif.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/FormatConstants.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/PngChunks.h"
#include "metadata/TiffReader.h"
#include "platform/Exceptions.h"

#include <QColorSpace>
#include <QFileInfo>

#include <cstring>
#include <string_view>

namespace qm {
namespace {

using TBytesOf = std::vector<std::uint8_t>;

TBytesOf JpegExifTiff(const TFileBytes& bytes)
{
    try {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        for (const auto& segment : Enumerate(ParseJPEGSegments(stream, TJPEGMarkers{jmAPP1}))) {
            // APP1 also carries XMP, so the Exif header has to match before a segment counts. The
            // length test before memcmp keeps the comparison inside the segment, and a segment
            // that is only the header is passed over. What is returned starts behind the header,
            // at the TIFF structure itself.
            const std::size_t from = std::size_t(segment->DataOffset());
            const std::size_t to = std::size_t(segment->Offset() + segment->TotalSize());
            if (to <= bytes.size() && to - from > ExifHeader.size() &&
                std::memcmp(bytes.data() + from, ExifHeader.data(), ExifHeader.size()) == 0)
                return TBytesOf(bytes.begin() + std::ptrdiff_t(from + ExifHeader.size()), bytes.begin() + std::ptrdiff_t(to));
        }
    } catch (const Exception&) {
        // A segment walk that breaks finds no Exif; the decode reports the damage.
    }
    return {};
}

TBytesOf PngExifTiff(const TFileBytes& bytes)
{
    try {
        const std::string_view png(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (const TPngChunk& chunk : ReadPngChunks(png, "the PNG"))
            if (chunk.Type == "eXIf")
                return TBytesOf(chunk.Data.begin(), chunk.Data.end());
    } catch (const Exception&) {
        // Chunks that cannot be followed are the decode's to report.
    }
    return {};
}

TBytesOf IccOf(const QImage& picture)
{
    // A picture without a valid colour space gives an empty profile, which the savers hand on as
    // no profile.
    if (!picture.colorSpace().isValid())
        return {};
    const QByteArray icc = picture.colorSpace().iccProfile();
    return TBytesOf(icc.begin(), icc.end());
}

const TFileBytes& SourceOf(const TCaptionDocument& document)
{
    // Static, so that the reference returned for a document without source bytes stays valid after
    // the call.
    static const TFileBytes none;
    return document.SourceBytes ? *document.SourceBytes : none;
}

} // namespace

TBytesOf ExifTiffOf(const TFileBytes& bytes)
{
    if (IsJpegData(bytes))
        return JpegExifTiff(bytes);
    if (StartsWithPNGSignature(bytes.data(), bytes.size()))
        return PngExifTiff(bytes);
    if (IsWebpData(bytes))
        return WebpMetadataOf(bytes).ExifTiff;
    if (IsHeifData(bytes)) {
        try {
            // The name would only serve an error message, and an Exception is dropped here, so an
            // empty one will do.
            return HeifMetadataOf(bytes, QString()).ExifTiff;
        } catch (const Exception&) {
            return {};
        }
    }
    TUserMemoryStream stream(bytes.data(), bytes.size());
    if (IsTiffStream(stream))
        return ExifOfTiffFile(bytes);
    return {};
}

TBytesOf PhotoExifFor(const TCaptionDocument& document, QSize size, const TRecordedPacket& packet)
{
    const TBytesOf tiff = ExifTiffOf(SourceOf(document));
    if (tiff.empty())
        return tiff;
    try {
        // The size is that of the saved picture, bar included, not that of the opened photo.
        return EditExifForCaption(tiff,
                                  {std::uint32_t(size.width()), std::uint32_t(size.height()),
                                   DescriptionCopiesFor(document.Caption, packet.Own).Exif},
                                  kMaxUnboundedExifSize)
            .Tiff;
    } catch (const Exception&) {
        return tiff;
    }
}

std::optional<std::string> ItemPacketOf(const TFileBytes& bytes)
{
    std::string packet;
    if (IsHeifData(bytes))
        packet = HeifMetadataOf(bytes, QString()).Xmp;
    else if (IsWebpData(bytes))
        packet = WebpMetadataOf(bytes).Xmp;
    // Formats other than HEIF and WebP arrive here with the packet still empty, so they and a file
    // without XMP give the same answer. An exception from either metadata reader goes on to the
    // caller.
    if (packet.empty())
        return std::nullopt;
    return packet;
}

TDescriptionCopies PhotoDescriptionsOf(const TCaptionDocument& document)
{
    const TFileBytes& bytes = SourceOf(document);
    if (IsJpegData(bytes))
        return DescriptionCopiesOf(bytes);
    // Only the JPEG branch can report an IPTC caption; here the second copy stays unset.
    return {ExifImageDescription(ExifTiffOf(bytes)), std::nullopt};
}

bool IsItemFormatName(const QString& fileName)
{
    return IsHeifName(fileName) || IsWebpName(fileName);
}

TSaveNotes SaveItemPicture(const TCaptionDocument& document, const QImage& picture, const QString& fileName,
                           const TRecordedPacket& packet)
{
    TSaveNotes notes;
    const TFileBytes& source = SourceOf(document);
    const QImage composed =
        IsOpaque(picture)
            ? picture.convertToFormat(IsDeep(picture) ? QImage::Format_RGBX64 : QImage::Format_RGB32)
            : picture;
    // A failed conversion gives a null image. It has to be caught before its size goes into the
    // Exif and before anything is encoded.
    if (composed.isNull())
        throw EPictureFileError("Cannot save picture: not enough memory for the picture");
    const TBytesOf exif = PhotoExifFor(document, composed.size(), packet);
    QByteArray encoded;
    if (IsHeifName(fileName)) {
        THeifMetadata metadata;
        if (IsHeifData(source))
            metadata = HeifMetadataOf(source, fileName);
        else
            metadata.Icc = IccOf(document.OriginalPicture);
        // Set after the source's metadata is copied, which would otherwise put back the unedited
        // Exif and the old packet. The other fields of a HEIF source stay as they were read.
        metadata.ExifTiff = exif;
        metadata.Xmp = packet.Packet;
        // A grid's tiles are HEVC; an AVIF codes the photo anew.
        if (QFileInfo(fileName).suffix().toLower() != QLatin1String("avif") && IsHeifGrid(source)) {
            const int photoRows = document.OriginalPicture.height();
            // The rows beyond the photo's own belong to the bar. With 3000 photo rows in a
            // composed height of 3200, a bar above puts the photo's top at row 200; otherwise it
            // is row 0.
            const int photoTop =
                document.Settings.BarPosition == EBarPosition::Above ? composed.height() - photoRows : 0;
            THeifKeptTiles kept;
            if (document.SourcePictureTop)
                kept = EncodeHeifKeepingTiles(source, *document.SourcePictureTop, composed, photoTop, photoRows,
                                              metadata);
            else
                kept.NotKept = "the photo's stored bar does not end on a whole row";
            // An empty result means the tiles were not kept. The reason then goes into the notes
            // and the whole picture is encoded below, so the save still takes place.
            if (!kept.Heif.isEmpty()) {
                WritePictureFile(fileName, kept.Heif.constData(), std::size_t(kept.Heif.size()));
                return notes;
            }
            notes.BlocksNotKept = std::move(kept.NotKept);
        }
        encoded = EncodeHeif(composed, fileName, metadata);
    } else {
        TWebpMetadata metadata;
        if (IsWebpData(source))
            metadata = WebpMetadataOf(source);
        else
            metadata.Lossless = StartsWithPNGSignature(source.data(), source.size());
        // Reached for a WebP source without a profile as well as for other formats; the decoded
        // photo's colour space then supplies one.
        if (metadata.Icc.empty())
            metadata.Icc = IccOf(document.OriginalPicture);
        metadata.ExifTiff = exif;
        metadata.Xmp = packet.Packet;
        encoded = EncodeWebp(composed, fileName, metadata);
    }
    WritePictureFile(fileName, encoded.constData(), std::size_t(encoded.size()));
    return notes;
}

QByteArray WithPhotoExif(const QByteArray& png, const TCaptionDocument& document, const TRecordedPacket& packet)
{
    const TFileBytes& source = SourceOf(document);
    if (StartsWithPNGSignature(source.data(), source.size()))
        return png;
    const std::vector<TPngChunk> chunks =
        ReadPngChunks(std::string_view(png.constData(), std::size_t(png.size())), "the new PNG");
    // IHDR begins with the width and the height, big-endian.
    const auto dimension = [&](std::size_t at) {
        // Width is read at offset 0 and height at 4, so the first chunk must be IHDR. Bytes 00 00
        // 0F A0 give 15 * 256 + 160 = 4000.
        const auto* p = reinterpret_cast<const std::uint8_t*>(chunks.front().Data.data()) + at;
        return int(std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
    };
    const TBytesOf exif = PhotoExifFor(document, QSize(dimension(0), dimension(4)), packet);
    if (exif.empty())
        return png;
    const std::string chunk =
        MakePngChunk("eXIf", std::string_view(reinterpret_cast<const char*>(exif.data()), exif.size()));
    // eXIf stands before the picture data; right behind IHDR it does.
    QByteArray out = png;
    // The signature's 8 bytes and IHDR's 25 (length, type, 13 of data, CRC) put the new chunk at
    // offset 33.
    out.insert(qsizetype(kPNGSignature.size() + chunks.front().Whole.size()), chunk.data(), qsizetype(chunk.size()));
    return out;
}

} // namespace qm
