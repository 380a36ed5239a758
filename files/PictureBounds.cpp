/*
 * Gives the size limits for a picture's format or file name and words the refusal of a picture
 * beyond them; names are resolved through the format lookup, so both follow one set of limits.
 */
#include "files/PictureBounds.h"

#include <QFileInfo>

#include <algorithm>

namespace qm {

TPictureBounds BoundsOfFormat(const QByteArray& format)
{
    const QByteArray name = format.toLower();
    if (name == "jpeg" || name == "jpg")
        return kJpegBounds;
    if (name == "png")
        return kPngBounds;
    if (name == "bmp")
        return kBmpBounds;
    // Side and pixel count are minimised separately, so the pair may combine limits of two
    // formats.
    return TPictureBounds{std::min({kJpegBounds.MaxSide, kPngBounds.MaxSide, kBmpBounds.MaxSide}),
                          std::min({kJpegBounds.MaxPixels, kPngBounds.MaxPixels, kBmpBounds.MaxPixels})};
}

TPictureBounds BoundsOfFileName(const QString& fileName)
{
    // Only the part behind the last dot counts, in either case: "a.b.PNG" gets the PNG bounds.
    return BoundsOfFormat(QFileInfo(fileName).suffix().toLatin1());
}

std::optional<std::string> RefusePictureSize(long long width, long long height, const TPictureBounds& bounds)
{
    // Sides checked first: their product then stays far within range.
    if (width <= bounds.MaxSide && height <= bounds.MaxSide && width * height <= bounds.MaxPixels)
        return std::nullopt;
    return std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
           std::to_string(bounds.MaxPixels) + " pixels and " + std::to_string(bounds.MaxSide) +
           " on a side can be opened";
}

} // namespace qm
