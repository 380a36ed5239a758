#pragma once
// The escaping of the caption inside its XMP element.
//
// The caption element's text carries the caption with "&", carriage return,
// ">" and "<" already written as entity-like text ("&amp;", "&#xD;", "&gt;",
// "&lt;"); the serialiser escapes that text once more. Decoding reverses the
// steps; matching ignores the case of ASCII letters, so "&#xd;" decodes as
// well, and "-amp;" in a caption comes back as "&". Line feeds pass unchanged.

#include <string>
#include <string_view>

namespace qm {

enum class EscapeDirection {
    Encode = 0, // caption to element text
    Decode = 1, // element text to caption
};

std::string EscapeDescriptionText(std::string_view text, EscapeDirection direction);

} // namespace qm
