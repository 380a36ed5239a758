#pragma once
// Putting an XMP packet into a TIFF file as tag 700 of its first directory,
// and a photo's Exif beside it, while keeping every byte the file had.

#include "metadata/MetadataErrors.h"
#include "metadata/TiffTags.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

// The rewritten file would need offsets beyond what 32 bits can hold.
class ETiffTooLarge : public EOstrelExifException {
public:
    ETiffTooLarge() : EOstrelExifException("TIFF file too large to add metadata to") {}
};

// Copies the TIFF structure at in's position to out (at its position) and
// then appends, each on an even offset:
//
//   packet   the XMP bytes (absent when packet is empty)
//   IFD0'    a copy of the first directory with tag 700 (type Byte, the
//            packet's length) put in or replaced, or taken out when packet
//            is empty; every other entry, and the next-directory offset,
//            unchanged
//
// and points the header at IFD0'. All other bytes keep their values and
// places; the old first directory stays behind, unreferenced, except when it
// (with its packet just before it, if so) ends the file, as a save leaves
// it: then the new packet and IFD0' take its place, so that saving again and
// again does not grow the file. A file whose first directory has no tag 700
// and that gets an empty packet is copied unchanged. Raises EInvalidTiffData
// before writing anything when the header or the first directory cannot be
// read, ETiffTooLarge when the result would not fit 32-bit offsets.
//
// With camera, a photo's Exif goes in too: its first-directory tags and its
// Exif and GPS directories (LayOutBesideFirstDirectory, in the file's byte
// order) are appended before the packet, and IFD0' holds its entries in
// place of the file's own entries of the same tags and of the file's own
// Exif and GPS pointers. A maker note whose values are in the file's byte
// order keeps its MakerNoteOffset, since cameras count offsets inside it
// from the Exif's header: put there, with zeros before it; when that place
// lies among the file's own bytes, those all move behind the maker note and
// the offsets of the first directory (its strips' too) move with them.
// EUnwritableTiffData, before writing anything, for camera tags that cannot
// be written, or for own bytes to be moved that the first directory alone
// does not locate (further directories, tiles, free space, sub-directories,
// a thumbnail, values of unknown types).
void RewriteTiffXMP(TStream& in, TStream& out, std::span<const std::uint8_t> packet,
                    const TTiffContent* camera = nullptr);

} // namespace qm
