#pragma once
// Checks on names and character data shared by the parser and the tree
// editing operations, so that a tree built by the program serialises to text
// that parses again.

#include <string_view>

namespace qm::xml {

// A qualified name: an XML name with at most one colon, neither first nor
// last. Names are checked by the same parser that reads documents, so a name
// accepted here is one that parsing accepts.
bool IsQualifiedName(std::string_view name);

// Valid UTF-8 made only of characters that an XML 1.0 document can hold
// (tab, line feed, carriage return, and U+0020 onwards except the surrogates,
// U+FFFE and U+FFFF).
bool IsXmlText(std::string_view text) noexcept;

// XML white space: space, tab, line feed, carriage return.
bool IsXmlWhitespace(std::string_view text) noexcept;

// The part before the colon of a qualified name, and the part after it.
std::string_view PrefixOf(std::string_view qualifiedName) noexcept;
std::string_view LocalPartOf(std::string_view qualifiedName) noexcept;

} // namespace qm::xml
