/*
 * Maps a file name's suffix to the format a save writes, and puts into words what of the opened
 * photo that format would lose. One suffix table serves the check of the name and the questions
 * about samples and transparency, so their answers agree. DroppedBySave compares the decoded
 * picture first, then sends the source bytes to the walker for their container; the walkers share
 * one TLosses. Source bytes that cannot be parsed shorten the list instead of stopping the caller.
 */
#include "files/SaveFormats.h"

#include "files/CaptionDocument.h"
#include "files/FileErrors.h"
#include "files/HeifCodec.h"
#include "files/KeptSamples.h"
#include "files/PhotoItems.h"
#include "files/WebpCodec.h"
#include "metadata/CameraExif.h"
#include "metadata/CaptionSave.h"
#include "metadata/FormatConstants.h"
#include "metadata/HeifCoding.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/PngChunks.h"
#include "metadata/TiffReader.h"
#include "platform/Exceptions.h"

#include <QFileInfo>

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace qm {
namespace {

enum class EFormat { Jpeg, Png, Tiff, Heif, Avif, Webp, Bitmap };

struct TSaveFormat {
    std::string_view Suffix;
    EFormat Format;
};

// Suffixes are lower case and without the dot, as FormatOfName compares them. The count must match
// the rows: a larger one would add rows with an empty suffix and the first format, and a name
// without an extension would then pass as a JPEG. The order is also that of the list in
// CheckSaveFormat's message.
constexpr std::array<TSaveFormat, 11> kSaveFormats = {{
    {"jpg", EFormat::Jpeg},
    {"jpeg", EFormat::Jpeg},
    {"png", EFormat::Png},
    {"tif", EFormat::Tiff},
    {"tiff", EFormat::Tiff},
    {"heic", EFormat::Heif},
    {"heif", EFormat::Heif},
    {"hif", EFormat::Heif},
    {"avif", EFormat::Avif},
    {"webp", EFormat::Webp},
    {"bmp", EFormat::Bitmap},
}};

std::optional<EFormat> FormatOfName(const QString& fileName)
{
    // Only what follows the last dot counts, in any case: "a.b.JPG" gives "jpg".
    const std::string suffix = QFileInfo(fileName).suffix().toLower().toStdString();
    for (const TSaveFormat& format : kSaveFormats)
        if (format.Suffix == suffix)
            return format.Format;
    return std::nullopt;
}

constexpr std::string_view kExif = "its Exif (camera, dates, GPS)";

// What a save in the format says of the photo's Exif (its TIFF structure as
// ExifTiffOf finds it): nothing when it carries it over. A bitmap has no
// place for it, a JPEG one segment, and a TIFF takes what it can read.
std::optional<std::string> ExifLoss(EFormat target, const std::vector<std::uint8_t>& exif)
{
    // A photo without Exif has none to lose, whatever the target.
    if (exif.empty())
        return std::nullopt;
    if (target == EFormat::Bitmap || (target == EFormat::Tiff && !ReadCameraData(exif)))
        return std::string(kExif);
    if (target == EFormat::Jpeg && !ExifFitsJpegSegment(exif))
        return std::string(kExif) + ", too large for a JPEG segment";
    return std::nullopt;
}

constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kComment = 0xFE;
// The length is spelled out because the closing NUL belongs to the signature; a view made from the
// literal alone would stop at 11 characters.
constexpr std::string_view kIccSignature{"ICC_PROFILE\0", 12};
constexpr std::string_view kMultiPictureSignature{"MPF\0", 4};

class TLosses {
public:
    // A phrase already listed is skipped, so a photo with several text chunks or comments names
    // them once. The phrases keep the order in which they were first found.
    void Add(std::string phrase)
    {
        if (std::find(phrases_.begin(), phrases_.end(), phrase) == phrases_.end())
            phrases_.push_back(std::move(phrase));
    }
    // Moves the list out, so it is meant to be called once, at the end.
    std::vector<std::string> Take() { return std::move(phrases_); }

private:
    std::vector<std::string> phrases_;
};

bool StartsWith(std::string_view data, std::string_view signature)
{
    return data.size() >= signature.size() && data.substr(0, signature.size()) == signature;
}

// The JPEG's segments that only a JPEG holds, and its Exif and colour
// profile where the target has no place for them.
void JpegLosses(const TFileBytes& bytes, EFormat target, const std::optional<std::string>& exifLoss, TLosses& losses)
{
    if (target == EFormat::Jpeg)
        return;
    TJPEGMarkers markers;
    // APP1 to APP15; APP0 is not asked for and so never shows up as a loss.
    for (int marker = jmAPP0 + 1; marker <= jmAPP0 + 15; ++marker)
        markers.Include(std::uint8_t(marker));
    markers.Include(kComment);
    try {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        for (const auto& segment : Enumerate(ParseJPEGSegments(stream, markers))) {
            const std::size_t from = std::size_t(segment->DataOffset());
            // The end a segment claims may lie beyond the file. In 1000 bytes, data from 990 to a
            // claimed 1040 is viewed as 10 bytes; a start at or past the end gives an empty view,
            // which matches no signature.
            const std::size_t to = std::min(bytes.size(), std::size_t(segment->Offset() + segment->TotalSize()));
            const std::string_view data =
                from < to ? std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, to - from)
                          : std::string_view();
            const std::uint8_t marker = segment->MarkerNum();
            // The tests run from the particular to the general: an APP1 segment that is neither
            // Exif nor extended XMP is taken for the standard packet, and only what no branch
            // claims reaches the numbered phrase at the end.
            if (marker == jmAPP1 && StartsWith(data, ExifHeader)) {
                if (exifLoss)
                    losses.Add(*exifLoss);
            } else if (marker == jmAPP1 && StartsWith(data, ExtendedXMPSignature)) {
                losses.Add("its extended XMP (what did not fit one JPEG segment)");
            } else if (marker == jmAPP1) {
                // The standard packet: the record's template.
            } else if (marker == kApp2 && StartsWith(data, kIccSignature)) {
                // Checked inside the branch, so that for other targets the profile ends here and
                // is not reported as a plain APP2 segment.
                if (target == EFormat::Bitmap)
                    losses.Add("its colour profile");
            } else if (marker == kApp2 && StartsWith(data, kMultiPictureSignature)) {
                losses.Add("its preview pictures (MPF)");
            } else if (marker == jmAPP13) {
                losses.Add("its IPTC and Photoshop data (APP13)");
            } else if (marker == kComment) {
                losses.Add("its JPEG comment");
            } else if (marker != kApp14) {
                // An APP2 segment with neither known signature becomes "its APP2 segment", from
                // 0xE2 less 0xE0. APP14 is passed over without a word.
                losses.Add("its APP" + std::to_string(marker - jmAPP0) + " segment");
            }
        }
    } catch (const Exception&) {
        // A walk that breaks finds nothing more; the open reported the damage.
    }
}

void PngLosses(const TFileBytes& bytes, EFormat target, const std::optional<std::string>& exifLoss, TLosses& losses)
{
    if (target == EFormat::Png)
        return;
    try {
        const std::string_view png(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The chunks are all read before the first is judged, so a PNG that breaks midway adds
        // nothing, unlike a JPEG, whose finds before the break may stay.
        for (const TPngChunk& chunk : ReadPngChunks(png, "the PNG")) {
            if (chunk.Type == "eXIf" && exifLoss)
                losses.Add(*exifLoss);
            else if ((chunk.Type == "tEXt" || chunk.Type == "zTXt" || chunk.Type == "iTXt") && !chunk.IsXmp())
                losses.Add("its PNG text chunks");
            else if (chunk.Type == "iCCP" && target == EFormat::Bitmap)
                losses.Add("its colour profile");
        }
    } catch (const Exception&) {
        // Chunks that cannot be followed hold nothing to lose.
    }
}

// A TIFF's IPTC and Photoshop tags: no save carries them over.
void TiffLosses(const TFileBytes& bytes, TLosses& losses)
{
    constexpr std::uint16_t kIptcTag = 33723, kPhotoshopTag = 34377;
    try {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        // The caller sends everything that is neither JPEG nor PNG, so other containers such as
        // HEIF leave here.
        if (!IsTiffStream(stream))
            return;
        TTiffContent content;
        ReadTiffStructure(stream, content);
        // Only the general section is searched for the two tags.
        const TExifSection& general = content.Section(TExifSectionKind::esGeneral);
        if (general.Contains(kIptcTag) || general.Contains(kPhotoshopTag))
            losses.Add("its IPTC and Photoshop data");
    } catch (const Exception&) {
        // Directories that cannot be read hold nothing to lose.
    }
}

// What a HEIF holds beside its primary picture and metadata: no save
// writes it again.
void HeifExtras(const TFileBytes& bytes, TLosses& losses)
{
    // The context reads from bytes without copying them, so they must outlive it. The smart
    // pointer frees it on every early return.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    if (!context ||
        heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
            heif_error_Ok)
        return;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return;
    // Declared after the context, so the handle is released before it.
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(primary,
                                                                                          &heif_image_handle_release);
    if (heif_image_handle_has_depth_image(primary))
        losses.Add("its depth map");
    // Alpha and depth are filtered out because they have phrases of their own; counting them here
    // would report them twice.
    if (heif_image_handle_get_number_of_auxiliary_images(primary, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA |
                                                                      LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH) > 0)
        losses.Add("its auxiliary images");
    if (heif_image_handle_get_number_of_thumbnails(primary) > 0)
        losses.Add("its thumbnail");
    // The primary picture is itself a top-level image, so only a count above one means others.
    if (heif_context_get_number_of_top_level_images(context.get()) > 1)
        losses.Add("its other pictures");
}

// The bits a sample of a deep photo's file: a HEIF's as coded, 16 in the
// other formats that hold more than 8.
int SourceSampleBits(const TFileBytes& bytes)
{
    constexpr int kOtherDeepBits = 16;
    // The same 16 answers for a HEIF that libheif cannot open, so the caller gets a usable depth
    // either way.
    if (!IsHeifData(bytes))
        return kOtherDeepBits;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    heif_image_handle* primary = nullptr;
    if (!context ||
        heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
            heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return kOtherDeepBits;
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(primary,
                                                                                          &heif_image_handle_release);
    return heif_image_handle_get_luma_bits_per_pixel(primary);
}

} // namespace

void CheckSaveFormat(const QString& fileName)
{
    // Returns quietly for a known suffix; otherwise the exception carries the whole list of
    // suffixes for the user to choose from.
    if (FormatOfName(fileName))
        return;
    std::string names;
    for (const TSaveFormat& format : kSaveFormats)
        names += (names.empty() ? "" : ", ") + std::string(format.Suffix);
    // Taken again without lowering it, so the message shows the extension as it was typed.
    const std::string suffix = QFileInfo(fileName).suffix().toStdString();
    throw EPictureFileError("Cannot save picture " + QFileInfo(fileName).fileName().toStdString() + ": " +
                            (suffix.empty() ? std::string("the name has no extension") : "." + suffix + " is no format a save writes") +
                            "; the formats are " + names);
}

bool IsTiffName(const QString& fileName)
{
    // An unknown suffix gives an empty optional, which equals no format, so the answer is false;
    // the predicates below rely on the same.
    return FormatOfName(fileName) == EFormat::Tiff;
}

bool KeepsSamples(const QString& fileName)
{
    const std::optional<EFormat> format = FormatOfName(fileName);
    return format == EFormat::Png || format == EFormat::Tiff;
}

bool KeepsTransparency(const QString& fileName)
{
    const std::optional<EFormat> format = FormatOfName(fileName);
    // Builds on KeepsSamples, so PNG and TIFF are covered there; JPEG and bitmap are what remains
    // without transparency.
    return KeepsSamples(fileName) || format == EFormat::Heif || format == EFormat::Avif || format == EFormat::Webp;
}

int KeptSampleBits(const QString& fileName)
{
    if (KeepsSamples(fileName))
        return 16;
    // Everything else gets 8, AVIF, WebP and unknown suffixes included.
    return FormatOfName(fileName) == EFormat::Heif ? kHevcDeepBits : 8;
}

// Phrases for what a save under this name would lose, in the order found; empty when nothing is
// lost, the suffix is unknown or the document has no source bytes.
std::vector<std::string> DroppedBySave(const TCaptionDocument& document, const QString& fileName)
{
    const std::optional<EFormat> target = FormatOfName(fileName);
    if (!target)
        return {};
    // The built-in start picture is no one's photo: its transparency is
    // only the window's backdrop.
    if (!document.SourceBytes)
        return {};
    TLosses losses;
    const QImage& picture = document.OriginalPicture;
    // Without a decoded picture the questions about transparency and depth are skipped, but the
    // source bytes are still searched.
    if (!picture.isNull()) {
        if (!KeepsTransparency(fileName) && !IsOpaque(picture))
            losses.Add("its transparency (flattened onto white)");
        if (IsDeep(picture)) {
            const int bits = SourceSampleBits(*document.SourceBytes);
            const int kept = KeptSampleBits(fileName);
            // A 10-bit HEIF saved as JPEG gives "its 10 bits per sample (saved with 8)"; saved as
            // PNG, 10 is not above 16 and nothing is said.
            if (bits > kept)
                losses.Add("its " + std::to_string(bits) + " bits per sample (saved with " + std::to_string(kept) +
                           ")");
        }
    }
    const TFileBytes& bytes = *document.SourceBytes;
    // Worked out once for all containers. The JPEG and PNG walkers add it only when they meet the
    // Exif segment or chunk.
    const std::optional<std::string> exifLoss = ExifLoss(*target, ExifTiffOf(bytes));
    if (IsJpegData(bytes)) {
        JpegLosses(bytes, *target, exifLoss, losses);
    } else if (StartsWithPNGSignature(bytes.data(), bytes.size())) {
        PngLosses(bytes, *target, exifLoss, losses);
    } else {
        // No walker in this branch looks for Exif, so its loss is added directly.
        if (exifLoss)
            losses.Add(*exifLoss);
        if (IsHeifData(bytes))
            HeifExtras(bytes, losses);
        TiffLosses(bytes, losses);
    }
    return losses.Take();
}

} // namespace qm
