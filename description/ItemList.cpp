/*
 * Splits "name=value" items at their first "=" and looks a value up by scanning the list in order;
 * the split parts are views into the item, while the looked-up value is a copy.
 */
#include "description/ItemList.h"

#include "description/NameCompare.h"

namespace qm {

std::string_view TItemList::NameOf(std::string_view item) noexcept
{
    const auto equals = item.find('=');
    return equals == std::string_view::npos ? std::string_view() : item.substr(0, equals);
}

std::string_view TItemList::ValueOf(std::string_view item) noexcept
{
    const auto equals = item.find('=');
    return equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
}

std::string TItemList::Values(std::string_view name) const
{
    for (const std::string& item : items_) {
        // Testing for "=" first keeps an item without one from matching an empty name.
        if (item.find('=') != std::string::npos && SameNameIgnoringAsciiCase(NameOf(item), name))
            return std::string(ValueOf(item));
    }
    return {};
}

} // namespace qm
