// Reading properties from the nodes of a parsed packet (RDF/XML as ISO 16684-1
// writes it).

#include "metadata/XMPNamespaces.h"
#include "metadata/XMPProperty.h"
#include "metadata/XMPReader.h"
#include "metadata/XMPSchema.h"
#include "metadata/XMPSourceNode.h"

namespace qm {

namespace {

bool IsText(const xml::Node& node)
{
    return node.Type() == xml::NodeType::Text || node.Type() == xml::NodeType::CData;
}

bool HasNonDeclarationAttribute(const xml::Node& element)
{
    for (const auto& attribute : element.Attributes())
        if (!IsNamespaceDeclaration(attribute))
            return true;
    return false;
}

TXMPPropertyKind KindOfContainer(std::string_view qualifiedName)
{
    if (qualifiedName == "rdf:Alt")
        return TXMPPropertyKind::xpAltArray;
    if (qualifiedName == "rdf:Bag")
        return TXMPPropertyKind::xpBagArray;
    if (qualifiedName == "rdf:Seq")
        return TXMPPropertyKind::xpSeqArray;
    if (qualifiedName == "rdf:Description")
        return TXMPPropertyKind::xpStructure;
    return TXMPPropertyKind::xpSimple;
}

} // namespace

TXMPProperty& TXMPSchema::LoadProperty(const TXMPSourceNode& node)
{
    // A schema takes the prefix of its first property in the text; that is
    // not a change of the model being read.
    struct TLoadingFlag {
        bool& Flag;
        explicit TLoadingFlag(bool& flag) : Flag(flag) { Flag = true; }
        ~TLoadingFlag() { Flag = false; }
    } loading(FLoadingProperty);

    if (FProperties.empty())
        FNamespaceInfo.SetPrefix(node.Prefix());
    return *FProperties.emplace_back(std::make_unique<TXMPProperty>(*this, nullptr, node));
}

// A property element holds its value in one of these forms:
//   text                                  -> simple
//   rdf:Alt / rdf:Bag / rdf:Seq of rdf:li -> array
//   rdf:Description with members          -> structure
//   rdf:parseType="Resource", members     -> structure
//   no content, members as attributes     -> structure
// An attribute is always a simple property with its value.
TXMPProperty::TXMPProperty(TXMPSchema& schema, TXMPProperty* parentProperty, const TXMPSourceNode& source)
    : TXMPProperty(schema, parentProperty)
{
    const xml::Node* element = source.Element;
    const xml::Node* valueElement = nullptr;
    bool parseTypeResource = false;

    if (!element) {
        FValue = source.Attribute->Value;
    } else if (element->GetAttributeNS(ns::kRdf, "parseType") == "Resource") {
        FKind = TXMPPropertyKind::xpStructure;
        valueElement = element;
        parseTypeResource = true;
    } else {
        const xml::Node* lastText = nullptr;
        for (const auto& child : element->ChildNodes()) {
            if (IsText(*child)) {
                lastText = child.get();
            } else if (child->Type() == xml::NodeType::Element) {
                valueElement = child.get();
                FKind = KindOfContainer(child->NodeName());
                break;
            }
        }
        if (FKind == TXMPPropertyKind::xpSimple) {
            // An element child of another name leaves the value empty.
            if (valueElement) {
                valueElement = nullptr;
            } else if (lastText) {
                FValue = lastText->NodeValue();
            } else if (HasNonDeclarationAttribute(*element)) {
                FKind = TXMPPropertyKind::xpStructure;
                valueElement = element;
            }
        }
    }

    const auto parentKind = parentProperty ? parentProperty->FKind : TXMPPropertyKind::xpSimple;
    switch (parentKind) {
    case TXMPPropertyKind::xpSimple:
    case TXMPPropertyKind::xpStructure:
        FName = source.LocalName();
        if (source.Prefix() != FNamespaceInfo.Prefix() || source.NamespaceURI() != FNamespaceInfo.URI()) {
            FNamespaceInfo.Reset(source.Prefix(), source.NamespaceURI());
            FParentNamespace = false;
        }
        break;
    case TXMPPropertyKind::xpAltArray:
        if (element)
            FName = element->GetAttribute("xml:lang");
        break;
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray:
        break;
    }

    if (valueElement)
        ReadMembers(*valueElement, parseTypeResource);
}

void TXMPProperty::ReadMembers(const xml::Node& container, bool parseTypeResource)
{
    if (FKind == TXMPPropertyKind::xpStructure && !parseTypeResource)
        for (const auto& attribute : container.Attributes())
            if (!IsNamespaceDeclaration(attribute))
                FSubProperties.push_back(std::make_unique<TXMPProperty>(*FSchema, this, TXMPSourceNode(attribute)));

    for (const auto& child : container.ChildNodes()) {
        if (child->Type() != xml::NodeType::Element)
            continue;
        const bool isMember = FKind == TXMPPropertyKind::xpStructure ||
                              (child->NodeName() == "rdf:li" &&
                               (FKind != TXMPPropertyKind::xpAltArray || child->HasAttribute("xml:lang")));
        if (isMember)
            FSubProperties.push_back(std::make_unique<TXMPProperty>(*FSchema, this, TXMPSourceNode(*child)));
    }
}

} // namespace qm
