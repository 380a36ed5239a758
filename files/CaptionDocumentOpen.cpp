// Opening a picture file as a caption document: the file read once, the
// picture decoded and the metadata read from the same bytes, the record read
// from the packet and each of its settings restored on its own.

#include "files/CaptionDocument.h"

#include "description/PacketRecord.h"
#include "files/FileErrors.h"
#include "files/JpegSave.h"
#include "files/PhotoItems.h"
#include "files/PngChunks.h"
#include "files/PngMetadata.h"
#include "files/PictureBounds.h"
#include "files/RecordLimits.h"
#include "files/ScaledPicture.h"
#include "metadata/ExifData.h"
#include "metadata/JpegFrameHeader.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/XMPErrors.h"
#include "platform/XmlDocument.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace qm {
namespace {

const char* const kPlaceNotRestored = "Error in Place Loading";
const char* const kRatioNotRestored = "!Error in Description Loading";
const char* const kTextAlignNotRestored = "!Error in TextAlign Loading";

// The packet of the engine's metadata as stored: a PNG's is in its XMP
// chunk, since the engine reads no PNG. EInvalidPngData for a PNG whose
// chunks cannot be read.
std::string RawPacketIn(TExifData& metadata, const TFileBytes& bytes)
{
    // Nor does it read HEIF or WebP, whose packet is an item or a chunk.
    if (std::optional<std::string> packet = ItemPacketOf(bytes))
        return std::move(*packet);
    if (StartsWithPNGSignature(bytes.data(), bytes.size()))
        if (std::optional<std::string> packet = ReadPngXmpPacket(
                QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))))
            return std::move(*packet);
    return metadata.XMPPacket().RawXML();
}

// The engine's metadata and the packet text, from the bytes as read.
void ReadMetadata(TCaptionDocument& document)
{
    const TFileBytes& bytes = *document.SourceBytes;
    document.SourceMetadata = std::make_shared<TExifData>();
    TUserMemoryStream stream(bytes.data(), bytes.size());
    document.SourceMetadata->LoadFromGraphic(stream);
    std::string raw;
    try {
        raw = RawPacketIn(*document.SourceMetadata, bytes);
        // A PNG's packet goes into the engine's metadata too, so that the
        // photo's fields are read from it as from any other picture's.
        if (document.SourceMetadata->XMPPacket().Empty() && !raw.empty() && raw.size() <= xml::kMaxTextSize)
            document.SourceMetadata->XMPPacket().SetRawXML(raw);
    } catch (const EInvalidPngData& e) {
        document.RecordError = e.what();
    } catch (const Exception&) {
        // A packet the engine cannot read gives no fields; the record
        // reader says what is wrong with it.
    }
    // A packet larger than the XML layer reads is not taken in: held as the
    // template it would cost its size many times over and could never be
    // saved. Like a packet that cannot be read, it counts as none.
    if (raw.size() > xml::kMaxTextSize) {
        document.RecordError =
            EXMPPacketTooLarge(static_cast<long long>(raw.size()), static_cast<long long>(xml::kMaxTextSize)).what();
        document.PacketText = TXMPPacket().RawXML();
        return;
    }
    document.PacketText = PacketTextFromBytes(raw);
}

// Whole rows of an opaque 32-bit picture are already the cut picture, in
// the same format: the cut shares them instead of holding a second picture
// of almost the same size. The shared rows stay read-only; painting on them
// copies.
QImage SharedRows(const QImage& loaded, int top, int rows)
{
    auto owner = std::make_unique<QImage>(loaded);
    const uchar* first = owner->constScanLine(top);
    const qsizetype bytesPerLine = owner->bytesPerLine();
    // Qt ends the owner through this callback once the last copy is gone.
    return QImage(
        first, loaded.width(), rows, bytesPerLine, QImage::Format_RGB32,
        [](void* info) { delete static_cast<QImage*>(info); }, owner.release());
}

// Rows barTop to barTop + rows of the loaded picture, drawn smoothed; null
// when there is no memory for it.
QImage CutRowsOf(const QImage& loaded, float barTop, int rows)
{
    if (std::trunc(barTop) == barTop && barTop >= 0 && rows > 0 && barTop + float(rows) <= float(loaded.height())) {
        if (loaded.format() == QImage::Format_RGB32)
            return SharedRows(loaded, int(barTop), rows);
        // Whole rows keep their samples as decoded: alpha, grey and 16 bits
        // a save writes back as they were.
        return loaded.copy(0, int(barTop), loaded.width(), rows);
    }
    QImage picture(loaded.width(), rows, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const float width = float(loaded.width());
    painter.drawImage(QRectF(0, 0, width, rows), loaded,
                      QRectF(QPointF(0, barTop), QPointF(width, float(rows) + barTop)));
    return picture;
}

// Rows barTop to barTop + rows of the loaded picture, in its colour space
// (which a save that has no colour profile segments to carry takes the
// profile from); null when there is no memory for it.
QImage CutRows(const QImage& loaded, float barTop, int rows)
{
    QImage picture = CutRowsOf(loaded, barTop, rows);
    if (!picture.isNull())
        picture.setColorSpace(loaded.colorSpace());
    return picture;
}

// Keeps rows top to top + rows of the loaded picture, decoded or streamed;
// false when there is no memory for them.
// The rows of a scaled picture that show rows top to top + rows of the
// source of sourceRows rows.
QImage CutScaledRows(const QImage& scaled, int sourceRows, float top, int rows)
{
    const float per = float(scaled.height()) / float(sourceRows);
    return CutRows(scaled, top * per, std::max(1, int(std::lround(float(rows) * per))));
}

bool CutPicture(TCaptionDocument& d, float top, int rows)
{
    if (d.StreamedBlocks) {
        d.StreamedSize.setHeight(rows);
        return true;
    }
    // Decoded once the rows it shows are known.
    if (d.Scaled) {
        d.Scaled->FullTop = top;
        d.Scaled->FullSize.setHeight(rows);
        return true;
    }
    QImage picture = CutRows(d.OriginalPicture, top, rows);
    if (picture.isNull())
        return false;
    d.OriginalPicture = std::move(picture);
    return true;
}

// The ratio, then the picture as it was before the bar was added.
void RestoreRatioAndPicture(TCaptionDocument& d, const TDescriptionRecord& record)
{
    const QSize loaded = PictureSizeOf(d);
    if (!record.BarRatio) {
        d.Notes.push_back(kRatioNotRestored);
        return;
    }
    const float ratio = *record.BarRatio;
    const TStoredCut stored =
        StoredCutOf(ratio, record.OriginalHeight, d.Settings.BarPosition, loaded.width(), loaded.height());
    if (stored.RatioRefused) {
        d.Refusals.push_back(*stored.RatioRefused);
        d.Notes.push_back(kRatioNotRestored);
        return;
    }
    d.Settings.BarRatio = ratio;
    d.Restored.BarRatio = true;
    if (!stored.Cut) {
        if (stored.CutRefused)
            d.Refusals.push_back(*stored.CutRefused);
        d.Notes.push_back(kRatioNotRestored);
        return;
    }
    const float top = stored.PictureTop;
    if (!CutPicture(d, top, *record.OriginalHeight)) {
        d.Refusals.push_back("Original height of the description not restored: not enough memory for the picture");
        d.Notes.push_back(kRatioNotRestored);
        return;
    }
    d.SourcePictureTop = std::trunc(top) == top ? std::optional<int>(int(top)) : std::nullopt;
    d.Restored.BarCut = true;
}

void RestoreSettings(TCaptionDocument& d, const TDescriptionRecord& record)
{
    d.Restored.Settings = true;
    d.Restored.OwnSettings = record.BarPosition || record.BarRatio || record.OriginalHeight || record.TextAlign ||
                             record.TextScale || record.Margins;
    // A position that no save writes puts the bar below the picture.
    const std::optional<EBarPosition> place =
        record.BarPosition ? BarPositionFromStored(*record.BarPosition) : std::nullopt;
    d.Settings.BarPosition = place.value_or(EBarPosition::Below);
    if (!place)
        d.Notes.push_back(kPlaceNotRestored);
    RestoreRatioAndPicture(d, record);
    if (record.TextScale) {
        d.Settings.TextScale = *record.TextScale;
        d.Restored.TextScale = true;
    }
    if (record.Margins) {
        d.Settings.Margins = *record.Margins;
        d.Restored.Margins = true;
    }
    // An alignment that no save writes aligns the text left.
    const bool alignKnown = record.TextAlign && IsTextAlign(*record.TextAlign);
    d.Settings.TextAlign = alignKnown ? *record.TextAlign : kTextAlignLeft;
    if (!alignKnown)
        d.Notes.push_back(kTextAlignNotRestored);
}

void RestoreRecord(TCaptionDocument& d)
{
    if (d.RecordError)
        return;
    std::optional<TDescriptionRecord> record;
    try {
        record = ReadRecordFromPacket(d.PacketText);
    } catch (const xml::EXmlError& e) {
        d.RecordError = e.what();
        return;
    }
    if (!record)
        return;
    if (record->Caption) {
        d.Caption = *record->Caption;
        d.Restored.Caption = true;
    }
    if (record->HasSettings())
        RestoreSettings(d, *record);
}

// The document of a JPEG whose blocks can be kept and whose stored bar, if
// any, ends on one of their block rows, without decoding it; else nothing,
// and the picture is decoded. Data that libjpeg refuses is refused: a
// decode would only fill it with grey.
std::optional<TCaptionDocument> Streamed(TCaptionDocument d)
{
    TUprightBlocks upright;
    try {
        upright = UprightBlocksOf(*d.SourceBytes, d.SourceOrientation);
    } catch (const jpeg::EJpegError& e) {
        throw EPictureFileError("Cannot open picture " + QFileInfo(d.FileName).fileName().toStdString() + ": " +
                                e.what());
    }
    if (!upright.Blocks)
        return std::nullopt;
    d.StreamedSize = QSize(upright.Blocks->Width(), upright.Blocks->Height());
    d.StreamedBlocks = std::move(upright.Blocks);
    RestoreRecord(d);
    if (!d.SourcePictureTop || *d.SourcePictureTop % d.StreamedBlocks->IMcuHeight() != 0)
        return std::nullopt;
    d.Settings.OriginalHeight = d.StreamedSize.height();
    return d;
}

// A scaled document's picture decoded at eighths/8 and cut as the open cut
// it; null when there is no memory for the cut.
QImage ScaledPictureOf(const TCaptionDocument& d, const jpeg::TScaledHeader& header, int eighths)
{
    const TCaptionDocument::TScaledSource& scaled = *d.Scaled;
    const QImage whole = DecodeScaledPicture(*d.SourceBytes, header, d.SourceOrientation, eighths, d.FileName);
    if (scaled.FullSize == scaled.SourceSize)
        return whole;
    return CutScaledRows(whole, scaled.SourceSize.height(), scaled.FullTop, scaled.FullSize.height());
}

// The document of a large JPEG decoded at the scale a view of `view`
// device pixels shows it, its blocks coded ahead for the saves; nothing
// for a smaller picture, or one libjpeg does not make RGB of, which decode
// whole.
std::optional<TCaptionDocument> OpenScaled(TCaptionDocument d, QSize view)
{
    const TFileBytes& bytes = *d.SourceBytes;
    // libjpeg reads no frame beyond the format's bounds: those are refused
    // from the frame header's own numbers.
    std::optional<TJPEGFrameSize> frame;
    try {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        if (IsJPEGStream(stream))
            frame = ReadJPEGFrameSize(stream);
    } catch (const Exception&) {
        // A header that does not walk is the decoder's to report.
    }
    if (frame)
        if (const std::optional<std::string> refused = RefusePictureSize(frame->Width, frame->Height, kKeptJpegBounds))
            throw EPictureFileError("Cannot open picture " + QFileInfo(d.FileName).fileName().toStdString() +
                                    ": the picture is " + *refused);
    jpeg::TScaledHeader header;
    try {
        header = jpeg::ReadScaledHeader(bytes.data(), bytes.size());
    } catch (const jpeg::EJpegError&) {
        // The whole decode says what is wrong with it.
        return std::nullopt;
    }
    // A picture beyond what is decoded whole opens scaled however few its
    // pixels: it may be what a scaled open saved.
    const bool small = std::int64_t(header.Width) * header.Height <= kScaledOpenPixels &&
                       !RefusePictureSize(header.Width, header.Height, kJpegBounds);
    if (!header.Decodable || small)
        return std::nullopt;
    const QSize upright = UprightSize(header.Width, header.Height, d.SourceOrientation);
    d.Scaled = TCaptionDocument::TScaledSource{8, upright, upright, 0};
    ReadMetadata(d);
    RestoreRecord(d);
    // The scale that covers the view with the photo, without its bar.
    const QSize full = d.Scaled->FullSize;
    d.Scaled->Eighths = jpeg::CoveringEighths(full.width(), full.height(), view.width(), view.height());
    d.OriginalPicture = ScaledPictureOf(d, header, d.Scaled->Eighths);
    if (d.OriginalPicture.isNull())
        throw EPictureFileError("Cannot open picture " + QFileInfo(d.FileName).fileName().toStdString() +
                                ": not enough memory for the picture");
    // Once the picture shown is decoded: on a busy machine the coding would
    // only hold up the first paint, and a save right after the open waits
    // for it either way.
    d.SourceRows = std::make_shared<const TCodingAhead>(d.SourceBytes, d.SourceOrientation);
    d.Settings.OriginalHeight = full.height();
    return d;
}

} // namespace

QSize PictureSizeOf(const TCaptionDocument& document)
{
    if (document.StreamedBlocks)
        return document.StreamedSize;
    return document.Scaled ? document.Scaled->FullSize : document.OriginalPicture.size();
}

QImage RescaledPicture(const TCaptionDocument& document, int eighths)
{
    const TFileBytes& bytes = *document.SourceBytes;
    return ScaledPictureOf(document, jpeg::ReadScaledHeader(bytes.data(), bytes.size()), eighths);
}

TCaptionDocument AtFullResolution(const TCaptionDocument& document)
{
    if (!document.Scaled)
        return document;
    TCaptionDocument full = document;
    full.Scaled.reset();
    const QImage whole = DecodePicture(*document.SourceBytes, document.FileName);
    const TCaptionDocument::TScaledSource& scaled = *document.Scaled;
    full.OriginalPicture = scaled.FullSize == scaled.SourceSize
                               ? whole
                               : CutRows(whole, scaled.FullTop, scaled.FullSize.height());
    if (full.OriginalPicture.isNull())
        throw EPictureFileError("Cannot save picture " + QFileInfo(document.FileName).fileName().toStdString() +
                                ": not enough memory for the picture");
    return full;
}

std::string RawPacketOf(const TFileBytes& bytes)
{
    TUserMemoryStream stream(bytes.data(), bytes.size());
    TExifData metadata;
    metadata.LoadFromGraphic(stream);
    return RawPacketIn(metadata, bytes);
}

TCaptionDocument OpenCaptionDocument(const QString& fileName, EBlocksAhead blocks, QSize view)
{
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    return OpenCaptionDocument(ReadPictureFile(absolute), absolute, blocks, view);
}

TCaptionDocument OpenCaptionDocument(std::shared_ptr<const TFileBytes> bytes, const QString& fileName,
                                     EBlocksAhead blocks, QSize view)
{
    TCaptionDocument d;
    d.FileName = QFileInfo(fileName).absoluteFilePath();
    d.SourceBytes = std::move(bytes);
    d.SourceOrientation = ExifOrientationOf(*d.SourceBytes);
    const bool jpeg = IsJpegData(*d.SourceBytes);
    d.Damage = DamageOf(*d.SourceBytes);
    if (blocks == EBlocksAhead::Stream && jpeg && !d.Damage) {
        ReadMetadata(d);
        if (std::optional<TCaptionDocument> streamed = Streamed(d))
            return std::move(*streamed);
    }
    if (blocks == EBlocksAhead::Scaled) {
        if (jpeg && !d.Damage)
            if (std::optional<TCaptionDocument> scaled = OpenScaled(d, view))
                return std::move(*scaled);
        blocks = EBlocksAhead::Code;
    }
    if (blocks == EBlocksAhead::Code && jpeg)
        d.SourceRows = std::make_shared<const TCodingAhead>(d.SourceBytes, d.SourceOrientation);
    d.OriginalPicture = DecodePicture(*d.SourceBytes, d.FileName);
    if (!d.SourceMetadata)
        ReadMetadata(d);
    RestoreRecord(d);
    d.Settings.OriginalHeight = d.OriginalPicture.height();
    return d;
}

} // namespace qm
