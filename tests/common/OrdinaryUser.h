#pragma once
// Runs a check with the permissions of an ordinary user. File permissions do
// not bind the superuser, so under root the check runs in a child process
// that has dropped to "nobody" (with the supplementary group "users"); any
// other user runs it in the test's own process.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qm::test {

inline constexpr uid_t kOrdinaryUid = 65534; // nobody
inline constexpr gid_t kOrdinaryGid = 65534; // nogroup
inline constexpr gid_t kSharedGid = 100;     // users: a group the ordinary user is a member of

// The check answers an empty text when it holds, else what went wrong.
inline std::string RunAsOrdinaryUser(const std::function<std::string()>& check)
{
    if (::geteuid() != 0)
        return check();
    int channel[2];
    if (::pipe(channel) != 0)
        return "cannot make a pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "cannot fork";
    if (child == 0) {
        ::close(channel[0]);
        const gid_t groups[] = {kSharedGid};
        std::string answer;
        if (::setgroups(1, groups) != 0 || ::setgid(kOrdinaryGid) != 0 || ::setuid(kOrdinaryUid) != 0)
            answer = "cannot drop to an ordinary user";
        else
            answer = check();
        (void)!::write(channel[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the check's process ended abnormally";
    return answer;
}

// Gives a path to the ordinary user (a no-op when the test is not root).
inline void GiveToOrdinaryUser(const std::string& path, gid_t group = kOrdinaryGid)
{
    if (::geteuid() == 0)
        (void)!::chown(path.c_str(), kOrdinaryUid, group);
}

} // namespace qm::test
