#pragma once
// WebP pictures: Qt's codec decodes and encodes the pixels, libwebpmux reads
// and writes the RIFF chunks that carry the metadata (EXIF, XMP and ICCP,
// in the extended file format of Google's WebP container specification).

#include "files/PictureCodec.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct TWebpMetadata {
    // The EXIF chunk's TIFF structure (without an "Exif\0\0" header some
    // writers put before it); empty when there is none.
    std::vector<std::uint8_t> ExifTiff;
    std::string Xmp;
    std::vector<std::uint8_t> Icc;
    // The picture is coded losslessly (VP8L), so that a save keeps it so.
    bool Lossless = false;
};

// Whether the bytes begin as a WebP's RIFF header does.
bool IsWebpData(const TFileBytes& bytes);
// Whether a save to this name writes WebP.
bool IsWebpName(const QString& fileName);

// The metadata chunks of a WebP; empty for chunks that cannot be read,
// which leave the decode to report what is wrong.
TWebpMetadata WebpMetadataOf(const TFileBytes& bytes);

// The picture encoded losslessly or at the quality that keeps a photo
// visually identical, with the metadata's chunks. Nothing is written.
// Raises EPictureFileError naming the file.
QByteArray EncodeWebp(const QImage& picture, const QString& fileName, const TWebpMetadata& metadata);

} // namespace qm
