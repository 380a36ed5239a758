/*
 * Looks names up in a parsed packet and writes new ones. The finders leave the tree as it is and
 * go through it in document order. The writers reuse a prefix in scope where they can and
 * otherwise let PrefixFor add a declaration to the node it is given, before the name itself is
 * written. Nodes are dereferenced without a test, so the result of FindRdf has to be checked
 * before it is passed on.
 */
#include "description/RdfTree.h"

#include "description/Namespaces.h"
#include "platform/XmlConstants.h"

#include <string>
#include <utility>

namespace qm {
namespace {

constexpr TRdfName kRdfElement{ns::kRdf, "RDF", "rdf"};
constexpr TRdfName kDescriptionElement{ns::kRdf, "Description", "rdf"};

bool IsDeclaration(const xml::Attribute& attribute) noexcept
{
    return attribute.NamespaceURI == xml::kXmlnsNamespace;
}

// A prefix bound to the namespace on node or an ancestor and not bound again
// to another one below; empty when there is none. The default namespace
// does not count: an unprefixed name would be taken as the parent's.
std::string BoundPrefix(const xml::NodePtr& node, std::string_view namespaceURI)
{
    // The walk goes upwards, but each hit is looked up again from the starting node. With xmlns:a
    // bound to one namespace at the top and to another below, the upper binding is found yet
    // rejected, since a name written at node would get the lower one.
    for (xml::NodePtr at = node; at; at = at->ParentNode())
        for (const xml::Attribute& attribute : at->Attributes())
            if (IsDeclaration(attribute) && attribute.Prefix == "xmlns" && attribute.Value == namespaceURI &&
                node->LookupNamespaceURI(attribute.LocalName) == namespaceURI)
                return attribute.LocalName;
    return {};
}

} // namespace

bool IsElementNamed(const xml::Node& node, const TRdfName& name) noexcept
{
    return node.Type() == xml::NodeType::Element && node.NamespaceURI() == name.Namespace &&
           node.LocalName() == name.LocalName;
}

xml::NodePtr FirstChildNamed(const xml::NodePtr& parent, const TRdfName& name)
{
    for (const xml::NodePtr& child : parent->ChildNodes())
        if (IsElementNamed(*child, name))
            return child;
    return nullptr;
}

std::vector<xml::NodePtr> ChildrenNamed(const xml::NodePtr& parent, const TRdfName& name)
{
    std::vector<xml::NodePtr> children;
    for (const xml::NodePtr& child : parent->ChildNodes())
        if (IsElementNamed(*child, name))
            children.push_back(child);
    return children;
}

xml::NodePtr FindRdf(const xml::NodePtr& documentNode)
{
    // An explicit stack keeps deep trees off the call stack; the order is
    // that of a recursive pre-order walk.
    std::vector<std::pair<const xml::Node*, std::size_t>> pending{{documentNode.get(), 0}};
    while (!pending.empty()) {
        auto& [node, next] = pending.back();
        const auto& children = node->ChildNodes();
        if (next == children.size()) {
            pending.pop_back();
            continue;
        }
        // `next` refers into `pending`, so it is advanced before emplace_back below, which may
        // move the vector's storage and leave the reference dangling.
        const xml::NodePtr& child = children[next++];
        if (IsElementNamed(*child, kRdfElement))
            return child;
        if (child->HasChildNodes())
            pending.emplace_back(child.get(), 0);
    }
    return nullptr;
}

std::vector<xml::NodePtr> Descriptions(const xml::NodePtr& rdf)
{
    return ChildrenNamed(rdf, kDescriptionElement);
}

TFoundProperty FindProperty(const xml::NodePtr& rdf, const TRdfName& name)
{
    // Within one description an element wins over an attribute, and an earlier description wins
    // over a later one whatever the form. The attribute comes back as a bare pointer: read it
    // before changing that description's attributes.
    for (const xml::NodePtr& description : Descriptions(rdf)) {
        if (const xml::NodePtr element = FirstChildNamed(description, name))
            return {description, element, nullptr};
        if (const xml::Attribute* attribute = description->FindAttributeNS(name.Namespace, name.LocalName))
            return {description, nullptr, attribute};
    }
    return {};
}

xml::NodePtr DescriptionWithNamespace(const xml::NodePtr& rdf, std::string_view namespaceURI)
{
    for (const xml::NodePtr& description : Descriptions(rdf)) {
        for (const xml::NodePtr& child : description->ChildNodes())
            if (child->Type() == xml::NodeType::Element && child->NamespaceURI() == namespaceURI)
                return description;
        for (const xml::Attribute& attribute : description->Attributes())
            if (!IsDeclaration(attribute) && attribute.NamespaceURI == namespaceURI)
                return description;
    }
    return nullptr;
}

std::string PrefixFor(const xml::NodePtr& node, const TRdfName& name)
{
    std::string prefix = BoundPrefix(node, name.Namespace);
    if (!prefix.empty())
        return prefix;
    prefix = std::string(name.Prefix);
    // A prefix bound to another namespace is not declared anew, which could change the meaning of
    // names already written under node: with dc taken, dc1 is tried, then dc2.
    for (int number = 1; !node->LookupNamespaceURI(prefix).empty(); ++number)
        prefix = std::string(name.Prefix) + std::to_string(number);
    node->SetAttribute("xmlns:" + prefix, name.Namespace);
    return prefix;
}

xml::NodePtr AddElementNamed(const xml::NodePtr& parent, const TRdfName& name)
{
    return parent->AddChild(PrefixFor(parent, name) + ":" + std::string(name.LocalName));
}

void SetAttributeNamed(const xml::NodePtr& element, const TRdfName& name, std::string_view value)
{
    // Keeps the prefix the attribute already has. A second prefix for the same namespace and name
    // would give the element the same attribute twice, which namespaces in XML forbid.
    if (const xml::Attribute* existing = element->FindAttributeNS(name.Namespace, name.LocalName)) {
        element->SetAttribute(existing->QualifiedName, value);
        return;
    }
    element->SetAttribute(PrefixFor(element, name) + ":" + std::string(name.LocalName), value);
}

} // namespace qm
