#pragma once
// Files that an interrupted program must not leave behind: the temporary
// files of saves in progress. While a TRemovedOnSignal lives, SIGINT or
// SIGTERM removes its file before the signal's default action ends the
// program. Signals that the program ignores or handles itself when the first
// file is registered are left to it.

#include <memory>
#include <string>

namespace qm {

class TRemovedOnSignal {
public:
    // Creates a file as mkostemp(pattern, flags) does (the X's of pattern
    // replaced by its name) and registers it into `registered` such that no
    // signal, on any thread, finds the file made but not registered.
    // Answers the descriptor, or -1 with errno set and nothing registered.
    static int CreateFile(char* pattern, int flags, std::unique_ptr<TRemovedOnSignal>& registered);

    // Registers the path (taken as it is; keep it absolute when the program
    // may change its folder). A path too long for the registry, or one more
    // than it holds, is not registered: the file then stays on a signal, as
    // it would without one.
    explicit TRemovedOnSignal(const std::string& path) noexcept;
    // Unregisters; the file itself is left alone.
    ~TRemovedOnSignal();
    TRemovedOnSignal(const TRemovedOnSignal&) = delete;
    TRemovedOnSignal& operator=(const TRemovedOnSignal&) = delete;

private:
    TRemovedOnSignal() noexcept = default;

    int FSlot = -1;
};

} // namespace qm
