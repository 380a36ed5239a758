/*
 * Recognises WebP data and names, turns decoded pictures upright and encodes pictures together
 * with their metadata. The orientation is read from the file's own Exif, so UprightWebp needs the
 * original bytes beside the decoded image. Encoding works in memory and returns the finished
 * bytes.
 */
#include "files/WebpCodec.h"

#include "files/FileErrors.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/MetadataErrors.h"
#include "metadata/WebpCoding.h"

#include <QFileInfo>
#include <QTransform>

namespace qm {

bool IsWebpData(const TFileBytes& bytes)
{
    return IsWebpData(bytes.data(), bytes.size());
}

bool IsWebpName(const QString& fileName)
{
    // Lower-casing lets "A.WEBP" match too.
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("webp");
}

TWebpMetadata WebpMetadataOf(const TFileBytes& bytes)
{
    return ReadWebpMetadata(bytes.data(), bytes.size());
}

QImage UprightWebp(const QImage& decoded, const TFileBytes& bytes)
{
    // How the stored picture is turned to stand upright (TIFF 6.0,
    // Orientation): Qt turns clockwise for a positive angle.
    switch (ExifOrientation(WebpMetadataOf(bytes).ExifTiff)) {
    case 2: return decoded.mirrored(true, false);
    // Mirroring both ways equals half a turn.
    case 3: return decoded.mirrored(true, true);
    case 4: return decoded.mirrored(false, true);
    // The quarter turn comes first, then the mirror; swapped, the result would be that of
    // orientation 7.
    case 5: return decoded.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return decoded.transformed(QTransform().rotate(90));
    case 7: return decoded.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8: return decoded.transformed(QTransform().rotate(270));
    default: return decoded;
    }
}

QByteArray EncodeWebp(const QImage& picture, const QString& fileName, const TWebpMetadata& metadata)
{
    const bool alpha = picture.hasAlphaChannel();
    // Gives the encoder plain bytes in R, G, B order, with alpha, not premultiplied, just where
    // the picture has an alpha channel.
    const QImage rows = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    try {
        // Thrown inside the try so that the handler below adds the file name, as it does for the
        // encoder's errors.
        if (rows.isNull())
            throw EPictureCodingError("not enough memory for the picture");
        // The row stride is passed because Qt pads rows to 4 bytes: 3 RGB pixels take 9 bytes but
        // a 12-byte row.
        const std::vector<std::uint8_t> encoded = EncodeWebpPixels(
            {rows.width(), rows.height(), alpha, rows.constBits(), std::ptrdiff_t(rows.bytesPerLine())}, metadata);
        return QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    } catch (const EPictureCodingError& e) {
        throw EPictureFileError("Cannot save picture " + QFileInfo(fileName).fileName().toStdString() + ": " +
                                e.what());
    }
}

} // namespace qm
