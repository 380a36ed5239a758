/*
 * Decodes WebP pixels into an RGB or RGBA picture and encodes such rows back into a WebP with
 * metadata. Decoding checks the features before it allocates or decodes anything. Encoding takes
 * two steps: EncodedBitstream makes a bare WebP, then a mux wraps it and adds the chunks. Failures
 * of the library surface as EPictureCodingError.
 */
#include "metadata/WebpCoding.h"

#include "metadata/MetadataErrors.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>

namespace qm {
namespace {

// A lossy WebP is always 4:2:0, and a photo opened from one already is.
// Coded again at quality 95 it came out at 44.4 to 54.7 dB PSNR against
// its source's decode (cwebp's default of 75 of five corpus photos, two
// of them grainy); at 100 with sharp RGB to YUV conversion at 47.2 to
// 57.8 dB, at 1.2 to 1.6 times the size of 95 and a fifth to two fifths
// of lossless coding.
constexpr float kLossyQuality = 100;

struct TMuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using TMux = std::unique_ptr<WebPMux, TMuxDelete>;

// Frees the buffers the picture owns, not the WebPPicture itself, which is a local variable of the
// encoder function.
struct TPictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

void SetChunk(WebPMux* mux, const char* fourcc, const std::uint8_t* data, std::size_t size)
{
    // Empty metadata gets no chunk at all, rather than one of zero length.
    if (size == 0)
        return;
    const WebPData chunk{data, size};
    // The 1 makes the mux take its own copy, so data need not outlive this call.
    if (WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK)
        throw EPictureCodingError(std::string("the WebP ") + fourcc + " chunk could not be made");
}

std::vector<std::uint8_t> EncodedBitstream(const TRgbRows& rows, bool lossless)
{
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw EPictureCodingError("the WebP library is not the version the program was built with");
    if (lossless) {
        config.lossless = 1;
        // Lossless keeps even the colour of fully transparent pixels.
        config.exact = 1;
    } else {
        config.quality = kLossyQuality;
        config.use_sharp_yuv = 1;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        throw EPictureCodingError("the WebP library is not the version the program was built with");
    // Sharp conversion to YUV is done from ARGB samples, at the encode.
    picture.use_argb = 1;
    picture.width = rows.Width;
    picture.height = rows.Height;
    // Declared after picture and so destroyed before it; from here on every exit, a throw
    // included, releases the imported samples.
    const std::unique_ptr<WebPPicture, TPictureFree> held(&picture);
    const int stride = int(rows.Stride);
    if (!(rows.Alpha ? WebPPictureImportRGBA(&picture, rows.Data, stride)
                     : WebPPictureImportRGB(&picture, rows.Data, stride)))
        throw EPictureCodingError("not enough memory for the picture");
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The result is only noted here, because the writer's memory has no owner that would free it
    // on a throw: the bytes are copied and the writer cleared first, and the failure is reported
    // after that.
    const bool encoded = WebPEncode(&config, &picture) != 0;
    std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded)
        throw EPictureCodingError(picture.error_code == VP8_ENC_ERROR_BAD_DIMENSION
                                      ? "a WebP is at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels on a side"
                                      : "the WebP encoder failed (error " + std::to_string(int(picture.error_code)) + ")");
    return out;
}

} // namespace

TRgbPicture DecodeWebpPixels(const std::uint8_t* data, std::size_t size, int maxSide, std::int64_t maxPixels)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        throw EPictureCodingError("its WebP bitstream cannot be read");
    if (features.has_animation)
        throw EPictureCodingError("it is an animated WebP");
    // The product is taken in 64 bits, since two sides that each pass could still overflow an int:
    // 50000 x 50000 is 2,500,000,000.
    if (features.width > maxSide || features.height > maxSide ||
        std::int64_t(features.width) * features.height > maxPixels)
        throw EPictureCodingError("its picture of " + std::to_string(features.width) + " x " +
                                  std::to_string(features.height) + " pixels is larger than the program opens");
    TRgbPicture picture;
    picture.Width = features.width;
    picture.Height = features.height;
    picture.Alpha = features.has_alpha != 0;
    // Sized from the features just read; the decoder gets this size and the row stride, and writes
    // straight into the samples.
    picture.Samples.resize(picture.RowBytes() * std::size_t(picture.Height));
    const int stride = int(picture.RowBytes());
    const bool decoded =
        picture.Alpha ? WebPDecodeRGBAInto(data, size, picture.Samples.data(), picture.Samples.size(), stride) != nullptr
                      : WebPDecodeRGBInto(data, size, picture.Samples.data(), picture.Samples.size(), stride) != nullptr;
    if (!decoded)
        throw EPictureCodingError("its WebP bitstream cannot be decoded");
    return picture;
}

std::vector<std::uint8_t> EncodeWebpPixels(const TRgbRows& picture, const TWebpMetadata& metadata)
{
    // Must stay alive until the assembly below, as the mux is created without copying it.
    const std::vector<std::uint8_t> coded = EncodedBitstream(picture, metadata.Lossless);
    const WebPData data{coded.data(), coded.size()};
    const TMux mux(WebPMuxCreate(&data, 0));
    if (!mux)
        throw EPictureCodingError("the encoded WebP could not be read back");
    SetChunk(mux.get(), "ICCP", metadata.Icc.data(), metadata.Icc.size());
    // The EXIF chunk is written as ExifTiff stands, beginning with the TIFF header, which is the
    // form ReadWebpMetadata returns.
    SetChunk(mux.get(), "EXIF", metadata.ExifTiff.data(), metadata.ExifTiff.size());
    SetChunk(mux.get(), "XMP ", reinterpret_cast<const std::uint8_t*>(metadata.Xmp.data()), metadata.Xmp.size());
    WebPData assembled{nullptr, 0};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        throw EPictureCodingError("the WebP with its metadata could not be put together");
    // The assembled bytes are allocated by the library, so they are copied out and then released
    // with WebPDataClear.
    std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

} // namespace qm
