/*
 * Reads what a scaled decode needs to know from a JPEG's header, works out which eighth covers a
 * view, and decodes at that scale into memory the caller provides. A caller sizes its buffer with
 * ScaledSide, and DecodeScaled checks libjpeg's own output size against the same formula before it
 * writes a row. ReadScaledHeader and DecodeScaled share one test of colour space and precision, so
 * Decodable foretells what the decode accepts.
 */
#include "jpeg/JpegScaled.h"

#include "jpeg/LibJpeg.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace qm::jpeg {

using detail::Guarded;

namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;

bool Converts(const jpeg_decompress_struct& in)
{
    return in.data_precision == 8 && (in.jpeg_color_space == JCS_GRAYSCALE || in.jpeg_color_space == JCS_YCbCr ||
                                      in.jpeg_color_space == JCS_RGB);
}

} // namespace

TScaledHeader ReadScaledHeader(const std::uint8_t* data, std::size_t size)
{
    detail::TDecompressor decoder;
    jpeg_decompress_struct& in = decoder.Info;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    Guarded(decoder.Errors, "Cannot read the JPEG's header", [&] {
        decoder.Errors.InHeader = true;
        jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
        // Markers are kept only if this is asked for before the header is read. The limit of
        // 0xFFFF keeps each segment whole, so that a profile spread over several can be joined.
        jpeg_save_markers(&in, kIccMarker, 0xFFFF);
        jpeg_read_header(&in, TRUE);
        if (!jpeg_read_icc_profile(&in, &icc, &iccSize))
            icc = nullptr;
    });
    TScaledHeader header;
    header.Width = int(in.image_width);
    header.Height = int(in.image_height);
    header.Decodable = Converts(in);
    if (icc != nullptr) {
        header.Icc.assign(icc, icc + iccSize);
        // The joined profile is allocated with malloc by libjpeg and belongs to the caller, so it
        // is released once copied.
        std::free(icc);
    }
    return header;
}

// 1001 pixels at 3/8 are 3003 / 8, rounded up to 376. The product is taken in 64 bits so that a
// long side cannot overflow.
int ScaledSide(int side, int eighths)
{
    return int((std::int64_t(side) * eighths + 7) / 8);
}

int CoveringEighths(int width, int height, int viewWidth, int viewHeight)
{
    const auto eighthsFor = [](std::int64_t view, std::int64_t side) {
        // Rounded up, so that the decoded side is not shorter than the view's. A view below 1
        // counts as 1, and an empty side asks for full size.
        return side <= 0 ? 8 : (8 * std::max<std::int64_t>(view, 1) + side - 1) / side;
    };
    // The side that needs fewer eighths is the one the picture is fitted to. 4000 x 3000 in a view
    // of 1000 x 1000 needs 2 for the width and 3 for the height; 2 gives 1000 x 750, which fills
    // the width. A view larger than the picture stops at 8.
    return int(std::clamp<std::int64_t>(std::min(eighthsFor(viewWidth, width), eighthsFor(viewHeight, height)), 1, 8));
}

void DecodeScaled(const std::uint8_t* data, std::size_t size, int eighths, std::uint8_t* first, std::size_t stride)
{
    if (eighths < 1 || eighths > 8)
        throw EJpegError("a JPEG is decoded at 1/8 to 8/8 of its size, not " + std::to_string(eighths) + "/8");
    detail::TDecompressor decoder;
    jpeg_decompress_struct& in = decoder.Info;
    bool converts = true;
    Guarded(decoder.Errors, "Cannot decode the JPEG", [&] {
        decoder.Errors.InHeader = true;
        jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
        jpeg_read_header(&in, TRUE);
        decoder.Errors.InHeader = false;
        // The return below leaves only the guarded part, so the outcome is kept in a variable and
        // raised after it.
        converts = Converts(in);
        if (!converts)
            return;
        in.out_color_space = JCS_EXT_BGRX;
        in.scale_num = unsigned(eighths);
        in.scale_denom = 8;
        jpeg_start_decompress(&in);
    });
    if (!converts)
        throw EJpegError("Cannot decode the JPEG at a reduced size: its colour space or precision is not RGB's");
    // The rows go straight into the caller's buffer, so another size than ScaledSide's would write
    // beyond it.
    if (int(in.output_width) != ScaledSide(int(in.image_width), eighths) ||
        int(in.output_height) != ScaledSide(int(in.image_height), eighths))
        throw EJpegError("libjpeg decodes the JPEG at another size than asked for");
    bool stalled = false;
    Guarded(decoder.Errors, "Cannot decode the JPEG", [&] {
        while (!stalled && in.output_scanline < in.output_height) {
            JSAMPROW row = first + stride * std::size_t(in.output_scanline);
            stalled = jpeg_read_scanlines(&in, &row, 1) == 0;
        }
        // Finishing is allowed only after every row has been read, so a stalled decode skips it.
        if (!stalled)
            jpeg_finish_decompress(&in);
    });
    if (stalled)
        throw EJpegError("the picture data gives no more rows");
}

} // namespace qm::jpeg
