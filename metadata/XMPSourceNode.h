#pragma once
// A node of a parsed packet that a property is read from: an element, or an
// attribute of one (an attribute of rdf:Description, or of a structure
// written in attribute form).

#include "platform/XmlNode.h"

#include <string_view>

namespace qm {

struct TXMPSourceNode {
    explicit TXMPSourceNode(const xml::Node& element) : Element(&element) {}
    explicit TXMPSourceNode(const xml::Attribute& attribute) : Attribute(&attribute) {}

    std::string_view Prefix() const { return Element ? Element->Prefix() : std::string_view(Attribute->Prefix); }
    std::string_view LocalName() const
    {
        return Element ? Element->LocalName() : std::string_view(Attribute->LocalName);
    }
    std::string_view NamespaceURI() const
    {
        return Element ? std::string_view(Element->NamespaceURI()) : std::string_view(Attribute->NamespaceURI);
    }

    // Exactly one of the two is set.
    const xml::Node* Element = nullptr;
    const xml::Attribute* Attribute = nullptr;
};

} // namespace qm
