#pragma once
// The progress of a batch on standard error: a bar with the count, the rate
// and the time left while it runs on a terminal, the failures as they come,
// and a summary at the end.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace qm {

class TProgress {
public:
    // The bar is drawn only when `bar` is set (a terminal, no --quiet).
    TProgress(std::size_t total, bool bar, bool summary, std::string verb = "captioned");

    // Thread-safe. A failure's message goes on a line of its own.
    void Done();
    // A photo whose output a run before this one finished.
    void Skipped();
    void Failed(const std::string& message);
    void Warn(const std::string& message);

    // The summary line; answers the number that failed.
    std::size_t Finish();

    // "12/24 [######......] 3.1/s 0:04 left", fitted into `columns`.
    static std::string BarText(std::size_t done, std::size_t total, double seconds, int columns);

private:
    void Draw(bool force);
    void ClearBar();
    double Elapsed() const;

    std::mutex FMutex;
    std::size_t FTotal;
    std::size_t FDone = 0;
    std::size_t FFailed = 0;
    std::size_t FSkipped = 0;
    bool FBar;
    bool FSummary;
    std::string FVerb;
    bool FBarShown = false;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point FLastDraw{};
};

} // namespace qm
