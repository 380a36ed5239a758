#include "files/HeifCodec.h"

#include "files/FileErrors.h"
#include "files/PictureBounds.h"
#include "metadata/MetadataErrors.h"

#include <QColorSpace>
#include <QFileInfo>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qm {
namespace {

// AV1 keeps a phone photo above 45 dB from quality 95 (HEVC: kHevcQuality).
// The chroma stays subsampled (4:2:0) as phones write it: a photo's colour
// already is, and HEVC 4:4:4 is a profile (RExt) that many readers of HEIC
// cannot decode. Only synthetic colour noise loses more (about 35 dB).
constexpr int kAv1Quality = 95;
constexpr const char* kChroma = "420";

struct TContextFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
};
struct THandleRelease {
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};
struct TImageRelease {
    void operator()(heif_image* p) const { heif_image_release(p); }
};
struct TEncoderRelease {
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
};
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleRelease>;
using TImage = std::unique_ptr<heif_image, TImageRelease>;
using TEncoder = std::unique_ptr<heif_encoder, TEncoderRelease>;

[[noreturn]] void Fail(const char* what, const QString& fileName, const std::string& reason)
{
    throw EPictureFileError(std::string(what) + " " + QFileInfo(fileName).fileName().toStdString() + ": " + reason);
}

void Check(const heif_error& error, const char* what, const QString& fileName)
{
    if (error.code != heif_error_Ok)
        Fail(what, fileName, error.message ? error.message : "the HEIF library failed");
}

// The file's boxes read and its primary image found.
struct TOpenedHeif {
    TContext Context;
    THandle Primary;
};

TOpenedHeif OpenHeif(const TFileBytes& bytes, const QString& fileName)
{
    TOpenedHeif opened{TContext(heif_context_alloc()), nullptr};
    if (!opened.Context)
        Fail("Cannot open picture", fileName, "not enough memory");
    // Images announced larger than any picture the program opens are refused
    // by the library before it sets memory aside for them.
    heif_context_set_maximum_image_size_limit(opened.Context.get(), kLargestBounds.MaxSide);
    Check(heif_context_read_from_memory_without_copy(opened.Context.get(), bytes.data(), bytes.size(), nullptr),
          "Cannot open picture", fileName);
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(opened.Context.get(), &primary), "Cannot open picture", fileName);
    opened.Primary.reset(primary);
    return opened;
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

heif_error AppendToByteArray(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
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
    const TOpenedHeif heif = OpenHeif(bytes, fileName);
    const heif_image_handle* primary = heif.Primary.get();
    const int width = heif_image_handle_get_width(primary);
    const int height = heif_image_handle_get_height(primary);
    if (const std::optional<std::string> refused = RefusePictureSize(width, height, BoundsOfFormat("heif")))
        Fail("Cannot open picture", fileName, "the picture is " + *refused);
    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    heif_image* decoded = nullptr;
    // Decoding options left at their defaults apply the file's rotation,
    // mirror and crop.
    Check(heif_decode_image(primary, &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr),
          "Cannot open picture", fileName);
    const TImage image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        Fail("Cannot open picture", fileName, "the HEIF library gave no picture");
    const QImage rows(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage picture = rows.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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

    heif_image* created = nullptr;
    Check(heif_image_create(rows.width(), rows.height(), heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &created),
          what, fileName);
    const TImage image(created);
    Check(heif_image_add_plane(image.get(), heif_channel_interleaved, rows.width(), rows.height(), 8), what, fileName);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const std::size_t rowBytes = std::size_t(rows.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(plane + std::ptrdiff_t(y) * stride, rows.constScanLine(y), rowBytes);

    if (!metadata.Icc.empty())
        Check(heif_image_set_raw_color_profile(image.get(), "prof", metadata.Icc.data(), metadata.Icc.size()), what,
              fileName);
    std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        nullptr, &heif_nclx_color_profile_free);
    if (metadata.Nclx) {
        nclx.reset(heif_nclx_color_profile_alloc());
        heif_nclx_color_profile_set_color_primaries(nclx.get(), metadata.Nclx->Primaries);
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), metadata.Nclx->Transfer);
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), metadata.Nclx->Matrix);
        nclx->full_range_flag = metadata.Nclx->FullRange ? 1 : 0;
        Check(heif_image_set_nclx_color_profile(image.get(), nclx.get()), what, fileName);
    }

    const TContext context(heif_context_alloc());
    heif_encoder* found = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC, &found),
          what, fileName);
    const TEncoder encoder(found);
    Check(heif_encoder_set_lossy_quality(encoder.get(), avif ? kAv1Quality : kHevcQuality), what, fileName);
    heif_encoder_set_parameter_string(encoder.get(), "chroma", kChroma);

    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(heif_encoding_options_alloc(),
                                                                                          &heif_encoding_options_free);
    // The photo's own matrix and primaries rather than the library's
    // defaults, and both colour boxes when it had both.
    options->output_nclx_profile = nclx.get();
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    heif_image_handle* encoded = nullptr;
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &encoded), what, fileName);
    const THandle handle(encoded);
    if (!metadata.ExifTiff.empty())
        Check(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.ExifTiff.data(),
                                             int(metadata.ExifTiff.size())),
              what, fileName);
    if (!metadata.Xmp.empty())
        Check(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.Xmp.data(), int(metadata.Xmp.size())),
              what, fileName);

    QByteArray out;
    heif_writer writer{1, &AppendToByteArray};
    Check(heif_context_write(context.get(), &writer, &out), what, fileName);
    return out;
}

} // namespace qm
