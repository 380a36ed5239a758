#pragma once
// The schemas of a packet, kept sorted by namespace URI with letter case
// ignored (ASCII letters compared lower-cased), so that URIs that differ only
// in case name one schema. Lookup and insertion are logarithmic; the
// position index that the packet offers is rebuilt once after changes.

#include "metadata/XMPSchema.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TXMPSchemaList {
public:
    int Count() const { return static_cast<int>(FSchemas.size()); }
    bool IsEmpty() const { return FSchemas.empty(); }
    // By position in sorted order; EXMPListIndexError outside the list.
    TXMPSchema& At(int index) const;
    TXMPSchema* Find(std::string_view namespaceURI) const;
    // Finds the schema or creates an empty one for the URI, owned by owner.
    TXMPSchema& FindOrAdd(TXMPPacket* owner, std::string_view namespaceURI);
    // Frees every schema.
    void Clear();
    void Swap(TXMPSchemaList& other) noexcept;

private:
    static std::string Key(std::string_view namespaceURI);
    const std::vector<TXMPSchema*>& Order() const;

    std::map<std::string, std::unique_ptr<TXMPSchema>, std::less<>> FSchemas;
    mutable std::vector<TXMPSchema*> FOrder;
    mutable bool FOrderValid = true;
};

} // namespace qm
