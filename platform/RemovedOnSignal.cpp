#include "platform/RemovedOnSignal.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace qm {

namespace {

// The handler may run at any instruction of any thread, so it reads only
// fixed storage and lock-free flags, and calls only unlink and raise, which
// POSIX lists as async-signal-safe.
enum TSlotState : int { ssFree, ssFilling, ssLive };

struct TSlot {
    std::atomic<int> State{ssFree};
    char Path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

// More than the saves a program runs at once.
std::array<TSlot, 32> Slots;

constexpr std::array<int, 2> Signals{SIGINT, SIGTERM};

extern "C" void RemoveRegisteredFiles(int signal)
{
    for (TSlot& slot : Slots)
        if (slot.State.load(std::memory_order_acquire) == ssLive)
            ::unlink(slot.Path);
    // SA_RESETHAND put the default action back; the signal, blocked while
    // this handler runs, ends the program once it returns.
    ::raise(signal);
}

void InstallHandler()
{
    for (const int signal : Signals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction removing {};
        removing.sa_handler = RemoveRegisteredFiles;
        sigemptyset(&removing.sa_mask);
        for (const int other : Signals)
            sigaddset(&removing.sa_mask, other);
        removing.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &removing, nullptr);
    }
}

void InstallHandlerOnce()
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
}

// Holds SIGINT and SIGTERM back on this thread for its lifetime.
class THeldSignals {
public:
    THeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : Signals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &FPrevious);
    }
    ~THeldSignals() { pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;

private:
    sigset_t FPrevious;
};

} // namespace

int TRemovedOnSignal::CreateFile(char* pattern, int flags, std::unique_ptr<TRemovedOnSignal>& registered)
{
    InstallHandlerOnce();
    const THeldSignals held;
    const int fd = ::mkostemp(pattern, flags);
    if (fd >= 0)
        registered.reset(new (std::nothrow) TRemovedOnSignal(pattern));
    return fd;
}

TRemovedOnSignal::TRemovedOnSignal(const std::string& path) noexcept : FSlot(-1)
{
    InstallHandlerOnce();
    if (path.empty() || path.size() >= PATH_MAX)
        return;
    for (std::size_t i = 0; i < Slots.size(); ++i) {
        int expected = ssFree;
        if (!Slots[i].State.compare_exchange_strong(expected, ssFilling, std::memory_order_acquire))
            continue;
        std::memcpy(Slots[i].Path, path.c_str(), path.size() + 1);
        Slots[i].State.store(ssLive, std::memory_order_release);
        FSlot = static_cast<int>(i);
        return;
    }
}

TRemovedOnSignal::~TRemovedOnSignal()
{
    if (FSlot >= 0)
        Slots[static_cast<std::size_t>(FSlot)].State.store(ssFree, std::memory_order_release);
}

} // namespace qm
