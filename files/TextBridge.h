#pragma once
// Hand-over of texts between Qt's strings and the metadata and description
// code, which work on UTF-8 strings.

#include <QString>

#include <string>
#include <string_view>

namespace qm {

// A path as the platform's file functions take it.
std::string NativePath(const QString& path);

// The memo's lines, joined by carriage return and line feed, as the record
// stores the caption.
std::string CaptionFromMemoText(const QString& memoText);
// A stored caption as memo lines: carriage return with line feed, a lone
// carriage return and a lone line feed each end a line.
QString MemoTextFromCaption(std::string_view caption);

} // namespace qm
