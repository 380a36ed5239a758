#pragma once
// A large JPEG shown at the scale the view shows it: decoded at the
// smallest eighth of its size that covers the view, turned upright as its
// Exif orientation says, and never held at full resolution by the window.

#include "files/PictureCodec.h"
#include "jpeg/JpegScaled.h"

#include <QImage>
#include <QSize>

#include <cstdint>

namespace qm {

// A JPEG of more pixels than this opens scaled in the window; a smaller one
// decodes whole in a few tens of milliseconds and is shown as it is.
inline constexpr std::int64_t kScaledOpenPixels = std::int64_t(1) << 22;

// The size a picture of the JPEG's stored size has upright.
QSize UprightSize(int width, int height, int orientation);

// The picture of the JPEG's bytes at eighths/8, upright, in the colour
// space of its profile. Raises EPictureFileError naming the file when it
// cannot be decoded (or there is no memory for it).
QImage DecodeScaledPicture(const TFileBytes& bytes, const jpeg::TScaledHeader& header, int orientation,
                           int eighths, const QString& fileName);

} // namespace qm
