#pragma once
// The namespaces an XMP packet's model knows by name, with the prefixes their
// schemas prefer.

#include "platform/XmpNamespaces.h"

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

} // namespace qm
