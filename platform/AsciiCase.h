#pragma once
// Comparing names with letter case ignored, as the formats the program reads
// define it: only the ASCII letters A to Z are folded, so "RDF:BAG" equals
// "rdf:Bag" while "Ä" and "ä" stay different, whatever the user's locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

inline constexpr char LowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerAscii(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = LowerAscii(c);
    return lowered;
}

inline constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

} // namespace qm
