#include "files/WebpCodec.h"

#include "files/FileErrors.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <webp/decode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace qm {
namespace {

// Qt's codec codes losslessly from quality 100 on. Below that, the quality
// that keeps a photo visually identical: measured on camera photos at more
// than 45 dB PSNR of the photo area where the codec's default (75) gives
// about 37 dB.
constexpr int kLosslessQuality = 100;
constexpr int kLossyQuality = 95;

constexpr std::string_view kExifHeader{"Exif\0\0", 6};

struct TMuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using TMux = std::unique_ptr<WebPMux, TMuxDelete>;

[[noreturn]] void Fail(const QString& fileName, const std::string& reason)
{
    throw EPictureFileError("Cannot save picture " + QFileInfo(fileName).fileName().toStdString() + ": " + reason);
}

std::vector<std::uint8_t> ChunkOf(const WebPMux* mux, const char* fourcc)
{
    WebPData chunk{nullptr, 0};
    if (WebPMuxGetChunk(mux, fourcc, &chunk) != WEBP_MUX_OK || !chunk.bytes)
        return {};
    return {chunk.bytes, chunk.bytes + chunk.size};
}

void SetChunk(WebPMux* mux, const char* fourcc, const void* data, std::size_t size, const QString& fileName)
{
    if (size == 0)
        return;
    const WebPData chunk{static_cast<const std::uint8_t*>(data), size};
    if (WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK)
        Fail(fileName, std::string("the WebP ") + fourcc + " chunk could not be made");
}

} // namespace

bool IsWebpData(const TFileBytes& bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

bool IsWebpName(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("webp");
}

TWebpMetadata WebpMetadataOf(const TFileBytes& bytes)
{
    TWebpMetadata metadata;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK)
        metadata.Lossless = features.format == 2;
    const WebPData data{bytes.data(), bytes.size()};
    const TMux mux(WebPMuxCreate(&data, 0));
    if (!mux)
        return metadata;
    metadata.ExifTiff = ChunkOf(mux.get(), "EXIF");
    if (metadata.ExifTiff.size() >= kExifHeader.size() &&
        std::memcmp(metadata.ExifTiff.data(), kExifHeader.data(), kExifHeader.size()) == 0)
        metadata.ExifTiff.erase(metadata.ExifTiff.begin(), metadata.ExifTiff.begin() + kExifHeader.size());
    const std::vector<std::uint8_t> xmp = ChunkOf(mux.get(), "XMP ");
    metadata.Xmp.assign(xmp.begin(), xmp.end());
    metadata.Icc = ChunkOf(mux.get(), "ICCP");
    return metadata;
}

QByteArray EncodeWebp(const QImage& picture, const QString& fileName, const TWebpMetadata& metadata)
{
    QByteArray coded;
    {
        QBuffer buffer(&coded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "webp");
        writer.setQuality(metadata.Lossless ? kLosslessQuality : kLossyQuality);
        if (!writer.write(picture))
            Fail(fileName, writer.errorString().toStdString());
    }
    const WebPData data{reinterpret_cast<const std::uint8_t*>(coded.constData()), std::size_t(coded.size())};
    const TMux mux(WebPMuxCreate(&data, 1));
    if (!mux)
        Fail(fileName, "the encoded WebP could not be read back");
    SetChunk(mux.get(), "ICCP", metadata.Icc.data(), metadata.Icc.size(), fileName);
    SetChunk(mux.get(), "EXIF", metadata.ExifTiff.data(), metadata.ExifTiff.size(), fileName);
    SetChunk(mux.get(), "XMP ", metadata.Xmp.data(), metadata.Xmp.size(), fileName);
    WebPData assembled{nullptr, 0};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        Fail(fileName, "the WebP with its metadata could not be put together");
    QByteArray out(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return out;
}

} // namespace qm
