#pragma once
// Running quillmark-meta and other command-line programs from the tests.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::inspector_test {

struct TRunResult {
    int ExitCode = -1;
    std::string Out;
};

// The inspector beside this test program's build folder.
inline std::string InspectorPath()
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "inspector" / "quillmark-meta").string();
}

inline std::string Quote(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command line; standard error is dropped unless redirected.
inline TRunResult RunCommand(const std::string& commandLine)
{
    TRunResult result;
    FILE* pipe = ::popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 65536> buffer;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.Out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool HaveTool(const std::string& name)
{
    return RunCommand("command -v " + Quote(name)).ExitCode == 0;
}

} // namespace qm::inspector_test
