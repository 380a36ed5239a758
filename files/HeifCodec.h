#pragma once
// HEIF pictures (ISO/IEC 23008-12) through libheif: a phone's HEIC (HEVC
// coded) and AVIF (AV1 coded). The primary image is decoded upright, with
// its rotation and mirror applied, and its Exif, XMP and colour items are
// read beside it; a save encodes a new primary image and gives it new
// metadata items.

#include "files/PictureCodec.h"
#include "metadata/HeifItems.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// Whether the bytes begin with the file type box of a HEIF or AVIF picture.
bool IsHeifData(const TFileBytes& bytes);
// Whether a save to this name writes HEIF: .heic, .heif, .hif or .avif.
bool IsHeifName(const QString& fileName);

// The primary image, upright, as RGB32 (ARGB32 when it has alpha), its
// colour space set from the ICC profile or the nclx primaries Qt knows.
// The size is checked against the format's bounds before any pixel is
// decoded. Raises EPictureFileError naming the file.
QImage DecodeHeif(const TFileBytes& bytes, const QString& fileName);

// ReadHeifMetadata of the bytes. Raises EPictureFileError naming the file
// when the boxes cannot be read.
THeifMetadata HeifMetadataOf(const TFileBytes& bytes, const QString& fileName);

// The picture encoded as the file name's extension says (.avif: AV1, else
// HEVC), with the given metadata as its items. Nothing is written. Raises
// EPictureFileError naming the file.
QByteArray EncodeHeif(const QImage& picture, const QString& fileName, const THeifMetadata& metadata);

} // namespace qm
