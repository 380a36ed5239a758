/*
 * Writes one JSON object straight to a stream, so nothing already written can be taken back. The
 * constructor opens the brace, each member goes through the same key step, which puts a comma
 * before all but the first, and Close has to be called last and once, since no destructor writes
 * the closing brace.
 */
#include "inspector/Json.h"

#include <cstdio>

namespace qm::inspector {

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            // Without the cast, where char is signed, a UTF-8 byte such as 0xC3 would be negative,
            // pass as below 0x20 and be escaped.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

TJsonObjectWriter::TJsonObjectWriter(std::ostream& out) : FOut(out) { FOut << '{'; }

void TJsonObjectWriter::Key(std::string_view key)
{
    if (!FFirst)
        FOut << ", ";
    FFirst = false;
    FOut << JsonString(key) << ": ";
}

void TJsonObjectWriter::String(std::string_view key, std::string_view value)
{
    Key(key);
    FOut << JsonString(value);
}

void TJsonObjectWriter::StringArray(std::string_view key, const std::vector<std::string>& values)
{
    Key(key);
    FOut << '[';
    for (std::size_t i = 0; i < values.size(); ++i)
        FOut << (i ? ", " : "") << JsonString(values[i]);
    FOut << ']';
}

void TJsonObjectWriter::Close() { FOut << '}'; }

} // namespace qm::inspector
