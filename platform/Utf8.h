#pragma once
// Well-formed UTF-8 (RFC 3629) in texts that come from outside: packets,
// IPTC datasets, caption lists.

#include <cstddef>
#include <string_view>

namespace qm {

// Bytes of the well-formed sequence at `at`, or the bytes of its longest
// start that could still have become one, negated (at least one).
inline int Utf8SequenceLength(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (at + std::size_t(i) >= bytes.size())
            return -i;
        const auto c = static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        const bool fits = i == 1 ? c >= low && c <= high : (c & 0xC0) == 0x80;
        if (!fits)
            return -i;
    }
    return length;
}

// True when the text is nothing but well-formed sequences.
inline bool IsUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const int length = Utf8SequenceLength(text, at);
        if (length < 0)
            return false;
        at += std::size_t(length);
    }
    return true;
}

} // namespace qm
