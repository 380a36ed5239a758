// One photo captioned through the caption document, as the window's open and
// save commands do; the job adds what a batch needs around them: its file
// checks, the photo's fields, and messages that name the file.

#include "batch/CaptionJob.h"

#include "batch/BatchOptions.h"
#include "batch/PhotoFields.h"
#include "description/LineEnds.h"
#include "description/BarGeometry.h"
#include "files/CaptionComposition.h"
#include "files/CaptionDocument.h"
#include "files/HeifCodec.h"
#include "files/PictureBounds.h"
#include "files/PictureCodec.h"
#include "files/RecordLimits.h"
#include "files/TextBridge.h"
#include "platform/Files.h"
#include "platform/Streams.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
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

// Enough of a file for any codec's header, Exif and all.
constexpr std::int64_t kHeaderBytes = std::int64_t(1) << 20;

// The photo opened as the window opens it, its old bar cut; a JPEG that is
// written as a JPEG streams its blocks instead of being decoded.
TCaptionDocument OpenPhoto(const TJobInput& in)
{
    TCaptionDocument document = OpenCaptionDocument(ReadPictureFile(in.InputPath), in.InputPath,
                                                    IsJpegName(in.OutputPath) ? EBlocksAhead::Stream
                                                                              : EBlocksAhead::Leave);
    // The window's verdict too: what could not be read would be painted
    // over as if it were the photo.
    if (document.Damage)
        Fail(in.InputPath, "the photo is damaged: " + *document.Damage);
    if (document.RecordError)
        Fail(in.InputPath, "its caption record cannot be read: " + *document.RecordError);
    if (!document.Refusals.empty())
        Fail(in.InputPath, document.Refusals.front());
    return document;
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

TJobResult CaptionFile(const TJobInput& in)
{
    CheckJobFiles(in);

    const TPictureSlot slot;
    TCaptionDocument document = OpenPhoto(in);
    const std::string caption = in.CaptionFromFields ? in.CaptionFromFields(TPhotoFields::Of(document)) : in.Caption;
    document.Caption = WithLineEnds(caption, kRecordLineEnd);
    const QSize picture = PictureSizeOf(document);
    document.Settings = in.Settings;
    document.Settings.OriginalHeight = picture.height();
    // The document's own metadata is not needed for the save.
    document.SourceMetadata.reset();
    const float bar = BarHeight(picture.height(), document.Settings.BarRatio);
    if (auto refused = RefuseCaptionedSize(picture.width(), UnboundedComposedHeight(picture.height(), bar),
                                           in.OutputPath))
        Fail(in.InputPath, *refused);
    TJobResult result;
    std::vector<std::string> dropped;
    try {
        TSaveNotes notes = SaveCaptionDocument(document, in.OutputPath);
        result.BlocksNotKept = std::move(notes.BlocksNotKept);
        dropped = std::move(notes.Dropped);
    } catch (const EFileError& e) {
        throw EOutputError(NativePath(in.OutputPath) + ": " + e.what());
    } catch (const Exception& e) {
        Fail(in.InputPath, std::string("it cannot be saved: ") + e.what());
    }
    result.Warnings = CaptionWarnings(document);
    for (const std::string& part : dropped)
        result.Warnings.push_back("the saved file leaves out the photo's " + part + ", which shows it without the bar");
    if (!CanHoldRecord(in.OutputPath)) {
        std::string lost;
        for (const std::string& warning : result.Warnings)
            lost += "; " + warning;
        throw ERecordNotStored(QFile::encodeName(in.OutputPath).toStdString() +
                               ": written, but its format keeps no caption record, so the caption cannot be "
                               "edited later" + lost);
    }
    return result;
}

DescriptionSettings ReadSavedSettings(const QString& fileName)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(NativePath(fileName), error))
        Fail(fileName, "no such file");
    const TCaptionDocument document = OpenCaptionDocument(ReadPictureFile(fileName), fileName, EBlocksAhead::Stream);
    if (document.RecordError)
        Fail(fileName, "its caption record cannot be read: " + *document.RecordError);
    if (!document.Restored.OwnSettings)
        Fail(fileName, "it holds no Quillmark caption record to take the settings from");
    DescriptionSettings settings = document.Settings;
    settings.TextScale = std::clamp(settings.TextScale, kTextScaleRange.Min, kTextScaleRange.Max);
    settings.Margins = std::clamp(settings.Margins, kMarginsRange.Min, kMarginsRange.Max);
    settings.OriginalHeight = DescriptionSettings().OriginalHeight;
    return settings;
}

} // namespace qm
