#pragma once
// The escaping older saves wrote the caption with inside its XMP element.
//
// Their caption element's text carried the caption with "&", carriage
// return, ">" and "<" written as entity-like text ("&amp;", "&#xD;",
// "&gt;", "&lt;"), which the serialiser escaped once more, and "-amp;"
// stood for "&". Captions are now written as plain text; reading decodes
// that escaping still, so files written before read as they did. Matching
// ignores the case of ASCII letters, so "&#xd;" decodes as well. Line feeds
// pass unchanged.

#include <string>
#include <string_view>

namespace qm {

std::string DecodeDescriptionText(std::string_view elementText);

} // namespace qm
