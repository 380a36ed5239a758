/*
 * Holds XMP values as a tree: a property is either a text or the owner of members, and its kind
 * decides which operations are allowed and how members are named. Edits arrive through the
 * setters, `WriteValue` and `UpdateSubProperty`, and end in `Changed`, which passes through the
 * schema to the packet. Namespaces flow the other way, from parent to members, for as long as a
 * member has `FParentNamespace` set.
 */
#include "metadata/XMPProperty.h"

#include "metadata/XMPErrors.h"
#include "metadata/XMPPacket.h"
#include "metadata/XMPSchema.h"

#include <algorithm>

namespace qm {

namespace {

constexpr std::string_view DefaultLanguage = "x-default";

std::string GeneratedMemberName(std::size_t index)
{
    return "SubProp" + std::to_string(index);
}

[[noreturn]] void RaiseNoSubProperties()
{
    throw EInvalidXMPOperation("Property type does not support sub-properties");
}

} // namespace

TXMPProperty::TXMPProperty(TXMPSchema& schema, TXMPProperty* parentProperty)
    : FSchema(&schema), FParentProperty(parentProperty)
{
    // Copied before the handler is attached, so taking over the starting namespace can't run
    // `NamespaceInfoChanged`, which would clear `FParentNamespace`.
    FNamespaceInfo.CopyFrom(parentProperty ? parentProperty->FNamespaceInfo : schema.NamespaceInfo());
    WireNamespaceInfo();
}

TXMPProperty::~TXMPProperty() = default;

void TXMPProperty::WireNamespaceInfo()
{
    // The handler keeps `this`, so a property must stay at its address; the list therefore holds
    // pointers and copying is deleted.
    FNamespaceInfo.OnChange = [this] { NamespaceInfoChanged(); };
}

// `FValue` is left alone here: a simple property turned into a structure still stores its old
// text, and shows it again if it is turned back.
void TXMPProperty::SetKind(TXMPPropertyKind kind)
{
    if (kind == FKind)
        return;
    FKind = kind;
    switch (kind) {
    case TXMPPropertyKind::xpSimple:
        FSubProperties.clear();
        break;
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray:
        for (auto& member : FSubProperties)
            member->FName.clear();
        break;
    case TXMPPropertyKind::xpStructure:
    case TXMPPropertyKind::xpAltArray:
        // Existing names survive and the number is the position, not a running count: members "fr"
        // and "" become "fr" and "SubProp1".
        for (std::size_t i = 0; i < FSubProperties.size(); ++i)
            if (FSubProperties[i]->FName.empty())
                FSubProperties[i]->FName = GeneratedMemberName(i);
        break;
    }
    Changed();
}

void TXMPProperty::SetName(std::string_view name)
{
    if (name == FName)
        return;
    FName = name;
    Changed();
}

void TXMPProperty::SetParentNamespace(bool value)
{
    if (value == FParentNamespace)
        return;
    FParentNamespace = value;
    if (value) {
        // Written without a declaration, the property can only be in the
        // namespace it shares; taking it over keeps the text well-formed.
        FNamespaceInfo.CopyFrom(FParentProperty ? FParentProperty->FNamespaceInfo : FSchema->NamespaceInfo());
        // Members that share this property's namespace hold their own copy of it, so the adopted
        // one has to be passed down to them.
        ShareNamespace(FNamespaceInfo, FSubProperties);
    }
    Changed();
}

void TXMPProperty::SetSubPropertyCount(int count)
{
    // A negative count means zero. Comparing sizes before checking the kind lets a simple
    // property, which has no members, accept 0 or -1 without raising.
    const auto wanted = static_cast<std::size_t>(std::max(count, 0));
    if (wanted == FSubProperties.size())
        return;
    if (FKind == TXMPPropertyKind::xpSimple)
        RaiseNoSubProperties();
    if (wanted < FSubProperties.size()) {
        // Used for shrinking only; growing this way would put null pointers in the list. Dropped
        // members are destroyed, so references to them end here.
        FSubProperties.resize(wanted);
    } else {
        const bool named = HasNamedSubProperties(FKind);
        // Numbering continues from the current size: a structure of two members grown to four
        // gains "SubProp2" and "SubProp3".
        for (std::size_t i = FSubProperties.size(); i < wanted; ++i)
            AppendMember(named ? GeneratedMemberName(i) : std::string());
    }
    Changed();
}

TXMPProperty& TXMPProperty::SubProperties(int index) const
{
    if (index < 0 || index >= SubPropertyCount())
        throw EXMPListIndexError(index);
    return *FSubProperties[static_cast<std::size_t>(index)];
}

TXMPProperty& TXMPProperty::SubPropertyByName(std::string_view name)
{
    if (auto* member = FindSubProperty(name))
        return *member;
    // In a bag or sequence the new item stays unnamed, so asking again for the same name appends
    // another one.
    return AddSubProperty(name);
}

TXMPProperty* TXMPProperty::FindSubProperty(std::string_view name) const
{
    const auto found = std::find_if(FSubProperties.rbegin(), FSubProperties.rend(),
                                    [name](const auto& member) { return member->FName == name; });
    return found == FSubProperties.rend() ? nullptr : found->get();
}

TXMPProperty& TXMPProperty::AddSubProperty(std::string_view name)
{
    if (FKind == TXMPPropertyKind::xpSimple)
        RaiseNoSubProperties();
    const bool named = HasNamedSubProperties(FKind);
    if (named && name.empty())
        throw EInvalidXMPOperation("Sub-properties must be named");
    auto& member = AppendMember(named ? name : std::string_view());
    Changed();
    return member;
}

bool TXMPProperty::RemoveSubProperty(std::string_view name)
{
    const auto found = std::find_if(FSubProperties.rbegin(), FSubProperties.rend(),
                                    [name](const auto& member) { return member->FName == name; });
    if (found == FSubProperties.rend())
        return false;
    // `base()` of a reverse iterator points one element further on, so the iterator is advanced
    // first: for a match at index 1, `found.base()` is index 2 and `std::next(found).base()` is
    // index 1.
    FSubProperties.erase(std::next(found).base());
    Changed();
    return true;
}

std::string TXMPProperty::ReadValue(std::string_view defaultValue)
{
    switch (FKind) {
    case TXMPPropertyKind::xpSimple:
        return FValue.empty() ? std::string(defaultValue) : FValue;
    case TXMPPropertyKind::xpAltArray:
        // Reading can change the model: without an "x-default" item one is appended and reported,
        // and the read then gives the default.
        return SubPropertyByName(DefaultLanguage).ReadValue(defaultValue);
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray: {
        if (FSubProperties.empty())
            return std::string(defaultValue);
        // Items give their stored text whatever their kind. A list with one empty item yields "",
        // not the default, which is for a list without items.
        std::string joined = FSubProperties.front()->FValue;
        for (std::size_t i = 1; i < FSubProperties.size(); ++i)
            joined.append(",").append(FSubProperties[i]->FValue);
        return joined;
    }
    case TXMPPropertyKind::xpStructure:
        break;
    }
    return std::string(defaultValue);
}

bool TXMPProperty::ReadValue(bool defaultValue)
{
    // Reads with an empty default, so that `defaultValue` is used only when the text converts to
    // no boolean.
    return XMPTextToBool(ReadValue(std::string_view())).value_or(defaultValue);
}

int TXMPProperty::ReadValue(int defaultValue)
{
    return XMPTextToInt(ReadValue(std::string_view())).value_or(defaultValue);
}

TXMPDateTime TXMPProperty::ReadValue(TXMPDateTime defaultValue)
{
    return ParseXMPDateTime(ReadValue(std::string_view())).value_or(defaultValue);
}

void TXMPProperty::WriteValue(std::string_view value)
{
    // An array item that receives a single value becomes a simple item,
    // whatever it held before (an empty language item reads as a structure).
    const auto writeItem = [](TXMPProperty& item, std::string_view text) {
        item.SetKind(TXMPPropertyKind::xpSimple);
        item.WriteValue(text);
    };
    switch (FKind) {
    case TXMPPropertyKind::xpSimple:
        if (value != FValue) {
            FValue = value;
            Changed();
        }
        break;
    case TXMPPropertyKind::xpStructure:
        throw EInvalidXMPOperation("Cannot assign a single value to a structure property");
    case TXMPPropertyKind::xpAltArray:
        writeItem(SubPropertyByName(DefaultLanguage), value);
        break;
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray: {
        const auto parts = SplitXMPListText(value);
        // The list is resized first so that each part has an item to go into: writing "a;b" to a
        // bag of three drops the third, and the bag then reads back as "a,b".
        SetSubPropertyCount(static_cast<int>(parts.size()));
        for (std::size_t i = 0; i < parts.size(); ++i)
            writeItem(*FSubProperties[i], parts[i]);
        break;
    }
    }
}

void TXMPProperty::WriteValue(bool value)
{
    WriteValue(std::string_view(XMPBoolToText(value)));
}

void TXMPProperty::WriteValue(int value)
{
    // The temporary string lives until the call returns, and the text is copied into `FValue`, so
    // no view outlives it.
    WriteValue(std::string_view(std::to_string(value)));
}

void TXMPProperty::WriteValue(TXMPDateTime value)
{
    WriteValue(std::string_view(FormatXMPDateTime(value)));
}

void TXMPProperty::UpdateSubProperty(std::string_view name, TXMPPropertyKind kind, std::string_view value)
{
    // A schema without a packet has no policy to ask, so the member is added or updated. An empty
    // value removes it under every policy.
    const auto* packet = FSchema->Owner();
    const auto policy = packet ? packet->UpdatePolicy() : TXMPWritePolicy::xwAlwaysUpdate;
    if (policy == TXMPWritePolicy::xwRemove || value.empty()) {
        RemoveSubProperty(name);
        return;
    }
    auto* member = FindSubProperty(name);
    if (!member) {
        if (policy == TXMPWritePolicy::xwUpdateIfExists)
            return;
        // Must come before `AddSubProperty`, which raises on a simple property and drops the name
        // in a bag or sequence. Items already there get generated names.
        if (!HasNamedSubProperties(FKind))
            SetKind(TXMPPropertyKind::xpStructure);
        member = &AddSubProperty(name);
    }
    member->SetKind(kind);
    // Raises if `kind` is `xpStructure`, which takes no single value.
    member->WriteValue(value);
}

TXMPProperty& TXMPProperty::AppendMember(std::string_view name)
{
    auto& member = *FSubProperties.emplace_back(std::make_unique<TXMPProperty>(*FSchema, this));
    // Set directly rather than through `SetName`, so callers report once after all their appends.
    member.FName = name;
    return member;
}

void TXMPProperty::NamespaceInfoChanged()
{
    // Cleared first: a property whose namespace was edited no longer follows its parent, while
    // members that still share follow the new one.
    FParentNamespace = false;
    ShareNamespace(FNamespaceInfo, FSubProperties);
    Changed();
}

void TXMPProperty::Changed()
{
    FSchema->Changed();
}

void TXMPProperty::ShareNamespace(const TXMPNamespaceInfo& source,
                                  const std::vector<std::unique_ptr<TXMPProperty>>& properties)
{
    for (const auto& property : properties) {
        // A property with its own namespace shields its whole subtree, since its members share
        // with it and not with `source`.
        if (!property->FParentNamespace)
            continue;
        property->FNamespaceInfo.CopyFrom(source);
        ShareNamespace(property->FNamespaceInfo, property->FSubProperties);
    }
}

} // namespace qm
