#pragma once
// One XMP property: a top-level property of a schema, a member of a structure
// or an item of an array. A property owns its members or items; it reports
// every change to the packet of its schema.

#include "metadata/XMPNamespaceInfo.h"
#include "metadata/XMPPropertyCollection.h"
#include "metadata/XMPValueText.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

namespace xml {
class Node;
}

class TXMPSchema;
struct TXMPSourceNode;

enum class TXMPPropertyKind {
    xpSimple,    // a text value
    xpStructure, // named members
    xpAltArray,  // items named by their language (xml:lang)
    xpBagArray,  // unordered, unnamed items
    xpSeqArray,  // ordered, unnamed items
};

constexpr bool SupportsSubProperties(TXMPPropertyKind kind)
{
    return kind != TXMPPropertyKind::xpSimple;
}

constexpr bool HasNamedSubProperties(TXMPPropertyKind kind)
{
    return kind == TXMPPropertyKind::xpStructure || kind == TXMPPropertyKind::xpAltArray;
}

class TXMPProperty final : public IXMPPropertyCollection {
public:
    // An empty simple property in the namespace of its parent property, or
    // of the schema when it has none.
    TXMPProperty(TXMPSchema& schema, TXMPProperty* parentProperty);
    // A property read from an element or attribute of a packet, with its
    // members (defined with the packet reader).
    TXMPProperty(TXMPSchema& schema, TXMPProperty* parentProperty, const TXMPSourceNode& source);
    ~TXMPProperty() override;
    TXMPProperty(const TXMPProperty&) = delete;
    TXMPProperty& operator=(const TXMPProperty&) = delete;

    TXMPPropertyKind Kind() const { return FKind; }
    // To xpSimple drops every member; to an unnamed kind empties the members'
    // names; to a named kind names each unnamed member "SubProp<index>".
    void SetKind(TXMPPropertyKind kind);

    // The local name; an xpAltArray item's language; empty for the items of
    // bags and sequences.
    const std::string& Name() const { return FName; }
    void SetName(std::string_view name);

    const TXMPNamespaceInfo& NamespaceInfo() const override { return FNamespaceInfo; }
    // Changing the prefix here gives the property a namespace of its own.
    TXMPNamespaceInfo& NamespaceInfo() { return FNamespaceInfo; }

    // The property shares its parent's (or schema's) namespace and is
    // written without a declaration of its own. Setting it adopts that
    // namespace again.
    bool ParentNamespace() const { return FParentNamespace; }
    void SetParentNamespace(bool value);

    TXMPProperty* ParentProperty() const { return FParentProperty; }
    TXMPSchema& Schema() const { return *FSchema; }

    int SubPropertyCount() const { return static_cast<int>(FSubProperties.size()); }
    // Shrinks from the end or appends simple members; EInvalidXMPOperation
    // on an xpSimple property unless the count stays as it is.
    void SetSubPropertyCount(int count);
    // EXMPListIndexError outside the list.
    TXMPProperty& SubProperties(int index) const;
    // The last member with exactly this name, else a new one.
    TXMPProperty& SubPropertyByName(std::string_view name);
    // Searches from the last member to the first.
    TXMPProperty* FindSubProperty(std::string_view name) const;
    // Appends a simple member; EInvalidXMPOperation on an xpSimple property,
    // and for an empty name where members are named.
    TXMPProperty& AddSubProperty(std::string_view name);
    bool RemoveSubProperty(std::string_view name);

    // The stored text of an xpSimple property.
    const std::string& Value() const { return FValue; }

    // The value as text: a simple value; an alternative's "x-default" item
    // (added when missing); a bag's or sequence's items joined by ",". The
    // default stands in for an empty value, an empty array and a structure.
    std::string ReadValue(std::string_view defaultValue);
    std::string ReadValue(const char* defaultValue) { return ReadValue(std::string_view(defaultValue)); }
    bool ReadValue(bool defaultValue);
    int ReadValue(int defaultValue);
    TXMPDateTime ReadValue(TXMPDateTime defaultValue);

    // Stores a simple value; writes an alternative's "x-default" item; splits
    // the text at "," and ";" into the items of a bag or sequence.
    // EInvalidXMPOperation on a structure.
    void WriteValue(std::string_view value);
    void WriteValue(const char* value) { WriteValue(std::string_view(value)); }
    void WriteValue(bool value);
    void WriteValue(int value);
    void WriteValue(TXMPDateTime value);

    // Adds, updates or removes the member as the packet's update policy says.
    void UpdateSubProperty(std::string_view name, TXMPPropertyKind kind, std::string_view value);

    int PropertyCount() const override { return SubPropertyCount(); }
    TXMPProperty& Properties(int index) const override { return SubProperties(index); }

private:
    friend class TXMPSchema;

    void WireNamespaceInfo();
    void NamespaceInfoChanged();
    void Changed();
    TXMPProperty& AppendMember(std::string_view name);
    void ReadMembers(const xml::Node& container, bool parseTypeResource);
    // Copies a namespace silently to every property of the list that shares
    // its parent's namespace, and on down the tree.
    static void ShareNamespace(const TXMPNamespaceInfo& source,
                               const std::vector<std::unique_ptr<TXMPProperty>>& properties);

    TXMPSchema* FSchema;
    TXMPProperty* FParentProperty;
    TXMPPropertyKind FKind = TXMPPropertyKind::xpSimple;
    std::string FName;
    TXMPNamespaceInfo FNamespaceInfo;
    bool FParentNamespace = true;
    std::vector<std::unique_ptr<TXMPProperty>> FSubProperties;
    std::string FValue;
};

} // namespace qm
