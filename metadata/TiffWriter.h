#pragma once
// Writing the tag model as a complete TIFF structure, and refusing what
// cannot be written without an offset that points nowhere.

#include "metadata/MetadataErrors.h"
#include "metadata/TiffTags.h"
#include "platform/Streams.h"

#include <cstdint>
#include <vector>

namespace qm {

// The sections hold a tag whose value locates bytes that the model does not
// carry (picture strips or tiles, free space, further directories).
class EUnwritableTiffData : public EOstrelExifException {
public:
    EUnwritableTiffData()
        : EOstrelExifException("TIFF data refers to bytes outside its directories and cannot be written")
    {
    }
};

// Writes content at the stream's position as a TIFF structure in its byte
// order, offsets counted from that position:
//
//   header    "II" 2A 00 or "MM" 00 2A, offset of the first directory (8)
//   IFD0      the esGeneral tags, plus pointers to the Exif and GPS
//             directories when those hold tags; next-directory offset to
//             IFD1 when there is a thumbnail section or a thumbnail
//   values    of IFD0 that do not fit in four bytes, each on an even offset
//   Exif IFD  esDetails, plus the pointer to the interoperability directory
//   Interop   esInterop
//   GPS IFD   esGPS
//   IFD1      esThumbnail, plus the thumbnail's offset and size
//   thumbnail the JPEG bytes
//
// Each directory is followed by its own values; entries are in ascending tag
// order. An empty model writes the header and an empty first directory.
// With keepMakerNoteOffset, a maker note with a MakerNoteOffset behind the
// first directory's entries lies there, the rest laid out around it and
// zeros in the gaps. Raises EUnwritableTiffData before writing anything when
// a section holds a tag that locates foreign bytes.
void WriteTiffStructure(TStream& stream, const TTiffContent& content, bool keepMakerNoteOffset = false);

// The same tags for a first directory that the caller writes itself, as
// into a TIFF file beside its picture tags: the esGeneral tags and the
// pointers to the Exif and GPS directories as 12-byte entries in ascending
// tag order, and the bytes they locate, laid out to be put at offset `at`
// (even): the entries' values that do not fit in four bytes, then the Exif,
// interoperability and GPS directories with theirs. No thumbnail: the first
// directory's next offset stays the caller's. A maker note with a
// MakerNoteOffset is not laid out: its entry points at that offset, where
// the caller puts its bytes. EUnwritableTiffData as above.
struct TTiffBeside {
    std::vector<std::vector<std::uint8_t>> FirstEntries;
    std::vector<std::uint8_t> Bytes;
};
TTiffBeside LayOutBesideFirstDirectory(const TTiffContent& content, std::uint64_t at);

} // namespace qm
