#pragma once
// XMP namespace names that more than one part of the program uses: the
// packet wrapper and RDF (ISO 16684-1, W3C RDF/XML), and the
// schemas the description record and its packet template write. Named here,
// at the bottom, so that each part can use them without including another.

#include <string_view>

namespace qm::ns {

inline constexpr std::string_view kXmpMeta = "adobe:ns:meta/";
inline constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpMediaManagement = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kResourceEvent = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
inline constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
// Where a JPEG file's standard packet names its extended XMP.
inline constexpr std::string_view kXmpNote = "http://ns.adobe.com/xmp/note/";

} // namespace qm::ns
