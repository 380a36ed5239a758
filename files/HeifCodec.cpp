#include "files/HeifCodec.h"

#include "files/FileErrors.h"
#include "files/PictureBounds.h"
#include "metadata/HeifCoding.h"
#include "metadata/MetadataErrors.h"

#include <QColorSpace>
#include <QFileInfo>

#include <cstdint>
#include <vector>

namespace qm {
namespace {

[[noreturn]] void Fail(const char* what, const QString& fileName, const std::string& reason)
{
    throw EPictureFileError(std::string(what) + " " + QFileInfo(fileName).fileName().toStdString() + ": " + reason);
}

// ISO/IEC 23091-2 code points of the spaces Qt names.
constexpr std::uint16_t kPrimariesBt709 = 1, kPrimariesP3D65 = 12, kTransferSrgb = 13;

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

} // namespace

bool IsHeifData(const TFileBytes& bytes)
{
    return IsHeifData(bytes.data(), bytes.size());
}

bool IsHeifName(const QString& fileName)
{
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
        decoded = DecodeHeifPixels(bytes.data(), bytes.size(), kLargestBounds.MaxSide, [&](int width, int height) {
            if (const std::optional<std::string> refused = RefusePictureSize(width, height, BoundsOfFormat("heif")))
                Fail("Cannot open picture", fileName, "the picture is " + *refused);
        });
    } catch (const EInvalidHeifData& e) {
        Fail("Cannot open picture", fileName, e.what());
    }
    const QImage rows(decoded.Samples.data(), decoded.Width, decoded.Height, qsizetype(decoded.RowBytes()),
                      decoded.Alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage picture = rows.convertToFormat(decoded.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        Fail("Cannot open picture", fileName, "not enough memory for the picture");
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
    const QImage rows = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rows.isNull())
        Fail(what, fileName, "not enough memory for the picture");
    try {
        const std::vector<std::uint8_t> encoded =
            EncodeHeifPixels({rows.width(), rows.height(), alpha, rows.constBits(), std::ptrdiff_t(rows.bytesPerLine())},
                             avif ? EHeifCoding::Av1 : EHeifCoding::Hevc, metadata);
        return QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    } catch (const EPictureCodingError& e) {
        Fail(what, fileName, e.what());
    }
}

} // namespace qm
