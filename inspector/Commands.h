#pragma once
// The inspector's commands. Each writes its result to out and raises the
// metadata engine's errors unchanged; main turns them into exit codes.

#include <ostream>
#include <string>

namespace qm::inspector {

// One line per segment before the compressed data:
// "<marker in hex> <offset> <total size>[ exif| xmp]".
void ListSegments(const std::string& fileName, std::ostream& out);
// The raw packet text a new container holds after loading the file; a
// PNG's is its XMP chunk's.
void PrintXMP(const std::string& fileName, std::ostream& out);
// A new container whose packet text is the bytes of packetFileName saves
// itself into fileName.
void WriteXMP(const std::string& fileName, const std::string& packetFileName);
// The description record as JSON, or {} when there is none.
void PrintRecord(const std::string& fileName, std::ostream& out);

// The photo as it was before its caption, from a captioned JPEG: its blocks
// cut out unchanged, its metadata without the record and the caption's
// copies in Exif and IPTC, written to outFileName in one replacement. A
// photo whose blocks cannot be cut out as they are (it does not begin on a
// block row) is decoded and encoded again at the file's quality, and a line
// to notes says so. From a captioned PNG: the photo's rows encoded at the
// file's bit depth and colour type, between the file's other chunks, its
// XMP chunk without the record. From a captioned HEIF (HEIC, AVIF) or
// WebP: the photo's rows encoded again in the file's format and coding as
// a save encodes them (a lossless WebP losslessly), with its colour
// profile, its Exif sized for the photo with its own description, and its
// packet without the record. Refuses, writing nothing, a file without a
// record and one whose record does not fit its picture.
void RestoreOriginal(const std::string& captionedFileName, const std::string& outFileName, std::ostream& notes);

} // namespace qm::inspector
