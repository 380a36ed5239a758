#pragma once
// An XMP packet's own picture input and output: the packet alone, without a
// metadata container, read from or written into a JPEG, Photoshop or TIFF
// file, keeping the file's other metadata.

#include "metadata/XMPPacket.h"

#include <string>

namespace qm {

// Reads the first XMP block of the picture at the stream's position (the
// first XMP APP1 segment of a JPEG, the first XMP image resource of a
// Photoshop file, tag 700 of a TIFF file's first directory) with
// LoadFromStream, which raises EInvalidXMPPacket for a block that is not a
// packet. A file without XMP clears the packet. Answers false, with the
// packet cleared, only when the picture is none of the three formats.
bool LoadFromGraphic(TXMPPacket& packet, TStream& stream);
bool LoadFromGraphic(TXMPPacket& packet, const std::string& fileName);
bool LoadFromGraphic(TXMPPacket& packet, IStreamPersist& graphic);

// Rewrites the picture with the packet in place of its XMP block; an Empty
// packet leaves it without XMP. EUnsupportedGraphicFormat for any other
// format, before anything is written. The file is replaced as a whole (see
// TExifData::SaveToGraphic).
void SaveToGraphic(TXMPPacket& packet, const std::string& fileName);
void SaveToGraphic(TXMPPacket& packet, IStreamPersist& graphic);

} // namespace qm
