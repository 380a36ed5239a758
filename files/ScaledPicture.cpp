/*
 * Decodes a JPEG at a number of eighths of its size and hands it back upright, with its colour
 * profile attached. The pixels go straight from the decoder into a QImage, which is then turned
 * and mirrored. Null images and decoder errors both leave as EPictureFileError with the file's
 * name.
 */
#include "files/ScaledPicture.h"

#include "files/FileErrors.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QTransform>

namespace qm {
namespace {

// Exif orientation 1 to 8 as the turn and mirror that show the picture
// upright: a turn clockwise by 0, 90, 180 or 270 degrees, then a mirror
// left to right where it says so.
struct TUpright {
    int Degrees;
    bool Mirror;
};

TUpright UprightOf(int orientation)
{
    switch (orientation) {
    case 2: return {0, true};
    case 3: return {180, false};
    // Half a turn and a left-right mirror together flip the picture top to bottom.
    case 4: return {180, true};
    case 5: return {90, true};
    case 6: return {90, false};
    case 7: return {270, true};
    case 8: return {270, false};
    default: return {0, false};
    }
}

[[noreturn]] void Fail(const QString& fileName, const std::string& reason)
{
    throw EPictureFileError("Cannot open picture " + QFileInfo(fileName).fileName().toStdString() + ": " + reason);
}

} // namespace

QSize UprightSize(int width, int height, int orientation)
{
    // Orientations 5 to 8 include a quarter turn, so the sides swap: 400 x 300 stored becomes 300
    // x 400.
    return orientation >= 5 && orientation <= 8 ? QSize(height, width) : QSize(width, height);
}

QImage DecodeScaledPicture(const TFileBytes& bytes, const jpeg::TScaledHeader& header, int orientation,
                           int eighths, const QString& fileName)
{
    QImage picture(jpeg::ScaledSide(header.Width, eighths), jpeg::ScaledSide(header.Height, eighths),
                   QImage::Format_RGB32);
    if (picture.isNull())
        Fail(fileName, "not enough memory for the picture");
    try {
        jpeg::DecodeScaled(bytes.data(), bytes.size(), eighths, picture.bits(), std::size_t(picture.bytesPerLine()));
    } catch (const jpeg::EJpegError& e) {
        Fail(fileName, e.what());
    }
    const TUpright upright = UprightOf(orientation);
    // The turn must come before the mirror, as UprightOf's pairs assume; for 5 and 7 the other
    // order gives a different picture.
    if (upright.Degrees != 0)
        picture = picture.transformed(QTransform().rotate(upright.Degrees));
    if (upright.Mirror)
        picture.mirror(true, false);
    // This labels the pixels with their colour space and does not convert their values.
    if (!header.Icc.empty())
        picture.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(header.Icc.data()), qsizetype(header.Icc.size()))));
    return picture;
}

} // namespace qm
