#pragma once
// Line ends in caption text: the record stores a caption's lines joined by
// carriage return and line feed (as Windows programs write them), people
// type and read them with line feeds alone.

#include <string>
#include <string_view>

namespace qm {

// Carriage return with line feed, a lone carriage return and a lone line
// feed each end a line; `lineEnd` is written for each.
std::string WithLineEnds(std::string_view text, std::string_view lineEnd);

inline constexpr std::string_view kRecordLineEnd = "\r\n";
inline constexpr std::string_view kTypedLineEnd = "\n";

} // namespace qm
