#pragma once
// Decoding and encoding picture files with Qt's codecs.

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

using TFileBytes = std::vector<std::uint8_t>;

// The whole content of a regular file (a named pipe or a device could make
// the read wait or never end). Raises EPictureFileError naming the file.
std::shared_ptr<const TFileBytes> ReadPictureFile(const QString& fileName);

// Decodes a file's bytes, format recognised by content and then by the file
// name's extension, and turns the picture upright as its Exif orientation
// says. Raises EPictureFileError naming the file when the bytes cannot be
// decoded or exceed their format's bounds (files/PictureBounds.h); the size
// is checked before any pixel is decoded.
QImage DecodePicture(const TFileBytes& bytes, const QString& fileName);
// Whether the bytes start as a JPEG does (SOI and a marker).
bool IsJpegData(const TFileBytes& bytes);

// Qt's name of the format of the picture in an open buffer: the content
// decides, the file name's extension only when the content says nothing.
// The buffer is back at its start afterwards.
QByteArray PictureFormatOf(QIODevice& buffer, const QString& fileName);
// The Exif orientation (1 to 8) of a JPEG's bytes, as the decoding above
// turns the picture; 1 for anything else.
int ExifOrientationOf(const TFileBytes& bytes);

// Why a picture that decoded is not whole: a JPEG whose data ends before its
// end-of-image marker (the decoder fills what is missing with grey). Nothing
// for a whole file and for other formats.
std::optional<std::string> DamageOf(const TFileBytes& bytes);

// The picture encoded with the codec that the file name's extension selects,
// at the codec's default settings; an opaque picture goes without an alpha
// channel. Nothing is written. Raises EPictureFileError naming the file.
QByteArray EncodePicture(const QImage& picture, const QString& fileName);

// Replaces the file's content as a whole: the old content stays until the
// new one is complete on disk, and a failure leaves no temporary file.
// Raises EPictureFileError naming the file.
void WritePictureFile(const QString& fileName, const void* data, std::size_t size);

} // namespace qm
