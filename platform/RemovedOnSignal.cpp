#include "platform/RemovedOnSignal.h"

#include <array>
#include <atomic>
#include <cerrno>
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

// How long the handler waits for a file being created on another thread:
// a few system calls' time, bounded in case that thread never comes back.
constexpr long kMaxWaitLoops = 1L << 26;

extern "C" void RemoveRegisteredFiles(int signal)
{
    for (TSlot& slot : Slots) {
        int state = slot.State.load(std::memory_order_acquire);
        for (long loop = 0; state == ssFilling && loop < kMaxWaitLoops; ++loop)
            state = slot.State.load(std::memory_order_acquire);
        if (state == ssLive)
            ::unlink(slot.Path);
    }
    // SA_RESETHAND put the default action back; the signal, blocked while
    // this handler runs, ends the program once it returns.
    ::raise(signal);
}

// A free slot, now being filled; -1 when every one is taken.
int ClaimSlot() noexcept
{
    for (std::size_t i = 0; i < Slots.size(); ++i) {
        int expected = ssFree;
        if (Slots[i].State.compare_exchange_strong(expected, ssFilling, std::memory_order_acquire))
            return static_cast<int>(i);
    }
    return -1;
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
    ~THeldSignals()
    {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
        errno = error;
    }
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;

private:
    sigset_t FPrevious;
};

} // namespace

int TRemovedOnSignal::CreateFile(char* pattern, int flags, std::unique_ptr<TRemovedOnSignal>& registered)
{
    InstallHandlerOnce();
    // The slot is claimed before the file exists, and the name is made in
    // it: a signal handled on another thread meanwhile waits for the name.
    // On this thread the signals wait until the slot is filled.
    const THeldSignals held;
    std::unique_ptr<TRemovedOnSignal> registration(new (std::nothrow) TRemovedOnSignal());
    const std::size_t length = std::strlen(pattern);
    const int slot = registration && length < PATH_MAX ? ClaimSlot() : -1;
    if (slot < 0)
        return ::mkostemp(pattern, flags);
    TSlot& filled = Slots[static_cast<std::size_t>(slot)];
    std::memcpy(filled.Path, pattern, length + 1);
    const int fd = ::mkostemp(filled.Path, flags);
    if (fd < 0) {
        filled.State.store(ssFree, std::memory_order_release);
        return fd;
    }
    std::memcpy(pattern, filled.Path, length + 1);
    filled.State.store(ssLive, std::memory_order_release);
    registration->FSlot = slot;
    registered = std::move(registration);
    return fd;
}

TRemovedOnSignal::TRemovedOnSignal(const std::string& path) noexcept
{
    InstallHandlerOnce();
    if (path.empty() || path.size() >= PATH_MAX || (FSlot = ClaimSlot()) < 0)
        return;
    TSlot& filled = Slots[static_cast<std::size_t>(FSlot)];
    std::memcpy(filled.Path, path.c_str(), path.size() + 1);
    filled.State.store(ssLive, std::memory_order_release);
}

TRemovedOnSignal::~TRemovedOnSignal()
{
    if (FSlot >= 0)
        Slots[static_cast<std::size_t>(FSlot)].State.store(ssFree, std::memory_order_release);
}

} // namespace qm
