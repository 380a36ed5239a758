#pragma once
// Hand-over of texts between Qt's strings and the metadata and description
// code, which work on UTF-8 strings.

#include <QString>

#include <string>
#include <string_view>

namespace qm {

// A path as the platform's file functions take it.
std::string NativePath(const QString& path);
// A path the platform gave (bytes, which need not be UTF-8) as a QString
// that NativePath turns back into the same bytes: a byte that is no part of
// a UTF-8 sequence is carried as one of the lone surrogates U+DC80 to
// U+DCFF, which no UTF-8 name can hold. Shown to the user, such a byte is a
// replacement character.
QString PathFromNative(std::string_view path);

// The memo's lines, joined by carriage return and line feed, as the record
// stores the caption.
std::string CaptionFromMemoText(const QString& memoText);
// A stored caption as memo lines: carriage return with line feed, a lone
// carriage return and a lone line feed each end a line.
QString MemoTextFromCaption(std::string_view caption);

} // namespace qm
