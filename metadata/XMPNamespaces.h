#pragma once
// The namespaces an XMP packet's model knows by name, with the prefixes their
// schemas prefer, and the fixed namespace URIs the packet reader and writer
// compare against.

#include "platform/XmlDocument.h"

#include <string_view>

namespace qm {

// xsUnknown names a namespace by its URI alone; the others are the known
// namespaces, in this fixed order.
enum class TXMPNamespace {
    xsUnknown,
    xsRDF,
    xsCameraRaw,
    xsColorant,
    xsDimensions,
    xsDublinCore,
    xsFont,
    xsExif,
    xsExifAux,
    xsIPTC,
    xsJob,
    xsMicrosoftPhoto,
    xsPDF,
    xsPhotoshop,
    xsResourceEvent,
    xsResourceRef,
    xsThumbnail,
    xsTIFF,
    xsVersion,
    xsXMPBasic,
    xsXMPBasicJobTicket,
    xsXMPDynamicMedia,
    xsXMPMediaManagement,
    xsXMPMediaPro,
    xsXMPPagedText,
    xsXMPRights,
};

inline constexpr TXMPNamespace FirstKnownNamespace = TXMPNamespace::xsRDF;
inline constexpr TXMPNamespace LastKnownNamespace = TXMPNamespace::xsXMPRights;

// The URI and preferred prefix of a known namespace; empty for xsUnknown.
std::string_view KnownNamespaceURI(TXMPNamespace kind);
std::string_view KnownNamespacePrefix(TXMPNamespace kind);
// The known namespace whose URI is exactly uri (case-sensitive), else xsUnknown.
TXMPNamespace FindKnownNamespace(std::string_view uri);

// Namespaces of the packet text itself (W3C RDF/XML, XML Namespaces 1.0, and
// the XMP specification's packet wrapper).
inline constexpr std::string_view RDFNamespaceURI = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view XMLNamespaceURI = xml::kXmlNamespace;
inline constexpr std::string_view XMLNSNamespaceURI = xml::kXmlnsNamespace;
inline constexpr std::string_view XMPMetaNamespaceURI = "adobe:ns:meta/";
// Where a JPEG file's standard packet names its extended XMP.
inline constexpr std::string_view XMPNoteNamespaceURI = "http://ns.adobe.com/xmp/note/";

} // namespace qm
