/*
 * Turns HEIF and AVIF bytes into a QImage and a QImage back into such bytes, converting between
 * Qt's pixel formats and the packed RGB rows the coder works on. Opening decodes the pixels,
 * copies them into a picture that owns its memory, then reads the same bytes again for the colour
 * space. Saving packs the picture into 8-bit or 16-bit rows, which stay alive in the caller until
 * the coder is done. The coder errors caught here leave as EPictureFileError with the file's name.
 */
#include "files/HeifCodec.h"

#include "files/FileErrors.h"
#include "files/KeptSamples.h"
#include "files/PictureBounds.h"
#include "metadata/HeifCoding.h"
#include "metadata/MetadataErrors.h"
#include "platform/paint/ImageMemory.h"

#include <QColorSpace>
#include <QFileInfo>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qm {
namespace {

// Since it never returns, a function with a result can end in a catch block that calls it. The
// message carries the bare file name, without its folder.
[[noreturn]] void Fail(const char* what, const QString& fileName, const std::string& reason)
{
    throw EPictureFileError(std::string(what) + " " + QFileInfo(fileName).fileName().toStdString() + ": " + reason);
}

// ISO/IEC 23091-2 code points of the spaces Qt names.
constexpr std::uint16_t kPrimariesBt709 = 1, kPrimariesP3D65 = 12, kTransferSrgb = 13;

// An ICC profile wins over the nclx code points, even if Qt cannot parse it and gives an invalid
// space. Without one, transfer 13 with primaries 12 gives Display P3; primaries 12 with another
// transfer leaves the picture untagged.
QColorSpace ColorSpaceOf(const THeifMetadata& metadata)
{
    if (!metadata.Icc.empty())
        return QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(metadata.Icc.data()),
                                                      qsizetype(metadata.Icc.size())));
    if (metadata.Nclx && metadata.Nclx->Transfer == kTransferSrgb) {
        if (metadata.Nclx->Primaries == kPrimariesBt709)
            return QColorSpace(QColorSpace::SRgb);
        if (metadata.Nclx->Primaries == kPrimariesP3D65)
            return QColorSpace(QColorSpace::DisplayP3);
    }
    return QColorSpace();
}

QImage FromRows(const TRgbPicture& decoded)
{
    // This image only borrows the decoded samples. The conversion below is always to a different
    // format, so it allocates pixels that outlive them.
    const QImage rows(decoded.Samples.data(), decoded.Width, decoded.Height, qsizetype(decoded.RowBytes()),
                      decoded.Alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return rows.convertToFormat(decoded.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Qt has no 16-bit RGB format of three samples a pixel: deep rows without
// alpha become RGBX64, their fourth sample opaque, and back.
QImage FromDeepRows(const TRgbPicture& decoded)
{
    // The copy is what detaches the picture from the samples, which go away with the decoded rows.
    if (decoded.Alpha)
        return QImage(decoded.Samples.data(), decoded.Width, decoded.Height, qsizetype(decoded.RowBytes()),
                      QImage::Format_RGBA64)
            .copy();
    QImage picture = NewLargeImage(QSize(decoded.Width, decoded.Height), QImage::Format_RGBX64);
    if (picture.isNull())
        return picture;
    for (int y = 0; y < decoded.Height; ++y) {
        const auto* from =
            reinterpret_cast<const std::uint16_t*>(decoded.Samples.data() + decoded.RowBytes() * std::size_t(y));
        auto* to = reinterpret_cast<std::uint16_t*>(picture.scanLine(y));
        for (int x = 0; x < decoded.Width; ++x, from += 3, to += 4) {
            std::memcpy(to, from, 3 * sizeof(std::uint16_t));
            to[3] = 0xFFFF;
        }
    }
    return picture;
}

// The picture's rows as deep samples; no samples when there is no memory.
TRgbPicture DeepRowsOf(const QImage& picture)
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage wide = picture.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    // Depth and alpha are set before RowBytes() is asked for the buffer size. A failed conversion
    // returns with Samples empty, which EncodeHeif tests for.
    TRgbPicture rows{wide.width(), wide.height(), alpha, {}, true};
    if (wide.isNull())
        return rows;
    rows.Samples.resize(rows.RowBytes() * std::size_t(rows.Height));
    for (int y = 0; y < rows.Height; ++y) {
        const auto* from = reinterpret_cast<const std::uint16_t*>(wide.constScanLine(y));
        std::uint8_t* to = rows.Samples.data() + rows.RowBytes() * std::size_t(y);
        if (alpha) {
            std::memcpy(to, from, rows.RowBytes());
            continue;
        }
        // Drops each pixel's fourth sample: a row of 100 pixels takes 800 bytes in RGBX64, of
        // which 600 are copied.
        for (int x = 0; x < rows.Width; ++x, from += 4, to += 3 * sizeof(std::uint16_t))
            std::memcpy(to, from, 3 * sizeof(std::uint16_t));
    }
    return rows;
}

} // namespace

bool IsHeifData(const TFileBytes& bytes)
{
    return IsHeifData(bytes.data(), bytes.size());
}

bool IsHeifName(const QString& fileName)
{
    // Goes by the suffix alone, in any case: "A.HEIC" matches. AVIF counts here too; EncodeHeif
    // tells the two codings apart.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("heic") || suffix == QLatin1String("heif") || suffix == QLatin1String("hif") ||
           suffix == QLatin1String("avif");
}

QImage DecodeHeif(const TFileBytes& bytes, const QString& fileName)
{
    TRgbPicture decoded;
    try {
        // Images announced larger than any picture the program opens are
        // refused by the library before it sets memory aside for them.
        decoded = DecodeHeifPixels(
            bytes.data(), bytes.size(), kLargestBounds.MaxSide,
            [&](int width, int height) {
                // The library is given only the longest side; this check weighs width and height
                // together against the bounds for HEIF.
                if (const std::optional<std::string> refused =
                        RefusePictureSize(width, height, BoundsOfFormat("heif")))
                    Fail("Cannot open picture", fileName, "the picture is " + *refused);
            },
            true);
    } catch (const EInvalidHeifData& e) {
        Fail("Cannot open picture", fileName, e.what());
    }
    QImage picture = decoded.Deep ? FromDeepRows(decoded) : FromRows(decoded);
    if (picture.isNull())
        Fail("Cannot open picture", fileName, "not enough memory for the picture");
    // Tags the samples without converting them. Metadata that cannot be read fails the open even
    // though the pixels were decoded.
    picture.setColorSpace(ColorSpaceOf(HeifMetadataOf(bytes, fileName)));
    return picture;
}

THeifMetadata HeifMetadataOf(const TFileBytes& bytes, const QString& fileName)
{
    try {
        return ReadHeifMetadata(bytes.data(), bytes.size());
    } catch (const EInvalidHeifData& e) {
        Fail("Cannot open picture", fileName, e.what());
    }
}

QByteArray EncodeHeif(const QImage& picture, const QString& fileName, const THeifMetadata& metadata)
{
    const char* what = "Cannot save picture";
    const bool avif = QFileInfo(fileName).suffix().toLower() == QLatin1String("avif");
    const bool alpha = picture.hasAlphaChannel();
    // A deep picture keeps 16-bit rows for HEVC only; saved as .avif it is converted to 8 bits.
    const bool deep = !avif && IsDeep(picture);
    TRgbPicture deepRows;
    QImage rows;
    if (deep)
        deepRows = DeepRowsOf(picture);
    else
        rows = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (deep ? deepRows.Samples.empty() : rows.isNull())
        Fail(what, fileName, "not enough memory for the picture");
    try {
        // The stride is passed along because Qt pads rows to four bytes: five RGB888 pixels fill
        // 15 bytes of a 16-byte row.
        const std::vector<std::uint8_t> encoded =
            EncodeHeifPixels(deep ? deepRows.Rows()
                                  : TRgbRows{rows.width(), rows.height(), alpha, rows.constBits(),
                                             std::ptrdiff_t(rows.bytesPerLine())},
                             avif ? EHeifCoding::Av1 : EHeifCoding::Hevc, metadata);
        return QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    } catch (const EPictureCodingError& e) {
        Fail(what, fileName, e.what());
    }
}

} // namespace qm
