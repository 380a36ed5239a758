#pragma once
// An ordered list of "name=value" strings, duplicates kept, with lookup of a
// value by name without regard to the case of ASCII letters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TItemList {
public:
    TItemList() = default;
    TItemList(std::initializer_list<std::string> items) : items_(items) {}

    void Add(std::string item) { items_.push_back(std::move(item)); }
    std::size_t Count() const noexcept { return items_.size(); }
    const std::string& operator[](std::size_t index) const { return items_.at(index); }
    const std::vector<std::string>& Items() const noexcept { return items_; }

    // The value of the first item that holds "=" and whose name equals the
    // given one, letter case of ASCII letters ignored; empty text when no
    // item has that name.
    std::string Values(std::string_view name) const;

    // The part of an item before its first "=", or empty text when it holds
    // none; the value is everything after that "=".
    static std::string_view NameOf(std::string_view item) noexcept;
    static std::string_view ValueOf(std::string_view item) noexcept;

private:
    std::vector<std::string> items_;
};

} // namespace qm
