/*
 * Recognises a WebP by its header and copies its EXIF, XMP and ICC chunks out through libwebpmux.
 * The lossless flag comes from the bitstream features, apart from the chunks, so it can be set
 * even when the container cannot be followed.
 */
#include "metadata/WebpChunks.h"

#include "metadata/FormatConstants.h"

#include <webp/decode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

namespace qm {
namespace {

struct TMuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

std::vector<std::uint8_t> ChunkOf(const WebPMux* mux, const char* fourcc)
{
    WebPData chunk{nullptr, 0};
    // A missing chunk gives an empty vector. The bytes found are copied, as they belong to the
    // mux.
    if (WebPMuxGetChunk(mux, fourcc, &chunk) != WEBP_MUX_OK || !chunk.bytes)
        return {};
    return {chunk.bytes, chunk.bytes + chunk.size};
}

} // namespace

bool IsWebpData(const std::uint8_t* data, std::size_t size)
{
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

TWebpMetadata ReadWebpMetadata(const std::uint8_t* data, std::size_t size)
{
    TWebpMetadata metadata;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK)
        metadata.Lossless = features.format == 2;
    const WebPData bytes{data, size};
    // The 0 means the input is not copied: data must stay valid as long as the mux.
    const std::unique_ptr<WebPMux, TMuxDelete> mux(WebPMuxCreate(&bytes, 0));
    if (!mux)
        return metadata;
    metadata.ChunksRead = true;
    metadata.ExifTiff = ChunkOf(mux.get(), "EXIF");
    // Offsets in the structure count from its header, so a prefix left in place would shift them
    // all.
    if (metadata.ExifTiff.size() >= ExifHeader.size() &&
        std::memcmp(metadata.ExifTiff.data(), ExifHeader.data(), ExifHeader.size()) == 0)
        metadata.ExifTiff.erase(metadata.ExifTiff.begin(), metadata.ExifTiff.begin() + std::ptrdiff_t(ExifHeader.size()));
    const std::vector<std::uint8_t> xmp = ChunkOf(mux.get(), "XMP ");
    metadata.Xmp.assign(xmp.begin(), xmp.end());
    metadata.Icc = ChunkOf(mux.get(), "ICCP");
    return metadata;
}

} // namespace qm
