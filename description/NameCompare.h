#pragma once
// Name comparison of the description helpers: only the ASCII letters A to Z
// are folded, so "RDF:BAG" equals "rdf:Bag" while "Ä" and "ä" stay different.

#include "platform/AsciiCase.h"

#include <string_view>

namespace qm {

inline constexpr bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    return EqualsIgnoringAsciiCase(a, b);
}

} // namespace qm
