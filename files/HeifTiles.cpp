/*
 * Codes one rectangle of a picture as a single HEVC picture and returns its decoder configuration
 * and coded bytes. EncodeHevcTile copies the rectangle into an RGB image of exactly the tile's
 * size, has libheif encode it in a fresh context and writes the resulting file to memory through
 * AppendTo. LiftTile then reads that file's boxes back and checks them against what was asked for.
 * Failures met on the way go through Fail and leave as EPictureFileError.
 */
#include "files/HeifTiles.h"

#include "files/FileErrors.h"
#include "files/HeifCodec.h"
#include "metadata/HeifCoding.h"
#include "metadata/HeifEncoder.h"
#include "metadata/MetadataErrors.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace qm {
namespace {

[[noreturn]] void Fail(const std::string& reason)
{
    // EncodeHeifKeepingTiles catches this type and gives its text as the reason the tiles were not
    // kept.
    throw EPictureFileError("Cannot code a tile of the picture: " + reason);
}

void Check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        Fail(error.message ? error.message : "the HEIF library failed");
}

// Appends rather than assigns, so output handed over in several calls still ends up whole and in
// order.
heif_error AppendTo(heif_context*, const void* data, size_t size, void* out)
{
    auto* bytes = static_cast<THeifBytes*>(out);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

const char* ChromaParameter(int chromaFormat)
{
    switch (chromaFormat) {
    case 1:
        return "420";
    case 2:
        return "422";
    case 3:
        return "444";
    default:
        Fail("chroma format " + std::to_string(chromaFormat) + " is not coded");
    }
}

// The single-image file the encoder wrote, its one picture lifted out.
THevcTile LiftTile(const THeifBytes& file, const TTileCoding& coding)
{
    try {
        const THeifFile boxes = ReadHeifBoxes(file.data(), file.size());
        const THeifProperty* hvcC = boxes.PropertyOf(boxes.Primary, "hvcC");
        const THeifProperty* ispe = boxes.PropertyOf(boxes.Primary, "ispe");
        if (!hvcC || !ispe)
            Fail("the encoder wrote no configuration or size");
        const auto size = HeifImageSize(*ispe);
        const auto format = HevcFormatOf(*hvcC);
        // The grid save gives a new tile the associations of the source's first tile with only
        // 'hvcC' replaced, so its 'ispe' must hold for this picture too.
        if (!size || size->first != std::uint32_t(coding.Width) || size->second != std::uint32_t(coding.Height))
            Fail("the encoder wrote a picture of another size");
        if (!format || *format != THevcFormat{coding.ChromaFormat, 8, 8})
            Fail("the encoder wrote another chroma format or depth");
        return {hvcC->Box, HeifItemData(boxes, file.data(), file.size(), boxes.Primary)};
    } catch (const EInvalidHeifData& e) {
        Fail(e.what());
    }
}

} // namespace

THevcTile EncodeHevcTile(const QImage& picture, const QRect& area, const TTileCoding& coding)
{
    // Only the top left corner has to lie in the picture. That leaves at least one column and row
    // to copy, which the repeating below relies on.
    if (area.width() != coding.Width || area.height() != coding.Height || coding.Width <= 0 || coding.Height <= 0 ||
        !picture.rect().contains(area.topLeft()))
        Fail("the area is not a tile of the picture");
    // Only the area's own pixels are converted: a tile is a small part of a
    // phone's photo.
    const QImage rgb = picture.copy(area & picture.rect()).convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        Fail("not enough memory for the picture");

    heif_image* created = nullptr;
    Check(heif_image_create(coding.Width, coding.Height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &created));
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(created, &heif_image_release);
    Check(heif_image_add_plane(image.get(), heif_channel_interleaved, coding.Width, coding.Height, 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < coding.Height; ++y) {
        // With 512-pixel tiles and a picture 4032 wide, the eighth column starts at 3584 and rgb
        // is 448 wide: columns 448 to 511 repeat column 447. Rows past the end reread the last
        // one.
        const std::uint8_t* source = rgb.constScanLine(std::min(y, rgb.height() - 1));
        // Rows are stepped by libheif's stride, which may be larger than three bytes per pixel
        // times the width.
        std::uint8_t* target = plane + std::ptrdiff_t(y) * stride;
        std::memcpy(target, source, std::size_t(rgb.width()) * 3);
        for (int x = rgb.width(); x < coding.Width; ++x)
            std::memcpy(target + std::ptrdiff_t(x) * 3, source + std::ptrdiff_t(rgb.width() - 1) * 3, 3);
    }

    THeifNclxProfile nclx(nullptr, &heif_nclx_color_profile_free);
    if (coding.Nclx)
        nclx = NclxProfileOf(*coding.Nclx);

    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
    const THeifEncoder encoder = [&] {
        try {
            return NewHeifEncoder(context.get(), EHeifCoding::Hevc);
        } catch (const EPictureCodingError& e) {
            Fail(e.what());
        }
    }();
    Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", ChromaParameter(coding.ChromaFormat)));
    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(heif_encoding_options_alloc(),
                                                                                          &heif_encoding_options_free);
    // The options only borrow the profile, so nclx has to outlive the encode call. It stays null
    // when the coding names none.
    options->output_nclx_profile = nclx.get();
    heif_image_handle* handle = nullptr;
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle));
    // The encoded picture stays in the context, which is what gets written; only this reference to
    // it is given up.
    heif_image_handle_release(handle);
    THeifBytes file;
    heif_writer writer{1, &AppendTo};
    Check(heif_context_write(context.get(), &writer, &file));
    return LiftTile(file, coding);
}

} // namespace qm
