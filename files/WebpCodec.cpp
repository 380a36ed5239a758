#include "files/WebpCodec.h"

#include "files/FileErrors.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <webp/mux.h>

#include <memory>

namespace qm {
namespace {

// Qt's codec codes losslessly from quality 100 on. Below that, the quality
// that keeps a photo visually identical as far as lossy WebP can: measured
// on a smooth photo-like picture at 46.1 dB PSNR (the codec's default of 75
// gives 40.7 dB at a quarter of the size). Lossy WebP subsamples the
// chroma, which caps a picture of fine coloured grain near 34 dB at any
// quality; only lossless coding does better.
constexpr int kLosslessQuality = 100;
constexpr int kLossyQuality = 95;

struct TMuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using TMux = std::unique_ptr<WebPMux, TMuxDelete>;

[[noreturn]] void Fail(const QString& fileName, const std::string& reason)
{
    throw EPictureFileError("Cannot save picture " + QFileInfo(fileName).fileName().toStdString() + ": " + reason);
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
    return IsWebpData(bytes.data(), bytes.size());
}

bool IsWebpName(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("webp");
}

TWebpMetadata WebpMetadataOf(const TFileBytes& bytes)
{
    return ReadWebpMetadata(bytes.data(), bytes.size());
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
