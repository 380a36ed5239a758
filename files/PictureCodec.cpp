#include "files/PictureCodec.h"

#include "files/FileErrors.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace qm {
namespace {

// Qt refuses decodes beyond this; the pixel bound above comes first, this
// covers codecs that cannot tell the size in advance and formats of up to
// eight bytes a pixel.
constexpr int kDecodeAllocationLimitMiB = int(kMaxPicturePixels * 8 / (1024 * 1024));

bool FitsBounds(const QSize& size)
{
    return size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide &&
           std::int64_t(size.width()) * size.height() <= kMaxPicturePixels;
}

[[noreturn]] void Fail(const char* what, const QString& fileName, const QString& reason)
{
    throw EPictureFileError(std::string(what) + " " + QFileInfo(fileName).fileName().toStdString() + ": " +
                            reason.toStdString());
}

bool IsOpaque(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return true;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

QString TooLarge(const QSize& size)
{
    return QStringLiteral("the picture is %1 x %2 pixels; at most %3 pixels and %4 on a side can be opened")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxPicturePixels)
        .arg(kMaxPictureSide);
}

} // namespace

QImage DecodePicture(const QString& fileName)
{
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeAllocationLimitMiB);
    const QSize announced = reader.size();
    if (announced.isValid() && !FitsBounds(announced))
        Fail("Cannot open picture", fileName, TooLarge(announced));
    QImage picture = reader.read();
    if (picture.isNull())
        Fail("Cannot open picture", fileName, reader.errorString());
    if (!FitsBounds(picture.size()))
        Fail("Cannot open picture", fileName, TooLarge(picture.size()));
    return picture;
}

void EncodePicture(const QImage& picture, const QString& fileName)
{
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    // The new content goes into a temporary file beside the old one, which
    // is renamed over it on commit and removed when the save file goes
    // without one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail("Cannot save picture", fileName, file.errorString());
    QImageWriter writer(&file, format);
    // A picture on the opaque white of its bar needs no alpha channel; the
    // codecs that could store one would only make the file larger.
    const QImage written = IsOpaque(picture) ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    if (!writer.write(written))
        Fail("Cannot save picture", fileName, writer.errorString());
    if (!file.commit())
        Fail("Cannot save picture", fileName, file.errorString());
}

} // namespace qm
