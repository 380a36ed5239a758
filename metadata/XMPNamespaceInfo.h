#pragma once
// The namespace of a schema or property: one of the known namespaces, whose
// preferred prefix can be overridden, or a custom URI with its own prefix.

#include "metadata/XMPNamespaces.h"

#include <functional>
#include <string>
#include <string_view>

namespace qm {

class TXMPNamespaceInfo {
public:
    TXMPNamespaceInfo() = default;
    // A known URI (exact match) gives that kind without custom strings; any
    // other URI is kept as the custom URI, with an empty prefix.
    explicit TXMPNamespaceInfo(std::string_view uri);
    TXMPNamespaceInfo(const TXMPNamespaceInfo&) = delete;
    TXMPNamespaceInfo& operator=(const TXMPNamespaceInfo&) = delete;

    TXMPNamespace Kind() const { return FKind; }
    const std::string& CustomPrefix() const { return FCustomPrefix; }
    const std::string& CustomURI() const { return FCustomURI; }

    // The custom prefix when it is set or the namespace is unknown, else the
    // known namespace's preferred prefix. Valid until the next change.
    std::string_view Prefix() const;
    // The known namespace's URI, or the custom URI for xsUnknown.
    std::string_view URI() const;

    // Stores a prefix that differs from Prefix() as the custom prefix and
    // calls OnChange.
    void SetPrefix(std::string_view prefix);

    // Moves to another namespace: a known URI takes its preferred prefix
    // unless one is given. Calls OnChange when prefix or URI differ.
    void SetNamespace(std::string_view uri, std::string_view prefix = {});

    // Silent changes, for building the model and for handing a namespace
    // change down to members that share their parent's namespace.
    void CopyFrom(const TXMPNamespaceInfo& source);
    void Reset(std::string_view prefix, std::string_view uri);

    std::function<void()> OnChange;

private:
    std::string FCustomPrefix;
    std::string FCustomURI;
    TXMPNamespace FKind = TXMPNamespace::xsUnknown;
};

} // namespace qm
