// The metadata of HEIF and WebP files as writers lay it out: the Exif
// item's offset field in its variants, the XMP item among other MIME items,
// an EXIF chunk with and without the JPEG header, and files that are cut.

#include "metadata/HeifItems.h"
#include "metadata/MetadataErrors.h"
#include "metadata/WebpChunks.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qm::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

// A little-endian TIFF header and an empty first directory.
const TBytes kTiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Joins the pieces in the order given, so a test can spell out an item or chunk layout field by
// field.
TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The six bytes that stand before the TIFF structure in a JPEG Exif segment. Some writers carry
// them into HEIF items and WebP chunks, so the readers must cope with both forms.
const TBytes kExifHeader = {'E', 'x', 'i', 'f', 0, 0};

// ASSERT_EQ needs a function that returns void, so the check lives here and not in HeicWithItems,
// which returns bytes. A failed check leaves only this function; the caller runs on with the
// failure recorded.
void Check(const heif_error& error) { ASSERT_EQ(error.code, heif_error_Ok) << error.message; }

struct TItem {
    TBytes Data;
    const char* Type;
    // Null for items that are not of type "mime".
    const char* ContentType;
};

// A small HEIC whose primary image carries these items as they are, and an
// sRGB nclx colour box as phones write one.
TBytes HeicWithItems(const std::vector<TItem>& items)
{
    heif_image* image = nullptr;
    Check(heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    Check(heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows are addressed by stride because the library may pad them beyond 64 * 3 = 192 bytes. The
    // largest value is 191 + 63 = 254, so the gradient never wraps.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64 * 3; ++x)
            plane[y * stride + x] = std::uint8_t(x + y);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    heif_image_handle* handle = nullptr;
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    // With this workaround on, libheif may leave out the nclx box, which the test of the reserved
    // colour value has to find and patch.
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    Check(heif_context_encode_image(context, image, encoder, options, &handle));
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    // The items need the handle of the encoded image, so they come after the encoding. The generic
    // call stores the bytes unchanged, while libheif's own Exif call would write the offset field
    // itself and hide the variants under test.
    for (const TItem& item : items)
        Check(heif_context_add_generic_metadata(context, handle, item.Data.data(), int(item.Data.size()), item.Type,
                                                item.ContentType));
    TBytes out;
    // The lambda captures nothing, as it must to become a C function pointer; the target vector
    // reaches it through the last argument, which is the &out given to heif_context_write.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* to) {
                           auto* bytes = static_cast<TBytes*>(to);
                           bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                                         static_cast<const std::uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    Check(heif_context_write(context, &writer, &out));
    heif_image_handle_release(handle);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
    return out;
}

struct ExifItemCase {
    const char* Name;
    TBytes Item;
    // What the reader must return; empty when the item holds no TIFF structure.
    TBytes Tiff;
};

class HeifExifItem : public ::testing::TestWithParam<ExifItemCase> {};

TEST_P(HeifExifItem, GivesTheTiffStructure)
{
    const TBytes heic = HeicWithItems({{GetParam().Item, "Exif", nullptr}});
    EXPECT_EQ(ReadHeifMetadata(heic.data(), heic.size()).ExifTiff, GetParam().Tiff);
}

// The item opens with a four-byte big-endian offset, counted from behind that field to the TIFF
// header. {0, 0, 0, 6} skips exactly the six header bytes. {0, 0, 1, 0} means 256, far beyond the
// 14 bytes of kTiff, yet the structure must still be found. Twenty x bytes, or an item of two
// bytes that cannot even hold the field, must give an empty result and no exception.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HeifExifItem,
    ::testing::Values(ExifItemCase{"OffsetZero", Concat({{0, 0, 0, 0}, kTiff}), kTiff},
                      ExifItemCase{"OffsetPastTheJpegHeader", Concat({{0, 0, 0, 6}, kExifHeader, kTiff}), kTiff},
                      // Writers that count the header in but leave the offset 0.
                      ExifItemCase{"JpegHeaderWithOffsetZero", Concat({{0, 0, 0, 0}, kExifHeader, kTiff}), kTiff},
                      ExifItemCase{"OffsetBeyondTheItem", Concat({{0, 0, 1, 0}, kTiff}), kTiff},
                      ExifItemCase{"NoTiffHeader", Concat({{0, 0, 0, 0}, TBytes(20, 'x')}), {}},
                      ExifItemCase{"ShorterThanItsOffsetField", {0, 0}, {}}),
    [](const ::testing::TestParamInfo<ExifItemCase>& tested) { return std::string(tested.param.Name); });

// The HTML item comes first on purpose: a reader that took the first MIME item would return the
// wrong bytes.
TEST(HeifItems, TheXmpPacketIsTheMimeItemOfItsContentType)
{
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const TBytes heic = HeicWithItems({{TBytes{'<', 'h', 't', 'm', 'l', '>'}, "mime", "text/html"},
                                       {TBytes(packet.begin(), packet.end()), "mime", "application/rdf+xml"}});
    const THeifMetadata metadata = ReadHeifMetadata(heic.data(), heic.size());
    EXPECT_EQ(metadata.Xmp, packet);
    EXPECT_TRUE(metadata.ExifTiff.empty());
}

TEST(HeifItems, ACutFileIsRefusedWithTheLibrarysReason)
{
    const TBytes heic = HeicWithItems({});
    ASSERT_TRUE(IsHeifData(heic.data(), heic.size()));
    // Each length cuts the same file that was recognised whole just above: at 12 bytes, at 40
    // bytes and in the middle. Each must end in the documented exception.
    for (const std::size_t kept : {std::size_t(12), std::size_t(40), heic.size() / 2})
        EXPECT_THROW(ReadHeifMetadata(heic.data(), kept), EInvalidHeifData) << kept;
    const TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    EXPECT_FALSE(IsHeifData(png.data(), png.size()));
}

TEST(HeifItems, AColourBoxWithAReservedValueGivesNoProfileAndNoError)
{
    TBytes heic = HeicWithItems({});
    const std::string colr = "colrnclx";
    // The box type "colr" is followed directly by the colour type "nclx", and then by
    // colour_primaries as a big-endian 16-bit number. The eight characters found therefore put
    // that field at indexes 8 and 9, and the bytes 0 and 254 make it 254.
    const auto at = std::search(heic.begin(), heic.end(), colr.begin(), colr.end());
    // Must stop the test here, since the writes below would otherwise go through the end iterator.
    ASSERT_NE(at, heic.end()) << "the sample has no nclx colour box";
    // colour_primaries 254 is reserved in ITU-T H.273.
    at[colr.size()] = 0;
    at[colr.size() + 1] = 254;
    EXPECT_FALSE(ReadHeifMetadata(heic.data(), heic.size()).Nclx.has_value());
}

// A 16 x 16 WebP, lossless or not, with this EXIF chunk.
TBytes WebpWithExif(bool lossless, const TBytes& exif)
{
    std::vector<std::uint8_t> rgb(16 * 16 * 3, 128);
    std::uint8_t* coded = nullptr;
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGB(rgb.data(), 16, 16, 48, &coded) : WebPEncodeRGB(rgb.data(), 16, 16, 48, 80, &coded);
    const WebPData picture{coded, size};
    // The 1 makes the mux copy the picture, which is why the encoder's buffer can be freed on the
    // next line.
    WebPMux* mux = WebPMuxCreate(&picture, 1);
    WebPFree(coded);
    const WebPData chunk{exif.data(), exif.size()};
    EXPECT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
    WebPData assembled{nullptr, 0};
    EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    // Copied out before WebPDataClear frees the assembled buffer.
    TBytes out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return out;
}

TEST(WebpChunks, ExifWithOrWithoutTheJpegHeaderAndTheCoding)
{
    // Runs all four combinations; the expected Exif is the bare kTiff in each, so the JPEG header
    // has to be stripped when present.
    for (const bool lossless : {false, true})
        for (const TBytes& exif : {kTiff, Concat({kExifHeader, kTiff})}) {
            const TBytes webp = WebpWithExif(lossless, exif);
            ASSERT_TRUE(IsWebpData(webp.data(), webp.size()));
            const TWebpMetadata metadata = ReadWebpMetadata(webp.data(), webp.size());
            EXPECT_EQ(metadata.ExifTiff, kTiff);
            EXPECT_EQ(metadata.Lossless, lossless);
        }
}

TEST(WebpChunks, ACutFileGivesNothingAndNoError)
{
    const TBytes webp = WebpWithExif(true, kTiff);
    // The EXIF chunk stands last in the file and kTiff has 14 bytes, so cutting 10 leaves 4 of
    // them. Unlike a cut HEIF file, this must not throw.
    const TWebpMetadata cut = ReadWebpMetadata(webp.data(), webp.size() - 10);
    EXPECT_TRUE(cut.ExifTiff.empty());
    EXPECT_TRUE(cut.Xmp.empty());
}

} // namespace
} // namespace qm::test
