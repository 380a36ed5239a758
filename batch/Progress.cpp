/*
 * Counts finished photos and keeps one progress line on standard error up to date, ending with an
 * optional summary. Done, Skipped, Failed, Warn and Finish hold FMutex while they use the counters
 * and write, so threads do not mix their output; Draw and ClearBar take no lock and rely on their
 * caller's. A message clears the bar, prints its own line and has the bar drawn anew beneath it.
 */
#include "batch/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qm {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;

// Asked again at each draw, so a resized window takes effect; the default serves when standard
// error is no terminal or reports a width of zero.
int TerminalColumns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultColumns;
}

std::string Duration(double seconds)
{
    // Rounding comes before splitting, so 59.6 seconds shows as 1:00 and not 0:60; 3725 gives
    // 1:02:05.
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

TProgress::TProgress(std::size_t total, bool bar, bool summary, std::string verb)
    : FTotal(total), FBar(bar), FSummary(summary), FVerb(std::move(verb))
{
}

double TProgress::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
}

std::string TProgress::BarText(std::size_t done, std::size_t total, double seconds, int columns)
{
    char tail[64];
    if (done == 0 || seconds <= 0) {
        std::snprintf(tail, sizeof tail, " --/s --:-- left");
    } else {
        const double rate = double(done) / seconds;
        std::snprintf(tail, sizeof tail, " %.1f/s %s left", rate, Duration(double(total - done) / rate).c_str());
    }
    const std::string count = std::to_string(done) + "/" + std::to_string(total) + " ";
    // One column stays free so the line does not wrap, which the carriage return in Draw could not
    // undo. With 80 columns and 50 of 200 done in 10 seconds, the count takes 7, the tail 16 and
    // the brackets 2, leaving 54, of which 13 are filled.
    const int room = columns - 1 - int(count.size()) - int(std::string(tail).size()) - 2;
    std::string bar;
    if (room >= 4) {
        const int filled = total ? int(double(room) * double(done) / double(total)) : room;
        bar = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(room - filled), '.') + "]";
    }
    return count + bar + tail;
}

void TProgress::ClearBar()
{
    if (FBarShown)
        std::fputs("\r\033[K", stderr);
    FBarShown = false;
}

void TProgress::Draw(bool force)
{
    if (!FBar)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - FLastDraw < kRedrawInterval)
        return;
    FLastDraw = now;
    std::fprintf(stderr, "\r\033[K%s", BarText(FDone, FTotal, Elapsed(), TerminalColumns()).c_str());
    std::fflush(stderr);
    FBarShown = true;
}

void TProgress::Done()
{
    const std::lock_guard lock(FMutex);
    ++FDone;
    // The last photo forces a draw, or the redraw interval could leave the bar short of its total.
    Draw(FDone == FTotal);
}

void TProgress::Skipped()
{
    const std::lock_guard lock(FMutex);
    ++FDone;
    ++FSkipped;
    Draw(FDone == FTotal);
}

void TProgress::Failed(const std::string& message)
{
    const std::lock_guard lock(FMutex);
    ++FDone;
    ++FFailed;
    ClearBar();
    std::fprintf(stderr, "%s\n", message.c_str());
    Draw(true);
}

void TProgress::Warn(const std::string& message)
{
    const std::lock_guard lock(FMutex);
    ClearBar();
    std::fprintf(stderr, "warning: %s\n", message.c_str());
    Draw(true);
}

std::size_t TProgress::Finish()
{
    const std::lock_guard lock(FMutex);
    ClearBar();
    if (FSummary) {
        // FDone includes failures and skips: 10 done with 1 failed and 2 skipped reports 7.
        std::fprintf(stderr, "%zu of %zu %s %s in %.1f s", FDone - FFailed - FSkipped, FTotal,
                     FTotal == 1 ? "photo" : "photos", FVerb.c_str(), Elapsed());
        if (FSkipped)
            std::fprintf(stderr, ", %zu up to date", FSkipped);
        if (FFailed)
            std::fprintf(stderr, ", %zu failed", FFailed);
        std::fputs("\n", stderr);
    }
    return FFailed;
}

} // namespace qm
