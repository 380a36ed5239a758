#pragma once
// The JPEG file a caption save writes: the opened photo's metadata segments,
// edited for the new picture, the new XMP packet, and the freshly encoded
// picture. Nothing the photo carried is lost but what describes its old
// pixels:
//   kept        APPn and COM segments in their order: the Exif segment
//               (edited, see CaptionSaveExif.h), ICC profile chunks,
//               Photoshop resources with IPTC (edited, see
//               CaptionSaveIptc.h), extended XMP, maker-specific segments
//   replaced    the standard XMP segment(s), by one holding packetText
//   dropped     MPF (APP2 "MPF\0": further pictures located by offsets into
//               the old stream), FlashPix (APP2 "FPXR\0": old previews),
//               JFIF extension thumbnails (APP0 "JFXX\0"), the JFIF
//               thumbnail inside APP0 "JFIF\0", Photoshop thumbnails, the
//               Exif thumbnail, the Adobe APP14 segment (it names the old
//               stream's colour transform), and an ICC profile whose colour
//               space the new stream's components cannot carry (CMYK)
// The new picture's own tables, frame and scans follow; of its APPn
// segments only an Adobe APP14 and, when the photo had none, a JFIF APP0
// are taken.

#include "metadata/CaptionSaveIcc.h"

#include <optional>
#include <string>

namespace qm {

struct TCaptionSaveResult {
    TBytes Jpeg;
    // The caption was too long for the Exif or Photoshop segment's 64 KB, or
    // the photo's Exif directory could not be read (the segment is then kept
    // unchanged), and is left out of ImageDescription or Caption-Abstract;
    // the XMP keeps it.
    bool CaptionLeftOutOfExif = false;
    bool CaptionLeftOutOfIptc = false;
};

// What a picture's Exif ImageDescription and IPTC Caption-Abstract hold, as
// UTF-8; nothing when it has none (a save then removes it).
struct TDescriptionCopies {
    std::optional<std::string> Exif;
    std::optional<std::string> Iptc;
};

// The copies a JPEG's bytes hold now: its first Exif segment's and its
// Photoshop segments' first IPTC caption; nothing for any other file or
// what cannot be read.
TDescriptionCopies DescriptionCopiesOf(const TBytes& source);

// Whether a photo's Exif TIFF structure fits a JPEG's Exif segment once a
// save has edited it (without the caption, which is left out where it
// does not fit): the one test of whether a JPEG save keeps the Exif of a
// photo that is no JPEG. One whose first directory cannot be read is kept
// as it is and fits when it is small enough as it is.
bool ExifFitsJpegSegment(const TBytes& tiff);

// source: the opened file's bytes (empty, or a PNG or BMP, give no
// segments); bareJpeg: the encoded picture, SOI to EOI; copies: what Exif
// ImageDescription and IPTC Caption-Abstract are set to (the caption, or
// the photo's own descriptions); packetText: the new XMP packet;
// iccProfile and exifTiff: a source's that is no JPEG (a PNG's iCCP; a
// PNG's eXIf, a HEIF's or WebP's Exif, a TIFF's camera data), the profile
// ignored when the source has ICC segments, the Exif written as the first
// segment and edited as a JPEG's own, unless ExifFitsJpegSegment says no.
// EInvalidJPEGHeader when bareJpeg is no JPEG with a frame header;
// EJPEGSegmentTooLarge when the packet does not fit one segment; what the
// segment walk raises for a malformed source. Nothing is written anywhere:
// the caller saves the bytes.
TCaptionSaveResult AssembleCaptionedJpeg(const TBytes& source, const TBytes& bareJpeg, const TDescriptionCopies& copies,
                                         const std::string& packetText, const TBytes& iccProfile = {},
                                         const TBytes& exifTiff = {});

// The same for undoing a caption: Exif and IPTC get the photo's own
// descriptions back (or none); packetText is the packet with the record
// already taken out.
TCaptionSaveResult AssembleRestoredJpeg(const TBytes& source, const TBytes& bareJpeg, const std::string& packetText,
                                        const TDescriptionCopies& own);

} // namespace qm
