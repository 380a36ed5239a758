#pragma once
// WebP pictures: Qt's codec decodes the pixels, libwebp encodes them and
// libwebpmux writes the chunks that carry the metadata beside them
// (metadata/WebpCoding.h; metadata/WebpChunks.h reads them).

#include "files/PictureCodec.h"
#include "metadata/WebpChunks.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// Whether the bytes begin as a WebP's RIFF header does.
bool IsWebpData(const TFileBytes& bytes);
// Whether a save to this name writes WebP.
bool IsWebpName(const QString& fileName);

// ReadWebpMetadata of the bytes.
TWebpMetadata WebpMetadataOf(const TFileBytes& bytes);

// The picture Qt decoded from the bytes, turned upright as the WebP's Exif
// Orientation says: Qt's reader leaves that to its caller.
QImage UprightWebp(const QImage& decoded, const TFileBytes& bytes);

// The picture encoded losslessly or at the quality that keeps a photo
// visually identical, with the metadata's chunks. Nothing is written.
// Raises EPictureFileError naming the file.
QByteArray EncodeWebp(const QImage& picture, const QString& fileName, const TWebpMetadata& metadata);

} // namespace qm
