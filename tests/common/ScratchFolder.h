#pragma once
// A folder of the running test's own under the system's temporary folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace qm::test {

// Created empty. Named after the process and the test, the "/" of a
// parameterised test's name replaced, so that removing the folder removes
// everything the test made.
inline std::filesystem::path MakeScratchFolder(const std::string& prefix)
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace qm::test
