#pragma once
// Acting at a chosen moment inside another program, for tests: every file
// opened on one mount is held until a thread of this program has looked at
// it (a fanotify permission event), and the first one whose path contains a
// given text runs an action first. A program that makes a temporary file
// beside the one it replaces can so be caught between reading and renaming.
// Needs the privilege to administer the system; Available() tells.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace qm::inspector_test {

class TOpenWatch {
public:
    TOpenWatch(const std::filesystem::path& onMount, std::string needle, std::function<void()> action)
        : FNeedle(std::move(needle)), FAction(std::move(action))
    {
        FFd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
        if (FFd < 0)
            return;
        if (::fanotify_mark(FFd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD, onMount.c_str()) != 0) {
            ::close(FFd);
            FFd = -1;
            return;
        }
        FThread = std::thread([this] { Serve(); });
    }
    ~TOpenWatch()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FFd >= 0)
            ::close(FFd);
    }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    bool Available() const { return FFd >= 0; }
    bool Acted() const { return FActed; }

private:
    void Serve()
    {
        while (!FStop) {
            pollfd ready{FFd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(FFd, buffer, sizeof buffer);
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
                 event = FAN_EVENT_NEXT(event, length)) {
                if (event->fd < 0)
                    continue;
                if (!FActed && PathOf(event->fd).find(FNeedle) != std::string::npos) {
                    FAction();
                    FActed = true;
                }
                const fanotify_response allow{event->fd, FAN_ALLOW};
                (void)!::write(FFd, &allow, sizeof allow);
                ::close(event->fd);
            }
        }
    }

    static std::string PathOf(int fd)
    {
        char path[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    std::string FNeedle;
    std::function<void()> FAction;
    int FFd = -1;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FActed{false};
    std::thread FThread;
};

} // namespace qm::inspector_test
