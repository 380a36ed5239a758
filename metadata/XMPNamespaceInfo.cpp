/*
 * Holds a namespace either as a known kind, whose strings come from the shared table, or as a
 * custom URI kept in the object; SetNamespace compares the effective strings before and after
 * Reset to decide whether OnChange runs.
 */
#include "metadata/XMPNamespaceInfo.h"

namespace qm {

TXMPNamespaceInfo::TXMPNamespaceInfo(std::string_view uri)
{
    Reset({}, uri);
}

std::string_view TXMPNamespaceInfo::Prefix() const
{
    if (!FCustomPrefix.empty() || FKind == TXMPNamespace::xsUnknown)
        return FCustomPrefix;
    return KnownNamespacePrefix(FKind);
}

std::string_view TXMPNamespaceInfo::URI() const
{
    if (FKind == TXMPNamespace::xsUnknown)
        return FCustomURI;
    return KnownNamespaceURI(FKind);
}

void TXMPNamespaceInfo::SetPrefix(std::string_view prefix)
{
    if (prefix == Prefix())
        return;
    // Storing an empty prefix on a known namespace drops the override, so Prefix() falls back to
    // the preferred one.
    FCustomPrefix = prefix;
    if (OnChange)
        OnChange();
}

void TXMPNamespaceInfo::SetNamespace(std::string_view uri, std::string_view prefix)
{
    // Copies are needed here: Prefix() and URI() can be views into the very strings that Reset
    // overwrites.
    const std::string oldPrefix(Prefix());
    const std::string oldURI(URI());
    Reset(prefix, uri);
    if ((Prefix() != oldPrefix || URI() != oldURI) && OnChange)
        OnChange();
}

void TXMPNamespaceInfo::CopyFrom(const TXMPNamespaceInfo& source)
{
    if (&source == this)
        return;
    FCustomPrefix = source.FCustomPrefix;
    FCustomURI = source.FCustomURI;
    FKind = source.FKind;
}

void TXMPNamespaceInfo::Reset(std::string_view prefix, std::string_view uri)
{
    FKind = FindKnownNamespace(uri);
    FCustomURI = FKind == TXMPNamespace::xsUnknown ? std::string(uri) : std::string();
    FCustomPrefix = prefix;
}

} // namespace qm
