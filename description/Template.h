#pragma once
// The packet text a first save starts from.
//
// It is UTF-8 and uses a line feed as the line break, with one after the
// closing xpacket instruction. Elements are indented with one tab per level
// below x:xmpmeta; every start tag, attributes included, stays on one line.

#include <string_view>

namespace qm {

// The built-in packet: the xpacket wrapper, x:xmpmeta, rdf:RDF and one
// rdf:Description with a history entry, an empty default-language caption and a
// bag holding "pos=", "height=", "textalign=" and "fontsize=".
std::string_view BuiltInPacketTemplate();

} // namespace qm
