// Saving a caption document: the composed picture encoded, the record
// written into the document's packet (parsed once), the packet handed to the
// metadata engine as it is, and the file replaced once.

#include "files/CaptionDocument.h"

#include "description/PacketRecord.h"
#include "description/Template.h"
#include "description/BarGeometry.h"
#include "files/CaptionComposition.h"
#include "files/FileErrors.h"
#include "files/JpegSave.h"
#include "files/KeptSamples.h"
#include "files/PhotoItems.h"
#include "files/PngMetadata.h"
#include "files/RecordLimits.h"
#include "files/SaveFormats.h"
#include "files/StartPicture.h"
#include "metadata/CameraExif.h"
#include "metadata/CaptionSave.h"
#include "metadata/TiffRewrite.h"
#include "metadata/XMPPacket.h"
#include "metadata/XMPErrors.h"
#include "platform/Exceptions.h"
#include "platform/XmlError.h"

#include <QColorSpace>
#include <QFileInfo>

#include <optional>
#include <span>
#include <string>

namespace qm {
namespace {

// The packet with the record in it, and what Exif and IPTC are to say:
// the caption, or with an empty one the photo's own descriptions. Raises
// before anything is written: EInvalidXMPPacket for a template that is no
// XML, ERecordNotPlaced for a packet the record cannot be placed in.
TRecordedPacket PacketWithRecord(const TCaptionDocument& document, DescriptionSettings settings,
                                 const TDescriptionCopies& photo)
{
    // An empty template stands for the packet that holds nothing.
    const std::string& text = document.PacketText.empty() ? TXMPPacket().RawXML() : document.PacketText;
    // The bar that was composed: never a negative one, which would cut the
    // picture on the next open.
    settings.BarRatio = UsableBarRatio(settings.BarRatio);
    try {
        return WriteRecordIntoPacket(text, document.Caption, settings, {std::nullopt, photo.Exif, photo.Iptc});
    } catch (const xml::EParseError&) {
        throw EInvalidXMPPacket();
    }
}

// Refuses, before anything is written, a picture of width x rows that the
// program would not open again as fileName. A JPEG that keeps the blocks of
// one the window shows scaled opens again as it did.
void RefuseUnopenable(const TCaptionDocument& document, const QString& fileName, int width, long long rows)
{
    const bool kept = document.Scaled && IsJpegName(fileName);
    if (const std::optional<std::string> refused =
            RefuseCaptionedSize(width, rows, kept ? kKeptJpegBounds : BoundsOfFileName(fileName)))
        throw EPictureFileError("Cannot save picture " + QFileInfo(fileName).fileName().toStdString() + ": " +
                                *refused);
}

QByteArray SourceAsByteArray(const TCaptionDocument& document)
{
    if (!document.SourceBytes)
        return QByteArray();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(document.SourceBytes->data()),
                                   qsizetype(document.SourceBytes->size()));
}

// The photo's blocks kept where they can be, its metadata carried over with
// the caption in Exif and IPTC beside the record in XMP, and the file
// replaced once.
TSaveNotes SaveJpeg(const TCaptionDocument& document, const QString& fileName)
{
    const TJpegPicture picture = EncodeJpegPicture(document);
    const QSize size = PictureSizeOf(document);
    const int pictureRows = size.height();
    // The bar above grown to whole block rows may be what no longer fits.
    RefuseUnopenable(document, fileName, size.width(), picture.BarRowsAbove + pictureRows);
    DescriptionSettings settings = document.Settings;
    // A bar grown to whole block rows is stored as what it is, so that an
    // open cuts it off at exactly the photo's first row.
    if (settings.BarPosition == EBarPosition::Above)
        settings.BarRatio = RatioForBarRows(picture.BarRowsAbove, pictureRows);
    const TBytes source = document.SourceBytes && !document.SourceBytes->empty() ? *document.SourceBytes : TBytes();
    const TRecordedPacket packet = PacketWithRecord(document, settings, PhotoDescriptionsOf(document));
    const QByteArray icc = document.OriginalPicture.colorSpace().iccProfile();
    const TCaptionSaveResult saved = AssembleCaptionedJpeg(source, picture.Jpeg, DescriptionCopiesFor(document.Caption, packet.Own),
                                                           packet.Packet, TBytes(icc.begin(), icc.end()), ExifTiffOf(source));
    WritePictureFile(fileName, saved.Jpeg.data(), saved.Jpeg.size());
    return TSaveNotes{picture.BlocksNotKept};
}

// The composition every format but JPEG gets: the photo's transparency,
// depth and grey kept as far as the format stores them, and the photo's colour
// profile where no PNG chunks of its own carry it over.
TKeptComposition SavedComposition(const TCaptionDocument& document, const QString& fileName)
{
    const QImage& picture = document.OriginalPicture;
    // The built-in start picture's transparency is only the window's
    // backdrop: it is saved as the window shows it.
    std::optional<QImage::Format> kept;
    if (document.SourceBytes)
        kept = KeepsSamples(fileName)        ? KeptSampleFormat(picture)
               : KeepsTransparency(fileName) ? KeptRgbFormat(picture, KeptSampleBits(fileName) > 8)
                                             : std::nullopt;
    TKeptComposition composed = kept ? ComposeKeepingSamples(document, *kept)
                                     : TKeptComposition{WholeComposition(document), document.Settings};
    const TFileBytes* source = document.SourceBytes.get();
    const bool pngChunks =
        !IsTiffName(fileName) && source && StartsWithPNGSignature(source->data(), source->size());
    if (!pngChunks && picture.colorSpace().isValid())
        composed.Picture.setColorSpace(picture.colorSpace());
    return composed;
}

// The TIFF with the packet in its first directory and the photo's Exif,
// edited for the saved picture, beside it.
TBytes WithTiffMetadata(const QByteArray& tiff, const TCaptionDocument& document, const TRecordedPacket& packet,
                        QSize size)
{
    std::optional<TTiffContent> camera = ReadCameraData(PhotoExifFor(document, size, packet));
    if (camera && HoldsCameraData(*camera))
        camera = ForTiffFile(std::move(*camera));
    else
        camera.reset();
    TUserMemoryStream in(tiff.constData(), std::size_t(tiff.size()));
    TMemoryStream out;
    RewriteTiffXMP(in, out, std::span(reinterpret_cast<const std::uint8_t*>(packet.Packet.data()), packet.Packet.size()),
                   camera ? &*camera : nullptr);
    return TBytes(out.Memory(), out.Memory() + out.Size());
}

} // namespace

TCaptionDocument StartCaptionDocument()
{
    TCaptionDocument document;
    document.OriginalPicture = MakeStartPicture();
    document.Settings.OriginalHeight = document.OriginalPicture.height();
    document.PacketText = std::string(BuiltInPacketTemplate());
    return document;
}

bool IsJpegName(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

bool CanHoldRecord(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower() != QLatin1String("bmp");
}

TSaveNotes SaveCaptionDocument(const TCaptionDocument& document, const QString& fileName)
{
    const QSize picture = PictureSizeOf(document);
    const float bar = BarHeight(picture.height(), document.Settings.BarRatio);
    CheckSaveFormat(fileName);
    RefuseUnopenable(document, fileName, picture.width(), UnboundedComposedHeight(picture.height(), bar));
    if (IsJpegName(fileName) && CanHoldRecord(fileName))
        return SaveJpeg(document, fileName);
    // Every other format is encoded from every pixel.
    if (document.Scaled)
        return SaveCaptionDocument(AtFullResolution(document), fileName);
    if (document.StreamedBlocks)
        throw EPictureFileError("Cannot save picture " + QFileInfo(fileName).fileName().toStdString() +
                                ": a photo opened as its blocks is saved as a JPEG only");
    const TKeptComposition composed = SavedComposition(document, fileName);
    if (IsItemFormatName(fileName))
        return SaveItemPicture(document, composed.Picture, fileName,
                               PacketWithRecord(document, composed.Settings, PhotoDescriptionsOf(document)));
    const QByteArray encoded = EncodePicture(composed.Picture, fileName);
    if (!CanHoldRecord(fileName)) {
        WritePictureFile(fileName, encoded.constData(), std::size_t(encoded.size()));
        return {};
    }
    const TRecordedPacket packet = PacketWithRecord(document, composed.Settings, PhotoDescriptionsOf(document));
    if (IsTiffName(fileName)) {
        const TBytes tiff = WithTiffMetadata(encoded, document, packet, composed.Picture.size());
        WritePictureFile(fileName, tiff.data(), tiff.size());
        return {};
    }
    const QByteArray png =
        WithPhotoExif(SplicePngMetadata(encoded, SourceAsByteArray(document), packet.Packet), document, packet);
    WritePictureFile(fileName, png.constData(), std::size_t(png.size()));
    return {};
}

} // namespace qm
