// One photo captioned with what the window's open and save commands do. A
// JPEG written as a JPEG keeps its compressed blocks and is never decoded
// whole: only the bar is encoded, and with the bar below the photo's last
// partial block row, from those few rows decoded. Every other photo goes
// through the caption document as the window's open and save.

#include "batch/CaptionJob.h"

#include "batch/BatchOptions.h"
#include "description/PacketRecord.h"
#include "description/BarGeometry.h"
#include "files/CaptionComposition.h"
#include "files/CaptionDocument.h"
#include "files/HeifCodec.h"
#include "files/JpegSave.h"
#include "files/PictureBounds.h"
#include "files/PictureCodec.h"
#include "files/RecordLimits.h"
#include "files/TextBridge.h"
#include "jpeg/JpegRows.h"
#include "jpeg/JpegWrite.h"
#include "metadata/CaptionSave.h"
#include "metadata/XMPErrors.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/XmlConstants.h"
#include "platform/XmlError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <semaphore>

namespace qm {
namespace {


// A picture decoded whole, with its composition, takes two to three hundred
// megabytes at 24 megapixels, a photo whose blocks are kept (its blocks and
// those written) over half of that: whatever the number of workers, no more
// than this many photos are held at once.
constexpr std::ptrdiff_t kMaxPictures = 3;
std::counting_semaphore<kMaxPictures> Pictures(kMaxPictures);

// One of the places for a photo in memory, held while the photo is worked.
class TPictureSlot {
public:
    TPictureSlot() { Pictures.acquire(); }
    ~TPictureSlot() { Pictures.release(); }
    TPictureSlot(const TPictureSlot&) = delete;
    TPictureSlot& operator=(const TPictureSlot&) = delete;
};

// Names the file as the caller gave it, so that photos of the same name in
// different folders are told apart.
[[noreturn]] void Fail(const QString& path, const std::string& why)
{
    throw Exception(NativePath(path) + ": " + why);
}

// A failure to write names the output, whichever photo it was made from.
void WriteOutput(const QString& path, const void* data, std::size_t size)
{
    try {
        WritePictureFile(path, data, size);
    } catch (const EFileError& e) {
        throw EOutputError(NativePath(path) + ": " + e.what());
    }
}

// Enough of a file for any codec's header, Exif and all.
constexpr std::int64_t kHeaderBytes = std::int64_t(1) << 20;

bool IsJpegName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

// The record's caption: lines joined by carriage return and line feed.
std::string RecordCaption(const std::string& caption)
{
    std::string text;
    text.reserve(caption.size());
    for (const char c : caption) {
        if (c == '\n')
            text.push_back('\r');
        text.push_back(c);
    }
    return text;
}

// The packet text of a photo's bytes and the record in it.
struct TSourceRecord {
    std::string PacketText;
    std::optional<TDescriptionRecord> Record;
};

TSourceRecord ReadSourceRecord(const TFileBytes& bytes, const QString& path)
{
    TSourceRecord source;
    std::string raw;
    try {
        raw = RawPacketOf(bytes);
    } catch (const Exception& e) {
        Fail(path, std::string("its metadata cannot be read: ") + e.what());
    }
    if (raw.size() > xml::kMaxTextSize)
        Fail(path, std::string("its metadata cannot be read: ") +
                       EXMPPacketTooLarge(static_cast<long long>(raw.size()), static_cast<long long>(xml::kMaxTextSize))
                           .what());
    source.PacketText = PacketTextFromBytes(raw);
    try {
        source.Record = ReadRecordFromPacket(source.PacketText);
    } catch (const xml::EXmlError& e) {
        Fail(path, std::string("its caption record cannot be read: ") + e.what());
    }
    return source;
}

struct TPhotoRows {
    float Top = 0;
    int Rows = 0;
};

// Where the photo lies in a file of loadedRows rows: below or above the bar
// an earlier caption left, as the window's open cuts it. A stored bar that
// does not fit the photo is not cut: the photo is refused.
TPhotoRows PhotoRows(const std::optional<TDescriptionRecord>& record, int width, int loadedRows, const QString& path)
{
    const std::optional<TStoredBar> bar = record ? record->Bar() : std::nullopt;
    if (!bar)
        return {0, loadedRows};
    const TStoredCut stored = StoredCutOf(bar->Ratio, bar->OriginalHeight, bar->Position, width, loadedRows);
    if (stored.RatioRefused)
        Fail(path, *stored.RatioRefused);
    if (stored.CutRefused)
        Fail(path, *stored.CutRefused);
    if (!stored.Cut)
        return {0, loadedRows};
    return {stored.PictureTop, *record->OriginalHeight};
}

// The photo's rows that the writer encodes anew, decoded when first asked
// for: the rows from there to the photo's end. They are cut out of the
// blocks with a block row of context on either side, so that their smoothed
// chroma comes out as a decode of the whole picture gives it, and only those
// few block rows are decoded.
class TBoundaryRows {
public:
    TBoundaryRows(const jpeg::TJpegBlocks& blocks, int top, int rows)
        : FBlocks(blocks), FTop(top), FRows(rows), FStride(std::size_t(blocks.Width()) * 4)
    {
    }
    const std::uint8_t* Row(int y)
    {
        if (FPixels.empty() || y < FFirst) {
            const int step = FBlocks.IMcuHeight();
            const int cropTop = std::max(0, (FTop + y) / step * step - step);
            const int cropEnd = std::min(FBlocks.Height(), ((FTop + FRows + step - 1) / step + 1) * step);
            const std::vector<std::uint8_t> crop = jpeg::CropRows(FBlocks, cropTop, cropEnd - cropTop);
            FPixels = jpeg::DecodeJpegRows(crop.data(), crop.size(), FTop + y - cropTop, FRows - y);
            FFirst = y;
        }
        return FPixels.data() + FStride * std::size_t(y - FFirst);
    }

private:
    const jpeg::TJpegBlocks& FBlocks;
    int FTop, FRows;
    std::size_t FStride;
    int FFirst = 0;
    std::vector<std::uint8_t> FPixels;
};

// Captions a JPEG keeping its blocks; false when they cannot be kept and
// the whole path must take the photo.
bool CaptionKeepingBlocks(const TJobInput& in, const TFileBytes& bytes, std::vector<std::string>& warnings)
{
    if (!IsJpegName(in.OutputPath) || !IsJpegData(bytes))
        return false;
    // Decoded only as the writer takes them (turned ones whole): damaged
    // data raises EJpegError here or then. A decode would only fill it with
    // grey.
    std::shared_ptr<const jpeg::TJpegBlocks> blocks;
    try {
        blocks = UprightBlocksOf(bytes, ExifOrientationOf(bytes));
    } catch (const jpeg::EJpegError& e) {
        Fail(in.InputPath, std::string("the picture cannot be read: ") + e.what());
    }
    if (!blocks)
        return false;
    const int width = blocks->Width();
    const TSourceRecord source = ReadSourceRecord(bytes, in.InputPath);
    const TPhotoRows photo = PhotoRows(source.Record, width, blocks->Height(), in.InputPath);
    if (std::trunc(photo.Top) != photo.Top || int(photo.Top) % blocks->IMcuHeight() != 0)
        return false;
    const int top = int(photo.Top), rows = photo.Rows;

    DescriptionSettings settings = in.Settings;
    settings.OriginalHeight = rows;
    const TBarGeometry geometry = BarGeometryOf(width, rows, settings);
    if (auto refused = RefuseCaptionedSize(width, UnboundedComposedHeight(rows, geometry.BarRows), in.OutputPath))
        Fail(in.InputPath, *refused);
    const int composedBar = geometry.ComposedRows - rows;
    const bool above = settings.BarPosition == EBarPosition::Above;

    // The bar's rows of the composition with the caption painted; a photo a
    // few rows high gets a bar of no rows at all.
    QImage bar;
    if (composedBar > 0) {
        bar = QImage(width, composedBar, QImage::Format_ARGB32_Premultiplied);
        if (bar.isNull())
            Fail(in.InputPath, "not enough memory for its bar");
        bar.fill(Qt::white);
        warnings = PaintCaptionRows(bar, above ? 0 : rows, QSize(width, rows), RecordCaption(in.Caption), settings);
        bar.convertTo(QImage::Format_RGB32);
    }

    TBoundaryRows photoRows(*blocks, top, rows);
    std::vector<std::uint8_t> bare;
    try {
        if (above) {
            const TBarAbove grown(bar, width, composedBar, geometry.BarRows, blocks->IMcuHeight());
            const int aligned = grown.Rows();
            if (auto refused = RefuseCaptionedSize(width, aligned + rows, in.OutputPath))
                Fail(in.InputPath, *refused);
            const jpeg::TPixelRows output{width, aligned + rows, [&](int y) -> const std::uint8_t* {
                                              return y >= aligned ? photoRows.Row(y - aligned) : grown.Row(y);
                                          }};
            bare = jpeg::WriteWithKeptBlocks(*blocks, top, rows, output, aligned);
            // Stored as what it is, so that an open cuts the bar off at
            // exactly the photo's first row.
            settings.BarRatio = RatioForBarRows(aligned, rows);
        } else {
            const jpeg::TPixelRows output{width, geometry.ComposedRows, [&](int y) -> const std::uint8_t* {
                                              return y < rows ? photoRows.Row(y) : bar.constScanLine(y - rows);
                                          }};
            bare = jpeg::WriteWithKeptBlocks(*blocks, top, rows, output, 0);
        }
    } catch (const jpeg::EJpegError& e) {
        // Reading or writing: the streamed blocks, and the photo's last rows
        // decoded for the bar, are read as the writer takes them.
        Fail(in.InputPath, std::string("its blocks cannot be kept: ") + e.what());
    }
    blocks.reset();
    bar = QImage();

    const std::string caption = RecordCaption(in.Caption);
    TRecordedPacket packet;
    try {
        settings.BarRatio = UsableBarRatio(settings.BarRatio);
        const TDescriptionCopies own = DescriptionCopiesOf(bytes);
        packet = WriteRecordIntoPacket(source.PacketText, caption, settings, {std::nullopt, own.Exif, own.Iptc});
    } catch (const Exception& e) {
        Fail(in.InputPath, std::string("its caption record cannot be written: ") + e.what());
    }
    TCaptionSaveResult saved;
    try {
        saved = AssembleCaptionedJpeg(bytes, bare, DescriptionCopiesFor(caption, packet.Own), packet.Packet);
    } catch (const Exception& e) {
        Fail(in.InputPath, std::string("its metadata cannot be carried over: ") + e.what());
    }
    WriteOutput(in.OutputPath, saved.Jpeg.data(), saved.Jpeg.size());
    return true;
}

// The photo opened as the window opens it, its old bar cut, composed with
// the new bar, painted and saved as the window saves it.
std::vector<std::string> CaptionWhole(const TJobInput& in)
{
    TCaptionDocument document = OpenCaptionDocument(in.InputPath);
    if (document.Damage)
        Fail(in.InputPath, *document.Damage);
    if (document.RecordError)
        Fail(in.InputPath, "its caption record cannot be read: " + *document.RecordError);
    if (!document.Refusals.empty())
        Fail(in.InputPath, document.Refusals.front());
    const int width = document.OriginalPicture.width();
    const int rows = document.OriginalPicture.height();
    document.Caption = RecordCaption(in.Caption);
    document.Settings = in.Settings;
    document.Settings.OriginalHeight = rows;
    const float bar = BarHeight(rows, document.Settings.BarRatio);
    if (auto refused = RefuseCaptionedSize(width, UnboundedComposedHeight(rows, bar), in.OutputPath))
        Fail(in.InputPath, *refused);
    try {
        SaveCaptionDocument(document, in.OutputPath);
    } catch (const EFileError& e) {
        throw EOutputError(NativePath(in.OutputPath) + ": " + e.what());
    } catch (const std::exception& e) {
        Fail(in.InputPath, std::string("it cannot be saved: ") + e.what());
    }
    const std::vector<std::string> warnings = CaptionWarnings(document);
    if (!CanHoldRecord(in.OutputPath)) {
        std::string lost;
        for (const std::string& warning : warnings)
            lost += "; " + warning;
        throw ERecordNotStored(QFile::encodeName(in.OutputPath).toStdString() +
                               ": written, but its format keeps no caption record, so the caption cannot be "
                               "edited later" + lost);
    }
    return warnings;
}

} // namespace

void CheckJobFiles(const TJobInput& in)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status input = fs::status(NativePath(in.InputPath), error);
    if (!fs::exists(input))
        Fail(in.InputPath, "no such file");
    if (!IsRegularFile(NativePath(in.InputPath)))
        Fail(in.InputPath, "not a regular file");
    if (!in.Overwrite && fs::exists(fs::symlink_status(NativePath(in.OutputPath), error)))
        Fail(in.OutputPath, "the output exists (--overwrite replaces it)");
}

void CheckPictureHeader(const QString& inputPath)
{
    QByteArray head;
    try {
        TFileStream in(NativePath(inputPath), TFileStream::TFileMode::fmOpenReadDenyWrite);
        head.resize(qsizetype(std::min(in.Size(), kHeaderBytes)));
        in.ReadBuffer(head.data(), std::size_t(head.size()));
    } catch (const Exception& e) {
        Fail(inputPath, std::string("it cannot be read: ") + e.what());
    }
    // Qt has no HEIF codec; the decode checks such a picture's size.
    constexpr qsizetype kFileTypeBox = 64;
    if (IsHeifData(TFileBytes(head.begin(), head.begin() + std::min(head.size(), kFileTypeBox))))
        return;
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, PictureFormatOf(buffer, inputPath));
    if (!reader.canRead())
        Fail(inputPath, "not a picture this program opens");
    const QSize size = reader.size();
    if (size.isValid())
        if (const std::optional<std::string> refused =
                RefusePictureSize(size.width(), size.height(), BoundsOfFormat(reader.format())))
            Fail(inputPath, "the picture is " + *refused);
}

std::vector<std::string> CaptionFile(const TJobInput& in)
{
    CheckJobFiles(in);

    const TPictureSlot slot;
    {
        const std::shared_ptr<const TFileBytes> bytes = ReadPictureFile(in.InputPath);
        // The window's verdict too: what could not be read would be painted
        // over as if it were the photo.
        if (const std::optional<std::string> damage = DamageOf(*bytes))
            Fail(in.InputPath, "the photo is damaged: " + *damage);
        std::vector<std::string> warnings;
        if (CaptionKeepingBlocks(in, *bytes, warnings))
            return warnings;
    }
    return CaptionWhole(in);
}

DescriptionSettings ReadSavedSettings(const QString& fileName)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(NativePath(fileName), error))
        Fail(fileName, "no such file");
    const TSourceRecord source = ReadSourceRecord(*ReadPictureFile(fileName), fileName);
    if (!source.Record || !source.Record->HasSettings())
        Fail(fileName, "it holds no Quillmark caption record to take the settings from");
    const TDescriptionRecord& record = *source.Record;
    DescriptionSettings settings;
    if (const auto p = record.BarPosition ? BarPositionFromStored(*record.BarPosition) : std::nullopt)
        settings.BarPosition = *p;
    if (const auto r = record.BarRatio; r && *r > 0 && std::isfinite(*r))
        settings.BarRatio = *r;
    if (const auto a = record.TextAlign; a && IsTextAlign(*a))
        settings.TextAlign = *a;
    if (const auto v = record.TextScale)
        settings.TextScale = std::clamp(*v, kTextScaleRange.Min, kTextScaleRange.Max);
    if (const auto v = record.Margins)
        settings.Margins = std::clamp(*v, kMarginsRange.Min, kMarginsRange.Max);
    return settings;
}

} // namespace qm
