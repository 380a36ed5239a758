#pragma once
// Decoding and encoding picture files with Qt's codecs.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace qm {

// The largest picture the window opens: 2^27 pixels (512 MiB at four bytes a
// pixel, e.g. 16384 x 8192), no side longer than 32767 pixels. The window
// keeps the picture, its composition with the bar and, while saving, a copy
// of that composition; this keeps those within a few gigabytes.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(1) << 27;
inline constexpr int kMaxPictureSide = 32767;

// Decodes the file, format recognised by content and then by extension, and
// turns it upright as its Exif orientation says. Raises EPictureFileError
// when the file cannot be decoded or exceeds the bounds above; the size is
// checked before any pixel is decoded.
QImage DecodePicture(const QString& fileName);

// The picture encoded with the codec that the file name's extension selects,
// at the codec's default settings; an opaque picture goes without an alpha
// channel. Nothing is written. Raises EPictureFileError naming the file.
QByteArray EncodePicture(const QImage& picture, const QString& fileName);

// Replaces the file's content as a whole: the old content stays until the
// new one is complete on disk, and a failure leaves no temporary file.
// Raises EPictureFileError naming the file.
void WritePictureFile(const QString& fileName, const void* data, std::size_t size);

} // namespace qm
