#pragma once
// Byte-level constants of the picture formats the metadata engine reads and
// writes: JPEG markers (ISO/IEC 10918-1, table B.1), the Exif and XMP
// signatures of APP1 segments, the Photoshop headers of APP13 segments and of
// Photoshop files, and the image resource type IDs.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

// --- JPEG markers: the byte that follows 0xFF ------------------------------
inline constexpr std::uint8_t jmMarkerPrefix = 0xFF;
inline constexpr std::uint8_t jmTEM = 0x01;
inline constexpr std::uint8_t jmSOF0 = 0xC0;
inline constexpr std::uint8_t jmSOF1 = 0xC1;
inline constexpr std::uint8_t jmSOF2 = 0xC2;
inline constexpr std::uint8_t jmSOF3 = 0xC3;
inline constexpr std::uint8_t jmSOF5 = 0xC5;
inline constexpr std::uint8_t jmSOF6 = 0xC6;
inline constexpr std::uint8_t jmSOF7 = 0xC7;
inline constexpr std::uint8_t jmRST0 = 0xD0;
inline constexpr std::uint8_t jmRST7 = 0xD7;
inline constexpr std::uint8_t jmSOI = 0xD8;
inline constexpr std::uint8_t jmEOI = 0xD9;
inline constexpr std::uint8_t jmSOS = 0xDA;
inline constexpr std::uint8_t jmAPP0 = 0xE0;
inline constexpr std::uint8_t jmAPP1 = 0xE1;
inline constexpr std::uint8_t jmAPP13 = 0xED;

// Markers that stand alone, without a length field: 0x00 (a stuffed 0xFF in
// entropy-coded data), TEM, RST0-RST7, SOI and EOI.
constexpr bool IsParameterlessMarker(std::uint8_t marker)
{
    return marker == 0x00 || marker == jmTEM || (marker >= jmRST0 && marker <= jmEOI);
}

// The two bytes every JPEG stream begins with.
inline constexpr std::uint8_t JPEGStart[2] = {jmMarkerPrefix, jmSOI};

// The length field counts itself (2 bytes) and the data, in 16 bits.
inline constexpr std::size_t JPEGLengthFieldSize = 2;
inline constexpr std::size_t MaxJPEGSegmentDataSize = 0xFFFF - JPEGLengthFieldSize; // 65533

// --- APP1 signatures ---------------------------------------------------------
// "Exif" and two zero bytes, ahead of the TIFF structure.
inline constexpr std::string_view ExifHeader{"Exif\0\0", 6};
// TIFF byte-order marks and the number 42 in either order.
inline constexpr std::string_view TiffLittleEndianMark{"II", 2};
inline constexpr std::string_view TiffBigEndianMark{"MM", 2};
inline constexpr std::uint16_t TiffMagicNumber = 42;
// TIFF 6.0: the header (mark, 42, first directory offset) and a directory
// entry (tag, type, count, value or offset).
inline constexpr std::size_t TiffHeaderSize = 8;
inline constexpr std::size_t TiffDirectoryEntrySize = 12;
// The XMP namespace URI and a zero byte (Adobe's XMP storage guide, JPEG).
inline constexpr std::string_view XMPSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
// What an XMP packet's text opens with (ISO 16684-1, 7.3): the
// header processing instruction, or, without the wrapper, the x:xmpmeta or
// rdf:RDF element; a byte-order mark, blanks and an XML declaration may
// stand in front.
inline constexpr std::string_view XMPPacketStart{"<?xpacket ", 10};
inline constexpr std::string_view XMPMetaStart{"<x:xmpmeta", 10};
inline constexpr std::string_view RDFStart{"<rdf:RDF", 8};
inline constexpr std::string_view UTF8ByteOrderMark{"\xEF\xBB\xBF", 3};
inline constexpr std::string_view XMLDeclarationStart{"<?xml", 5};
// A block shorter than this holds no packet.
inline constexpr std::size_t MinXMPBlockSize = 20;
// The signature of the segments that continue a packet too large for one
// (Adobe's XMP storage guide, extended XMP in JPEG): the namespace URI and a
// zero byte, then the 32-digit GUID that the standard packet names in
// xmpNote:HasExtendedXMP.
inline constexpr std::string_view ExtendedXMPSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
inline constexpr std::size_t ExtendedXMPGUIDSize = 32;

// --- Photoshop ---------------------------------------------------------------
// Headers of an APP13 segment that holds image resource blocks.
inline constexpr std::string_view PhotoshopHeader3{"Photoshop 3.0\0", 14};
inline constexpr std::string_view PhotoshopHeader25{"Adobe_Photoshop2.5:", 19};
// An APP13 segment shorter than this has no resource blocks.
inline constexpr std::size_t MinPhotoshopSegmentSize = 20;

// The signature of resource blocks this program creates.
inline constexpr std::string_view AdobeResourceSignature{"8BIM", 4};
inline constexpr std::size_t AdobeSignatureSize = 4;
// Image resource type IDs that carry metadata.
inline constexpr std::uint16_t AdobeIPTCTypeID = 0x0404;
inline constexpr std::uint16_t AdobeExifTypeID = 0x0422;
inline constexpr std::uint16_t AdobeXMPTypeID = 0x0424;

// "8BPS", version 1, six reserved zero bytes: the start of a Photoshop file.
inline constexpr std::string_view PSDSignature{"8BPS\0\1\0\0\0\0\0\0", 12};

// --- IPTC (IIM 4.2) ----------------------------------------------------------
inline constexpr std::uint8_t IPTCTagMarker = 0x1C;
inline constexpr std::uint8_t IPTCMinRecord = 1;
inline constexpr std::uint8_t IPTCMaxRecord = 9;

} // namespace qm
