#pragma once
// The caption list of --captions: a CSV file (RFC 4180, UTF-8) whose header
// names a "file" and a "caption" column, in any order, among others.

#include "platform/Exceptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A list that cannot be used at all: no header, no "file" or "caption"
// column, a file that cannot be read.
class ECaptionListError : public Exception {
public:
    using Exception::Exception;
};

struct TCaptionRow {
    int Line = 0; // where the record starts, counted from 1
    std::string File;
    std::string Caption; // line breaks as line feeds
};

// A record that cannot be used; the others still are.
struct TCaptionRowError {
    int Line = 0;
    std::string Message;
};

struct TCaptionList {
    std::vector<TCaptionRow> Rows;
    std::vector<TCaptionRowError> Errors;
};

// The records in file order. A broken record (a quote inside an unquoted
// field, text behind a closing quote, a quote never closed, a field count
// other than the header's, bytes that are not UTF-8, an empty file name, a
// file named twice) becomes an error naming its line. Empty lines are
// skipped.
TCaptionList ParseCaptionList(std::string_view text);

// Reads and parses the file; ECaptionListError names it when it cannot be
// read.
TCaptionList ReadCaptionList(const std::string& path);

} // namespace qm
