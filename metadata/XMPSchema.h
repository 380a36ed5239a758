#pragma once
// One namespace's top-level properties in an XMP packet. The packet owns its
// schemas; a schema owns its properties and reports every change to them to
// its packet.

#include "metadata/XMPNamespaceInfo.h"
#include "metadata/XMPProperty.h"
#include "metadata/XMPPropertyCollection.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TXMPPacket;
struct TXMPSourceNode;

class TXMPSchema final : public IXMPPropertyCollection {
public:
    // owner may be null for a schema that belongs to no packet.
    TXMPSchema(TXMPPacket* owner, std::string_view namespaceURI);
    ~TXMPSchema() override;
    TXMPSchema(const TXMPSchema&) = delete;
    TXMPSchema& operator=(const TXMPSchema&) = delete;

    TXMPPacket* Owner() const { return FOwner; }

    const TXMPNamespaceInfo& NamespaceInfo() const override { return FNamespaceInfo; }
    TXMPNamespaceInfo& NamespaceInfo() { return FNamespaceInfo; }

    int PropertyCount() const override { return static_cast<int>(FProperties.size()); }
    // EXMPListIndexError outside the list.
    TXMPProperty& Properties(int index) const override;
    // The first property with exactly this name, else a new one.
    TXMPProperty& PropertyByName(std::string_view name) { return FindOrAddProperty(name); }

    // The first property with exactly this name, searching from the front.
    TXMPProperty* FindProperty(std::string_view name) const;
    // Appends a simple property, named when a name is given;
    // EInvalidXMPOperation while the schema has no prefix.
    TXMPProperty& AddProperty(std::string_view name = {});
    TXMPProperty& FindOrAddProperty(std::string_view name);
    // Both answer whether anything was removed.
    bool RemoveProperty(std::string_view name);
    bool RemoveProperties(const std::vector<std::string>& names);

    // Appends a property read from an element or attribute of a packet; the
    // first one read sets the schema's prefix (defined with the reader).
    TXMPProperty& LoadProperty(const TXMPSourceNode& node);

private:
    friend class TXMPProperty;

    void NamespaceInfoChanged();
    void Changed();

    bool FLoadingProperty = false;
    TXMPNamespaceInfo FNamespaceInfo;
    TXMPPacket* FOwner;
    std::vector<std::unique_ptr<TXMPProperty>> FProperties;
};

} // namespace qm
