#pragma once
// --report FILE.jsonl: one JSON object a photo, written as the photo
// finishes, for a job scheduler to collect.

#include "platform/Exceptions.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct TReportLine {
    std::string_view Path;   // the photo as the run names it
    std::string_view Output; // empty for none
    std::string_view Status; // captioned, skipped, failed, checked
    std::optional<std::string_view> Reason;
    std::optional<std::string_view> Caption;
    long long Milliseconds = 0;
};

// The object on one line, without its line feed. Bytes that are not UTF-8
// become U+FFFD, so that every line is valid JSON (RFC 8259).
std::string ReportJson(const TReportLine& line);

class TReport {
public:
    // Appends to the file, made if missing; raises EFileError naming it.
    explicit TReport(const std::string& path);
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // Thread-safe. Each line goes out in one write, so that a run killed
    // half-way leaves whole lines for the photos it finished.
    void Add(const TReportLine& line);

private:
    std::mutex FMutex;
    std::string FPath;
    int FFile = -1;
};

} // namespace qm
