#pragma once
// The packet texts a first save starts from.
//
// Both are UTF-8 and use a line feed as the line break: the window keeps the
// template as memo lines and joins them with "\n", so the text ends with one
// line break after the closing xpacket instruction. Elements are indented with
// one tab per level below x:xmpmeta; every start tag, attributes included,
// stays on one line.

#include <string_view>

namespace qm {

// The built-in packet: the xpacket wrapper, x:xmpmeta, rdf:RDF and one
// rdf:Description with a history entry, an empty default-language caption and a
// bag holding "pos=", "height=", "textalign=" and "fontsize=".
std::string_view BuiltInPacketTemplate();

// The same packet with an empty bag: the design-time text of the window's XML
// document, which every save replaces before use.
std::string_view XMLDocumentTemplate();

} // namespace qm
