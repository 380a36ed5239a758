/*
 * Rewrites text in one pass, putting the given line end in place of each one found.
 */
#include "description/LineEnds.h"

namespace qm {

std::string WithLineEnds(std::string_view text, std::string_view lineEnd)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += lineEnd;
            // A pair counts once: "a\r\n\nb" has two line ends, not three.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace qm
