#pragma once
// The metadata of a PNG file that the save writes (ISO/IEC 15948 and the
// PNG third edition's chunks): the XMP packet in the iTXt chunk with the
// keyword "XML:com.adobe.xmp" (Adobe's XMP storage guide), beside what the
// opened PNG carried.

#include "metadata/PngChunks.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace qm {

// The encoded picture newPng with the metadata chunks of sourcePng (the
// opened file; empty or no PNG gives none) and, when packetText is not
// empty, the packet in an uncompressed XMP chunk, which replaces every XMP
// chunk of either file. Kept from the source: the colour chunks (iCCP,
// sRGB, gAMA, cHRM, cICP) unless the new PNG has its own, pHYs, eXIf, tIME,
// the text chunks, and unknown chunks marked safe to copy; dropped: chunks
// tied to the old pixels (tRNS, bKGD, sBIT, hIST, sPLT) and unknown ones
// not safe to copy. The new PNG's text chunks whose keyword a source text
// chunk has give way to the source's. The source's chunks go right behind
// IHDR, where every one of them may stand. EInvalidPngData when either PNG
// has a chunk that claims more bytes than follow or does not match its
// checksum, or the new one is no PNG ending with IEND.
QByteArray SplicePngMetadata(const QByteArray& newPng, const QByteArray& sourcePng, const std::string& packetText);

// The packet of the first XMP chunk (compressed or not); nothing for a PNG
// without one. EInvalidPngData for a PNG whose chunks cannot be followed,
// and for an XMP chunk that cannot be read or inflates beyond the largest
// packet the XML reader takes.
std::optional<std::string> ReadPngXmpPacket(const QByteArray& png);

} // namespace qm
