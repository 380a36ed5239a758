#pragma once
// The parts of the packet reader that stand on their own; the reader itself
// is TXMPPacket::TryLoadFromStream.

#include "platform/XmlDocument.h"

#include <string>

namespace qm {

// The rdf:RDF element: a top-level element whose local name is "RDF", or the
// child named exactly "rdf:RDF" of the first top-level element whose local
// name is "xmpmeta" or "xapmeta". Null when there is none.
const xml::Node* FindRDFNode(const xml::Document& document);

// An attribute that declares a namespace prefix (xmlns, xmlns:p).
bool IsNamespaceDeclaration(const xml::Attribute& attribute);

// Removes the first element written with the "xml" prefix: from the first
// "<xml:" through the end of the first "</xml:" closing tag after it.
// Without such a closing tag the text is left as it is.
void CutXMLPrefixedElement(std::string& text);

} // namespace qm
