#pragma once
// UTF-8 checks for texts that come from outside (caption lists, IPTC).

#include <cstddef>
#include <string_view>

namespace qm {

// True when every byte sequence is a well-formed UTF-8 lead byte with its
// continuation bytes (overlong forms are not looked for).
inline bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (follow < 0 || i + std::size_t(follow) >= text.size())
            return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + std::size_t(k)]) & 0xC0) != 0x80)
                return false;
        i += std::size_t(follow) + 1;
    }
    return true;
}

} // namespace qm
