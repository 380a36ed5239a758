/*
 * Turns the outcome of each photo into a line of JSON and appends it to a report file. The text is
 * built in full by ReportJson, through helpers that escape strings and place commas, before
 * TReport::Add takes the lock, so threads wait for one another only while writing. The descriptor
 * is opened in the constructor and held until destruction.
 */
#include "batch/Report.h"

#include "platform/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm {
namespace {

void AppendString(std::string& json, std::string_view text)
{
    json += '"';
    for (std::size_t at = 0; at < text.size();) {
        const int length = Utf8SequenceLength(text, at);
        if (length < 0) {
            json += "\\ufffd";
            // Moves on by one byte only, so valid text right after a bad byte is kept; two stray
            // bytes give two replacements.
            ++at;
            continue;
        }
        const char c = text[at];
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            json += escaped;
        } else {
            json.append(text.substr(at, std::size_t(length)));
        }
        at += std::size_t(length);
    }
    json += '"';
}

void AppendMember(std::string& json, const char* key, std::optional<std::string_view> value)
{
    // A size of 1 means only the opening brace is there, so the first member gets no comma.
    json += json.size() > 1 ? ",\"" : "\"";
    json += key;
    json += "\":";
    if (value)
        AppendString(json, *value);
    else
        json += "null";
}

} // namespace

std::string ReportJson(const TReportLine& line)
{
    std::string json = "{";
    AppendMember(json, "path", line.Path);
    AppendMember(json, "output", line.Output.empty() ? std::nullopt : std::optional(line.Output));
    AppendMember(json, "status", line.Status);
    AppendMember(json, "reason", line.Reason);
    AppendMember(json, "caption", line.Caption);
    json += ",\"milliseconds\":" + std::to_string(line.Milliseconds) + "}";
    return json;
}

TReport::TReport(const std::string& path) : FPath(path)
{
    FFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (FFile < 0)
        throw EFileError("Cannot write report " + path + ": " + std::strerror(errno));
}

TReport::~TReport()
{
    if (FFile >= 0)
        ::close(FFile);
}

void TReport::Add(const TReportLine& line)
{
    const std::string text = ReportJson(line) + "\n";
    // Held over the whole loop, so the rest of a partial write cannot land after another thread's
    // line.
    const std::lock_guard lock(FMutex);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(FFile, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed write is reported but not thrown; the caller carries on.
        if (n <= 0) {
            std::fprintf(stderr, "quillmark caption: cannot write report %s: %s\n", FPath.c_str(), std::strerror(errno));
            return;
        }
        written += std::size_t(n);
    }
}

} // namespace qm
