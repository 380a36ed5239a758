#pragma once
// Keeping a JPEG file's extended XMP reachable when its standard packet is
// replaced. A packet too large for one segment continues in extended XMP
// segments, which readers only follow when the standard packet names their
// GUID in xmpNote:HasExtendedXMP (Adobe's guide to storing XMP in files). A new packet
// that does not name them would orphan them.

#include "metadata/XMPPacket.h"
#include "platform/Streams.h"

#include <memory>
#include <string>

namespace qm {

// The GUID that the JPEG stream's standard packet names in
// xmpNote:HasExtendedXMP, when extended XMP segments with that GUID follow;
// else empty (no such segments, or a packet that names none or cannot be
// read). The stream is back at its position afterwards.
std::string FindExtendedXMPLink(TStream& jpeg);

// A copy of packet that names the extended XMP of the JPEG stream, when the
// stream has some that its packet names and packet is not empty and names
// none itself; else null, and packet is to be written as it is. The packet
// itself is not changed.
std::unique_ptr<TXMPPacket> LinkToExtendedXMP(TStream& jpeg, TXMPPacket& packet);

} // namespace qm
