#pragma once
// Writes an XMP packet's model as packet text: RDF/XML inside the xpacket
// wrapper, UTF-8, one rdf:Description per schema, properties always as
// elements, a fixed tab indentation.

#include "metadata/XMPPropertyCollection.h"

#include <string>
#include <string_view>

namespace qm {

class TXMPSchemaList;

// Appends the whole packet: header, one rdf:Description per schema in list
// order (each carrying the about value), footer. Without schemas this is the
// empty packet text.
void WriteXMPPacket(std::string& out, std::string_view aboutValue, const TXMPSchemaList& schemas);

// Appends the properties of a schema, or the members of a property, indented
// by level tabs.
void WriteProperties(std::string& out, const IXMPPropertyCollection& list, int level);

// The five XML entities for '"', '&', '\'', '<' and '>', and a character
// reference for a carriage return, which a parser would otherwise turn into a
// line feed.
std::string EscapeXML(std::string_view text);

} // namespace qm
