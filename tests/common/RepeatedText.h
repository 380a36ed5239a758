#pragma once
// Large hostile texts built from a repeated part.

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::test {

inline std::string Repeated(std::string_view part, std::size_t times)
{
    std::string text;
    text.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

} // namespace qm::test
