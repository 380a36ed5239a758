#pragma once
// Names in an XMP packet as RDF gives them: an element or attribute is
// known by its namespace and local name, never by the prefix it is written
// with, and a property may stand in any rdf:Description of the packet, as an
// element or, when its value is simple text, as an attribute (ISO
// 16684-1, 7.4 to 7.9). Other programs write packets every way
// that allows: exiftool one rdf:Description per namespace, cameras an
// "xmp:" prefix for the wrapper, old tools an x:xapmeta wrapper or rdf:RDF
// at the top.

#include "platform/XmlNode.h"

#include <string_view>
#include <vector>

namespace qm {

// A name in a namespace, with the prefix used when one has to be written.
struct TRdfName {
    std::string_view Namespace;
    std::string_view LocalName;
    std::string_view Prefix;
};

bool IsElementNamed(const xml::Node& node, const TRdfName& name) noexcept;

// The first child element of parent with that name, or null.
xml::NodePtr FirstChildNamed(const xml::NodePtr& parent, const TRdfName& name);
std::vector<xml::NodePtr> ChildrenNamed(const xml::NodePtr& parent, const TRdfName& name);

// The packet's rdf:RDF element: the first in document order, whatever wraps
// it; null when there is none.
xml::NodePtr FindRdf(const xml::NodePtr& documentNode);

// The rdf:Description elements of an rdf:RDF, in document order.
std::vector<xml::NodePtr> Descriptions(const xml::NodePtr& rdf);

// A property of the packet: the description that holds it and its element,
// or its attribute when it is written as one.
struct TFoundProperty {
    xml::NodePtr Holder;
    xml::NodePtr Element;
    const xml::Attribute* Attribute = nullptr;
    explicit operator bool() const noexcept { return Holder != nullptr; }
};
// The first description, in document order, that holds the property.
TFoundProperty FindProperty(const xml::NodePtr& rdf, const TRdfName& name);

// The first description holding any property of the namespace, or null.
xml::NodePtr DescriptionWithNamespace(const xml::NodePtr& rdf, std::string_view namespaceURI);

// A prefix bound to the namespace where `node` stands; when none is, the
// name's own prefix (or that prefix with a number, when it is taken) is
// declared on `node`.
std::string PrefixFor(const xml::NodePtr& node, const TRdfName& name);

// Appends an element of that name to parent, declaring its prefix on parent
// when none is in scope.
xml::NodePtr AddElementNamed(const xml::NodePtr& parent, const TRdfName& name);

// Sets an attribute of that name on the element, declaring its prefix on the
// element when none is in scope.
void SetAttributeNamed(const xml::NodePtr& element, const TRdfName& name, std::string_view value);

} // namespace qm
