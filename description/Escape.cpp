#include "description/Escape.h"

#include "description/NameCompare.h"

#include <array>
#include <utility>

namespace qm {
namespace {

// Indexed as the pairs below use them.
constexpr std::array<std::string_view, 9> kEscapeTable = {
    "&amp;", "&", "-amp;", "\r", "&#xD;", ">", "&gt;", "<", "&lt;",
};

// Replaces every occurrence left to right, ignoring ASCII letter case, and
// goes on after the inserted text, which is not scanned again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= from.size() && SameNameIgnoringAsciiCase(text.substr(i, from.size()), from)) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Steps as (from, to) indexes into the table, the reverse of the old
// encoding's, which parked "&" as "-amp;" first so that the "&" of the
// inserted entities was not escaped again.
constexpr std::array<std::pair<int, int>, 5> kDecodeSteps = {{{2, 1}, {4, 3}, {6, 5}, {8, 7}, {0, 1}}};

} // namespace

std::string DecodeDescriptionText(std::string_view text)
{
    std::string result(text);
    for (const auto& [from, to] : kDecodeSteps)
        result = ReplaceAll(result, kEscapeTable[static_cast<std::size_t>(from)],
                            kEscapeTable[static_cast<std::size_t>(to)]);
    return result;
}

} // namespace qm
