/*
 * Decodes the primary picture of a HEIF file into interleaved RGB or RGBA rows through libheif,
 * and encodes such rows back into a file held in memory. Deep samples span 0 to 65535 on the
 * caller's side and a narrower or equal range on the library's, so both directions copy row by row
 * and rescale in place. Every libheif object sits in a smart pointer as soon as it is handed over,
 * since a failed check leaves by exception. Decoding failures and encoding failures are thrown as
 * different types.
 */
#include "metadata/HeifCoding.h"

#include "metadata/HeifEncoder.h"
#include "metadata/MetadataErrors.h"

#include <libheif/heif.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace qm {
namespace {

// The chroma stays subsampled (4:2:0) as phones write it: a photo's colour
// already is, and HEVC 4:4:4 is a profile (RExt) that many readers of HEIC
// cannot decode. Only synthetic colour noise loses more (about 35 dB).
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
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleRelease>;
using TImage = std::unique_ptr<heif_image, TImageRelease>;

// The message may be null or empty; a std::string must not be built from null, so both cases give
// the fixed text.
std::string ReasonOf(const heif_error& error)
{
    return error.message && *error.message ? error.message : "the HEIF library failed";
}

// For calls that read a file: a failure is blamed on the bytes given.
void CheckDecode(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        throw EInvalidHeifData(ReasonOf(error));
}

// For calls that build a file: a failure is one of coding, not of input data.
void CheckEncode(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        throw EPictureCodingError(ReasonOf(error));
}

TContext NewContext()
{
    TContext context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    return context;
}

// Write callback for heif_context_write; userdata is the output vector that EncodeHeifPixels
// passes along with the writer. Appending keeps the result right however many pieces the library
// delivers.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Decoder and encoder both choose their layout here. Deep layouts take two bytes a channel, low
// byte first, which is what ScaleSamples and the row sizes count on.
heif_chroma ChromaOf(bool alpha, bool deep)
{
    if (deep)
        return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
    return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

// Samples of 0 to `from` rescaled, rounded, to 0 to `to`, in place. The
// library's deep samples are little-endian; a deep TRgbPicture's are the
// machine's, as Qt's 64-bit formats are.
static_assert(std::endian::native == std::endian::little, "deep samples are taken as they lie");
// The count is of samples, not bytes. Values above `from` are clamped first, so the result never
// exceeds `to`. From 1023 to 65535, a sample of 512 gives (33553920 + 511) / 1023 = 32800. With
// both ranges at 65535 the sum is at most 4294868992, which still fits 32 bits.
void ScaleSamples(std::uint8_t* row, std::size_t count, std::uint32_t from, std::uint32_t to)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t sample = 0;
        // Copied through memcpy because the row is a byte pointer with no promised alignment for
        // 16-bit access.
        std::memcpy(&sample, row + 2 * i, 2);
        sample = std::uint16_t((std::min<std::uint32_t>(sample, from) * to + from / 2) / from);
        std::memcpy(row + 2 * i, &sample, 2);
    }
}

} // namespace

// Only the main brand decides: whatever is not avif or avis, an unknown brand included, counts as
// HEVC. The answer does not mean that the data is valid.
EHeifCoding HeifCodingOf(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kLooked = 64;
    const heif_brand2 brand = heif_read_main_brand(data, int(std::min(size, kLooked)));
    return brand == heif_fourcc_to_brand("avif") || brand == heif_fourcc_to_brand("avis") ? EHeifCoding::Av1
                                                                                          : EHeifCoding::Hevc;
}

TRgbPicture DecodeHeifPixels(const std::uint8_t* data, std::size_t size, int maxSide, const THeifSizeCheck& check,
                             bool keepDeep)
{
    const TContext context = NewContext();
    // Must precede the read for the limit to hold while the file is parsed.
    heif_context_set_maximum_image_size_limit(context.get(), maxSide);
    // The context refers to the caller's bytes without copying them, so they must outlive it. It
    // ends with this function, and the samples returned are copies.
    CheckDecode(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
    heif_image_handle* found = nullptr;
    CheckDecode(heif_context_get_primary_image_handle(context.get(), &found));
    const THandle primary(found);
    // Runs before the pixels are decoded, so a size that the check rejects by throwing costs no
    // decoding.
    check(heif_image_handle_get_width(primary.get()), heif_image_handle_get_height(primary.get()));
    const bool alpha = heif_image_handle_has_alpha_channel(primary.get()) != 0;
    // A 10-bit picture read without keepDeep is thus requested as 8-bit RGB.
    const bool deep = keepDeep && heif_image_handle_get_luma_bits_per_pixel(primary.get()) > 8;
    heif_image* decoded = nullptr;
    // Decoding options left at their defaults apply the file's rotation,
    // mirror and crop.
    CheckDecode(heif_decode_image(primary.get(), &decoded, heif_colorspace_RGB, ChromaOf(alpha, deep), nullptr));
    const TImage image(decoded);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    TRgbPicture picture;
    picture.Width = heif_image_get_width(image.get(), heif_channel_interleaved);
    picture.Height = heif_image_get_height(image.get(), heif_channel_interleaved);
    picture.Alpha = alpha;
    picture.Deep = deep;
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    // Deep pictures must report 9 to 16 bits and others exactly 8. This also keeps the shift and
    // the divisor of the rescaling below in range.
    if (!plane || picture.Width <= 0 || picture.Height <= 0 || (deep ? bits <= 8 || bits > 16 : bits != 8))
        throw EInvalidHeifData("the HEIF library gave no picture of the samples it announced");
    const std::size_t rowBytes = picture.RowBytes();
    picture.Samples.resize(rowBytes * std::size_t(picture.Height));
    for (int y = 0; y < picture.Height; ++y) {
        std::uint8_t* row = picture.Samples.data() + rowBytes * std::size_t(y);
        // The library's rows may be padded up to its stride, while the picture's rows lie back to
        // back.
        std::memcpy(row, plane + std::ptrdiff_t(y) * stride, rowBytes);
        // For 10 bits the source maximum is 1023, so full white becomes 65535.
        if (deep)
            ScaleSamples(row, rowBytes / 2, (1 << bits) - 1, 65535);
    }
    return picture;
}

THeifNclxProfile NclxProfileOf(const THeifNclx& nclx)
{
    THeifNclxProfile profile(heif_nclx_color_profile_alloc(), &heif_nclx_color_profile_free);
    if (!profile)
        throw std::bad_alloc();
    heif_nclx_color_profile_set_color_primaries(profile.get(), nclx.Primaries);
    heif_nclx_color_profile_set_transfer_characteristics(profile.get(), nclx.Transfer);
    heif_nclx_color_profile_set_matrix_coefficients(profile.get(), nclx.Matrix);
    profile->full_range_flag = nclx.FullRange ? 1 : 0;
    return profile;
}

std::vector<std::uint8_t> EncodeHeifPixels(const TRgbRows& picture, EHeifCoding coding, const THeifMetadata& metadata)
{
    // Refused before anything is allocated.
    if (picture.Deep && coding == EHeifCoding::Av1)
        throw EPictureCodingError("AV1 pictures are coded with 8 bits a sample");
    heif_image* created = nullptr;
    CheckEncode(heif_image_create(picture.Width, picture.Height, heif_colorspace_RGB,
                                  ChromaOf(picture.Alpha, picture.Deep), &created));
    const TImage image(created);
    CheckEncode(heif_image_add_plane(image.get(), heif_channel_interleaved, picture.Width, picture.Height,
                                     picture.Deep ? kHevcDeepBits : 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // A row of 100 deep pixels with alpha takes 100 * 4 * 2 = 800 bytes; padding in either stride
    // is left out.
    const std::size_t rowBytes = std::size_t(picture.Width) * (picture.Alpha ? 4 : 3) * (picture.Deep ? 2 : 1);
    for (int y = 0; y < picture.Height; ++y) {
        std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
        // The offset is computed in ptrdiff_t because it can outgrow int: row 20000 at a stride of
        // 120000 starts at byte 2400000000.
        std::memcpy(row, picture.Data + std::ptrdiff_t(y) * picture.Stride, rowBytes);
        if (picture.Deep)
            ScaleSamples(row, rowBytes / 2, 65535, (1 << kHevcDeepBits) - 1);
    }

    if (!metadata.Icc.empty())
        CheckEncode(heif_image_set_raw_color_profile(image.get(), "prof", metadata.Icc.data(), metadata.Icc.size()));
    // Declared ahead of the options, which hold only its raw pointer, so that it outlives them. It
    // stays null when the metadata has no nclx.
    THeifNclxProfile nclx(nullptr, &heif_nclx_color_profile_free);
    if (metadata.Nclx) {
        nclx = NclxProfileOf(*metadata.Nclx);
        CheckEncode(heif_image_set_nclx_color_profile(image.get(), nclx.get()));
    }

    const TContext context = NewContext();
    const THeifEncoder encoder = NewHeifEncoder(context.get(), coding);
    CheckEncode(heif_encoder_set_parameter_string(encoder.get(), "chroma", kChroma));

    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(heif_encoding_options_alloc(),
                                                                                          &heif_encoding_options_free);
    // The photo's own matrix and primaries rather than the library's
    // defaults, and both colour boxes when it had both.
    options->output_nclx_profile = nclx.get();
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    heif_image_handle* encoded = nullptr;
    // The handle is requested because Exif and XMP are attached to the encoded image, which must
    // therefore exist first.
    CheckEncode(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &encoded));
    const THandle handle(encoded);
    if (!metadata.ExifTiff.empty())
        CheckEncode(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.ExifTiff.data(),
                                                   int(metadata.ExifTiff.size())));
    if (!metadata.Xmp.empty())
        CheckEncode(
            heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.Xmp.data(), int(metadata.Xmp.size())));

    std::vector<std::uint8_t> out;
    heif_writer writer{1, &AppendBytes};
    // Comes last, so that the file includes the metadata added above.
    CheckEncode(heif_context_write(context.get(), &writer, &out));
    return out;
}

} // namespace qm
