/*
 * Keeps schemas in a map keyed by the lower-cased namespace URI, while positions are served from a
 * separate vector of pointers. Adding a schema only marks that vector stale, and the next access
 * by position rebuilds it.
 */
#include "metadata/XMPSchemaList.h"

#include "metadata/XMPErrors.h"
#include "platform/AsciiCase.h"

#include <utility>

namespace qm {

std::string TXMPSchemaList::Key(std::string_view namespaceURI)
{
    return LowerAscii(namespaceURI);
}

const std::vector<TXMPSchema*>& TXMPSchemaList::Order() const
{
    // The vector holds plain pointers into schemas the map owns, so it must never outlive a change
    // of the map unnoticed.
    if (!FOrderValid) {
        FOrder.clear();
        FOrder.reserve(FSchemas.size());
        for (const auto& [key, schema] : FSchemas)
            FOrder.push_back(schema.get());
        FOrderValid = true;
    }
    return FOrder;
}

TXMPSchema& TXMPSchemaList::At(int index) const
{
    const auto& order = Order();
    if (index < 0 || static_cast<std::size_t>(index) >= order.size())
        throw EXMPListIndexError(index);
    return *order[static_cast<std::size_t>(index)];
}

TXMPSchema* TXMPSchemaList::Find(std::string_view namespaceURI) const
{
    const auto found = FSchemas.find(Key(namespaceURI));
    return found == FSchemas.end() ? nullptr : found->second.get();
}

TXMPSchema& TXMPSchemaList::FindOrAdd(TXMPPacket* owner, std::string_view namespaceURI)
{
    auto key = Key(namespaceURI);
    // Where the key is absent, this is also the place to insert it, so one search serves both
    // lookup and insertion.
    const auto found = FSchemas.lower_bound(key);
    if (found != FSchemas.end() && found->first == key)
        return *found->second;
    // The schema keeps the URI as first spelled; only the key is lower-cased.
    auto schema = std::make_unique<TXMPSchema>(owner, namespaceURI);
    auto& added = *schema;
    FSchemas.emplace_hint(found, std::move(key), std::move(schema));
    FOrderValid = false;
    return added;
}

void TXMPSchemaList::Clear()
{
    FSchemas.clear();
    FOrder.clear();
    FOrderValid = true;
}

void TXMPSchemaList::Swap(TXMPSchemaList& other) noexcept
{
    FSchemas.swap(other.FSchemas);
    FOrder.swap(other.FOrder);
    std::swap(FOrderValid, other.FOrderValid);
}

} // namespace qm
