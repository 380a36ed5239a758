#pragma once
// Runs a program and sends it a signal the moment it creates a file of a
// given kind in a folder, as a user pressing Ctrl+C (SIGINT) or a system
// shutting down (SIGTERM) might during a save.

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

struct TInterrupted {
    bool Seen = false;     // the file was created and the signal sent
    bool Signalled = false; // the program ended by that signal
    int Status = 0;        // its wait status
};

// Runs argv (output and errors dropped), watching folder for a new entry
// whose name holds `marker`; sends `signal` at the first one.
inline TInterrupted RunAndInterrupt(std::vector<std::string> argv, const std::filesystem::path& folder,
                                    const std::string& marker, int signal)
{
    TInterrupted result;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (std::string& word : argv)
            args.push_back(word.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Bounded: a program that neither creates the file nor ends within a
    // minute is killed.
    constexpr int kStepMilliseconds = 10, kSteps = 6000;
    pollfd ready{watch, POLLIN, 0};
    for (int step = 0; step < kSteps && !result.Seen; ++step) {
        if (::poll(&ready, 1, kStepMilliseconds) > 0) {
            alignas(inotify_event) char events[4096];
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::strstr(event->name, marker.c_str()) != nullptr)
                    result.Seen = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (!result.Seen && ::waitpid(child, &result.Status, WNOHANG) == child) {
            ::close(watch);
            return result;
        }
    }
    ::kill(child, result.Seen ? signal : SIGKILL);
    ::waitpid(child, &result.Status, 0);
    ::close(watch);
    result.Signalled = result.Seen && WIFSIGNALED(result.Status) && WTERMSIG(result.Status) == signal;
    return result;
}

// The names in folder that hold marker.
inline std::vector<std::string> NamesHolding(const std::filesystem::path& folder, const std::string& marker)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(marker) != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

} // namespace qm::test
