#pragma once
// The camera's data of an opened photo, whatever format it came in (JPEG,
// PNG, HEIF, WebP, TIFF), and the saves that carry it into HEIF and WebP
// files and into a PNG's eXIf chunk.

#include "description/PacketRecord.h"
#include "files/CaptionDocument.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// The TIFF structure of the file's Exif: a JPEG's first Exif segment, a
// PNG's eXIf chunk, a HEIF's Exif item, a WebP's EXIF chunk or a TIFF's
// camera data (ExifOfTiffFile). Empty when there is none or it cannot be
// found.
std::vector<std::uint8_t> ExifTiffOf(const TFileBytes& bytes);

// The opened photo's Exif edited for a saved picture of this size:
// dimensions set, orientation 1, the caption or the photo's own description
// in ImageDescription; as it was when its first directory cannot be read,
// as a JPEG save keeps it. Empty when the photo has none.
std::vector<std::uint8_t> PhotoExifFor(const TCaptionDocument& document, QSize size, const TRecordedPacket& packet);

// The XMP packet a HEIF item or a WebP chunk holds; nothing for other
// formats and for a file without one.
std::optional<std::string> ItemPacketOf(const TFileBytes& bytes);

// What the opened photo's own Exif ImageDescription and IPTC
// Caption-Abstract say, in any of those formats.
TDescriptionCopies PhotoDescriptionsOf(const TCaptionDocument& document);

// Whether a save to this name goes through SaveItemPicture.
bool IsItemFormatName(const QString& fileName);

// The document's composed picture (with its transparency and its more
// than 8 bits a sample where it kept the photo's; opaque throughout it is
// coded without alpha) encoded as the
// name's extension says (HEIF or AVIF, WebP), with the photo's Exif (dimensions set, orientation
// 1, the caption or its own description in ImageDescription), the packet
// in its XMP item or chunk, and its colour profile, in one replacement of
// the file. A WebP coded losslessly, or a PNG, gives a lossless WebP. A
// grid HEIC saved as HEIC keeps the photo's tiles where it can; the notes
// say why it could not, or what it left out.
TSaveNotes SaveItemPicture(const TCaptionDocument& document, const QImage& composed, const QString& fileName,
                           const TRecordedPacket& packet);

// The PNG with an eXIf chunk holding the photo's Exif edited for the saved
// picture, when the photo is no PNG (a PNG's own chunk is carried over as
// it is) and has Exif.
QByteArray WithPhotoExif(const QByteArray& png, const TCaptionDocument& document, const TRecordedPacket& packet);

} // namespace qm
