/*
 * Keeps the top-level properties of one namespace in order and looks them up by name. A change to
 * the namespace is copied to the properties that share it, and edits are reported to the owning
 * packet, if there is one.
 */
#include "metadata/XMPSchema.h"

#include "metadata/XMPErrors.h"
#include "metadata/XMPPacket.h"

#include <algorithm>

namespace qm {

TXMPSchema::TXMPSchema(TXMPPacket* owner, std::string_view namespaceURI)
    : FNamespaceInfo(namespaceURI), FOwner(owner)
{
    FNamespaceInfo.OnChange = [this] { NamespaceInfoChanged(); };
}

TXMPSchema::~TXMPSchema() = default;

TXMPProperty& TXMPSchema::Properties(int index) const
{
    if (index < 0 || index >= PropertyCount())
        throw EXMPListIndexError(index);
    return *FProperties[static_cast<std::size_t>(index)];
}

TXMPProperty* TXMPSchema::FindProperty(std::string_view name) const
{
    // Takes the first of several equal names, whereas members inside a property are searched from
    // the last.
    const auto found = std::find_if(FProperties.begin(), FProperties.end(),
                                    [name](const auto& property) { return property->Name() == name; });
    return found == FProperties.end() ? nullptr : found->get();
}

TXMPProperty& TXMPSchema::AddProperty(std::string_view name)
{
    if (FNamespaceInfo.Prefix().empty())
        throw EInvalidXMPOperation("The schema's PreferredPrefix property must be set before a new item can be added");
    // The null parent makes it a top-level property, which copies the schema's namespace, prefix
    // included; hence the check above.
    auto& property = *FProperties.emplace_back(std::make_unique<TXMPProperty>(*this, nullptr));
    property.FName = name;
    Changed();
    return property;
}

TXMPProperty& TXMPSchema::FindOrAddProperty(std::string_view name)
{
    if (auto* property = FindProperty(name))
        return *property;
    return AddProperty(name);
}

bool TXMPSchema::RemoveProperty(std::string_view name)
{
    const auto found = std::find_if(FProperties.begin(), FProperties.end(),
                                    [name](const auto& property) { return property->Name() == name; });
    if (found == FProperties.end())
        return false;
    // Destroys the property with all its members. A later duplicate of the name stays and is found
    // next.
    FProperties.erase(found);
    Changed();
    return true;
}

bool TXMPSchema::RemoveProperties(const std::vector<std::string>& names)
{
    bool removed = false;
    // The call stands left of `||` so that it runs for each name; the other way round, removing
    // "a" would keep "b" from being tried.
    for (const auto& name : names)
        removed = RemoveProperty(name) || removed;
    return removed;
}

void TXMPSchema::NamespaceInfoChanged()
{
    TXMPProperty::ShareNamespace(FNamespaceInfo, FProperties);
    // `LoadProperty` sets the prefix while reading a packet; the properties still receive it, but
    // no edit is reported.
    if (!FLoadingProperty)
        Changed();
}

void TXMPSchema::Changed()
{
    if (FOwner)
        FOwner->Changed(true);
}

} // namespace qm
