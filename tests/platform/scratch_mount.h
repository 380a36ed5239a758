#pragma once
// Disks that fail for real, for tests: a small memory file system that fills
// up, a folder mounted read-only, a file mounted over another so that a
// rename onto it fails. The test program moves into a mount namespace of its
// own when it starts, before any thread runs, so that what it mounts is seen
// by nobody else and goes away with it. That needs the privilege to mount
// (root in a container usually has it, an ordinary user does not); without
// it every helper answers false and the tests that need one skip.

#include <sched.h>
#include <sys/mount.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace qm::test {

inline bool EnterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    // Mounts made from here on must not travel back to the namespace the
    // program came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Decided while the program starts, single-threaded.
inline const bool kPrivateMounts = EnterPrivateMountNamespace();

// A memory file system of `bytes` bytes at folder (made when missing).
inline bool MountSmallDisk(const std::filesystem::path& folder, std::size_t bytes)
{
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    return kPrivateMounts && ::mount("qm-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// The folder, as it stands, made read-only in place.
inline bool MakeReadOnly(const std::filesystem::path& folder)
{
    return kPrivateMounts && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Shows source's file at target; target can then be neither renamed over nor
// removed (EBUSY), while its content reads as source's.
inline bool MountFileOver(const std::filesystem::path& source, const std::filesystem::path& target)
{
    return kPrivateMounts && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Undoes what one of the above mounted at path (the most recent first).
inline void Unmount(const std::filesystem::path& path)
{
    ::umount2(path.c_str(), MNT_DETACH);
}

} // namespace qm::test
