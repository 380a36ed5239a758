#pragma once
// The XML layer's fixed names and limits, in one place.

#include <cstddef>
#include <string_view>

namespace qm::xml {

// The reserved prefixes and the namespaces they are bound to (Namespaces in
// XML 1.0, section 3).
inline constexpr std::string_view kXmlPrefix = "xml";
inline constexpr std::string_view kXmlnsPrefix = "xmlns";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Elements nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 1000;
// A tree takes up to about sixty times the bytes of its text (a node for
// every few bytes of dense markup), so this keeps one parse within a few
// hundred megabytes. A JPEG's XMP segment holds at most 64 KiB; packets of
// Photoshop and TIFF files rarely reach a megabyte.
inline constexpr std::size_t kMaxTextSize = std::size_t{4} << 20;

// Expat takes lengths as int; larger texts go in pieces of this size.
inline constexpr std::size_t kParseChunkSize = std::size_t{1} << 24;

// Indentation stops growing at this depth, so that the output of a very deep
// tree stays proportional to the tree's size.
inline constexpr std::size_t kMaxIndent = 32;

} // namespace qm::xml
