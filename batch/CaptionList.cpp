/*
 * Turns the text of a caption list into rows to use and errors to report, in two layers. A
 * character reader cuts the text into records and keeps the line count; the parser above it finds
 * the two columns in the header and then checks record after record. A broken record comes back as
 * a value with its Error set, so reading goes on behind it, while an unusable header or file is
 * thrown as ECaptionListError. Reading from a file uses the same parser and puts the path in front
 * of its messages.
 */
#include "batch/CaptionList.h"

#include "platform/Files.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <optional>
#include <set>

namespace qm {
namespace {

// A list with more than this is not a caption list.
constexpr std::int64_t kMaxListSize = std::int64_t(64) << 20;

// When Error is set, Fields may hold only what was complete before the break, so Error has to be
// looked at first.
struct TRecord {
    int Line = 0;
    std::vector<std::string> Fields;
    std::string Error;
};

// Splits the text into records, RFC 4180 style; accepts a lone line feed
// as a record end as well.
class TCsvReader {
public:
    // Only a view is kept: the text must outlive the reader.
    explicit TCsvReader(std::string_view text) : FText(text) {}

    // A line feed that ends the text leaves nothing behind it, so no empty record follows the last
    // line.
    bool AtEnd() const { return FPos >= FText.size(); }

    // Two flags steer the loop: quoted holds between the quotes, wasQuoted from the opening quote
    // to the end of the field. The line a,"b ""c""",d gives the fields a, b "c" and d. The end of
    // the text ends a record as a line feed does.
    TRecord Next()
    {
        TRecord record;
        // Taken before the loop, because line breaks inside a quoted field move FLine on before
        // the record is complete.
        record.Line = FLine;
        std::string field;
        bool quoted = false;  // inside quotes
        bool wasQuoted = false;
        while (FPos < FText.size()) {
            const char c = FText[FPos++];
            if (quoted) {
                if (c == '"') {
                    if (FPos < FText.size() && FText[FPos] == '"') {
                        field += '"';
                        ++FPos;
                    } else {
                        quoted = false;
                    }
                } else {
                    if (c == '\n')
                        ++FLine;
                    field += c;
                }
                continue;
            }
            if (c == ',') {
                record.Fields.push_back(std::move(field));
                field.clear();
                wasQuoted = false;
            } else if (c == '\r' && FPos < FText.size() && FText[FPos] == '\n') {
                // The line feed behind it ends the record on the next turn.
                continue;
            } else if (c == '\n') {
                ++FLine;
                break;
            } else if (c == '"') {
                // A quote opens a field only as its first character, so ab"c" is refused, and so
                // is a space before the quote.
                if (!field.empty() || wasQuoted) {
                    Fail(record, "a quote inside a field that does not start with one");
                    return record;
                }
                quoted = wasQuoted = true;
            } else if (wasQuoted) {
                Fail(record, "text after the closing quote of a field");
                return record;
            } else {
                field += c;
            }
        }
        if (quoted) {
            // Nothing is left to skip here: the open quote has taken the text to its end.
            record.Error = "a quoted field is never closed";
            return record;
        }
        // The last field has no comma behind it, so it is added here; an empty line thus becomes
        // one empty field.
        record.Fields.push_back(std::move(field));
        return record;
    }

private:
    // Skips the rest of the broken line.
    void Fail(TRecord& record, const char* why)
    {
        record.Error = why;
        // The next record starts after the first line feed from here, whether or not that stands
        // inside quotes.
        const auto end = FText.find('\n', FPos);
        FPos = end == std::string_view::npos ? FText.size() : end + 1;
        ++FLine;
    }

    std::string_view FText;
    std::size_t FPos = 0;
    int FLine = 1;
};

// Folds only A to Z, whatever the locale, and cuts the spaces at both ends: " File " becomes
// "file".
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string WithLineFeeds(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// A line holding only "" counts as empty too. A usable header has at least two columns, so no
// valid row is lost.
bool IsEmptyLine(const TRecord& record)
{
    return record.Error.empty() && record.Fields.size() == 1 && record.Fields[0].empty();
}

// Only the header's side is folded, so name must be given in lower case. The first match wins.
std::optional<std::size_t> ColumnOf(const std::vector<std::string>& header, std::string_view name)
{
    for (std::size_t i = 0; i < header.size(); ++i)
        if (Lower(header[i]) == name)
            return i;
    return std::nullopt;
}

} // namespace

TCaptionList ParseCaptionList(std::string_view text)
{
    // Left in place, a byte order mark would become part of the first column's name, which would
    // then not match.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    TCsvReader reader(text);
    TRecord header;
    do {
        if (reader.AtEnd())
            throw ECaptionListError("no header line with the columns file and caption");
        header = reader.Next();
    } while (IsEmptyLine(header));
    if (!header.Error.empty())
        throw ECaptionListError("line " + std::to_string(header.Line) + ": " + header.Error);
    const std::optional<std::size_t> fileColumn = ColumnOf(header.Fields, "file");
    const std::optional<std::size_t> captionColumn = ColumnOf(header.Fields, "caption");
    if (!fileColumn || !captionColumn)
        throw ECaptionListError("line " + std::to_string(header.Line) +
                                ": the header must name the columns file and caption");

    TCaptionList list;
    std::set<std::string> named;
    while (!reader.AtEnd()) {
        TRecord record = reader.Next();
        if (IsEmptyLine(record))
            continue;
        auto fail = [&](std::string message) { list.Errors.push_back({record.Line, std::move(message)}); };
        // The order matters: Fields may be incomplete after an error, and the count must match
        // before the columns are indexed. A name enters the set only once the earlier checks have
        // passed, so a broken row does not block a later good one.
        if (!record.Error.empty()) {
            fail(record.Error);
        } else if (record.Fields.size() != header.Fields.size()) {
            fail(std::to_string(record.Fields.size()) + " fields where the header has " +
                 std::to_string(header.Fields.size()));
        } else if (!IsUtf8(record.Fields[*fileColumn]) || !IsUtf8(record.Fields[*captionColumn])) {
            fail("the text is not UTF-8");
        } else if (record.Fields[*fileColumn].empty()) {
            fail("no file name");
        } else if (!named.insert(record.Fields[*fileColumn]).second) {
            fail("the file " + record.Fields[*fileColumn] + " is named a second time");
        } else {
            list.Rows.push_back(
                {record.Line, std::move(record.Fields[*fileColumn]), WithLineFeeds(record.Fields[*captionColumn])});
        }
    }
    return list;
}

TCaptionList ReadCaptionList(const std::string& path)
{
    std::string text;
    try {
        TFileStream stream(path, TFileStream::TFileMode::fmOpenReadDenyWrite);
        const std::int64_t size = stream.Size();
        // Checked before the buffer is sized, so that an oversized file is never loaded.
        if (size > kMaxListSize)
            throw ECaptionListError("Caption list " + path + " is larger than a caption list can be");
        text.resize(std::size_t(size));
        stream.ReadBuffer(text.data(), text.size());
    } catch (const ECaptionListError&) {
        // ECaptionListError is an Exception too; without this handler the next one would wrap the
        // size message in "Cannot read".
        throw;
    } catch (const Exception& e) {
        throw ECaptionListError("Cannot read caption list " + path + ": " + e.what());
    }
    try {
        return ParseCaptionList(text);
    } catch (const ECaptionListError& e) {
        throw ECaptionListError("Caption list " + path + ", " + e.what());
    }
}

} // namespace qm
