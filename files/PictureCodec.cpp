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
    if (!writer.write(picture))
        Fail("Cannot save picture", fileName, writer.errorString());
    if (!file.commit())
        Fail("Cannot save picture", fileName, file.errorString());
}

} // namespace qm
