#pragma once
// HEIF pictures (ISO/IEC 23008-12) through libheif: a phone's HEIC (HEVC
// coded) and AVIF (AV1 coded). The primary image is decoded upright, with
// its rotation and mirror applied, and its Exif, XMP and colour items are
// read beside it; a save encodes a new primary image and gives it new
// metadata items.

#include "files/PictureCodec.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// The colour description of an 'nclx' colr box (ISO/IEC 23091-2 code points).
struct THeifNclx {
    std::uint16_t Primaries = 2;
    std::uint16_t Transfer = 2;
    std::uint16_t Matrix = 2;
    bool FullRange = true;
};

// What a HEIF file's primary image carries besides its pixels.
struct THeifMetadata {
    // The TIFF structure of the first Exif item, without the item's offset
    // field or any "Exif\0\0" header; empty when there is none.
    std::vector<std::uint8_t> ExifTiff;
    // The first XMP item's packet; empty when there is none.
    std::string Xmp;
    std::vector<std::uint8_t> Icc;
    std::optional<THeifNclx> Nclx;
};

// Whether the bytes begin with the file type box of a HEIF or AVIF picture.
bool IsHeifData(const TFileBytes& bytes);
// Whether a save to this name writes HEIF: .heic, .heif, .hif or .avif.
bool IsHeifName(const QString& fileName);

// The primary image, upright, as RGB32 (ARGB32 when it has alpha), its
// colour space set from the ICC profile or the nclx primaries Qt knows.
// The size is checked against the format's bounds before any pixel is
// decoded. Raises EPictureFileError naming the file.
QImage DecodeHeif(const TFileBytes& bytes, const QString& fileName);

// The primary image's metadata, read without decoding it. Raises
// EPictureFileError naming the file when the boxes cannot be read.
THeifMetadata HeifMetadataOf(const TFileBytes& bytes, const QString& fileName);

// The picture encoded as the file name's extension says (.avif: AV1, else
// HEVC), with the given metadata as its items. Nothing is written. Raises
// EPictureFileError naming the file.
QByteArray EncodeHeif(const QImage& picture, const QString& fileName, const THeifMetadata& metadata);

} // namespace qm
