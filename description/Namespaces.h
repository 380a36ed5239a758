#pragma once
// Namespace names of the XMP vocabularies that the description record and its
// packet template use. These are the names the XMP specification (ISO 16684-1)
// and the W3C assign; the prefixes are the conventional ones.

#include "metadata/XMPNamespaces.h"

#include <string_view>

namespace qm::ns {

inline constexpr std::string_view kXmpMeta = XMPMetaNamespaceURI;
inline constexpr std::string_view kRdf = RDFNamespaceURI;
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpMediaManagement = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kResourceEvent = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
inline constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";

} // namespace qm::ns
