#include "platform/AtomicFile.h"

#include "platform/Exceptions.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <vector>

namespace qm {

namespace {

// The whole process's: a program may do its saves on a thread of its own.
std::atomic<const TAtomicFileFaults*> CurrentFaults = nullptr;
std::atomic<const std::function<void(const std::string&)>*> CurrentHook = nullptr;

std::string ErrnoText(int error) { return std::strerror(error); }

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int error)
{
    throw EFileError(what + " \"" + path + "\": " + ErrnoText(error));
}

// The file that a rename must replace: a symbolic link is followed so that
// the link stays and the file it names gets the new bytes.
std::string ResolveTarget(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes the rename itself durable; a folder that cannot be opened or synced
// (some file systems refuse) does not undo a rename that already happened.
void SyncFolder(const std::string& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

// The temporary file as a stream. Every write counts towards an injected
// "disk full", so a test can fail the content at any byte.
class TAtomicFile::TContentStream : public TStream {
public:
    explicit TContentStream(const TAtomicFile& owner) : FOwner(owner) {}

    std::size_t Read(void* buffer, std::size_t count) override
    {
        for (;;) {
            const ssize_t n = ::read(Handle(), buffer, count);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw EReadError();
        }
    }

    std::size_t Write(const void* buffer, std::size_t count) override
    {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        std::size_t allowed = count;
        if (const TAtomicFileFaults* faults = CurrentFaults; faults && faults->FailWriteAfter) {
            const std::uint64_t limit = *faults->FailWriteAfter;
            const std::uint64_t room = limit > FWritten ? limit - FWritten : 0;
            if (room < count)
                allowed = static_cast<std::size_t>(room);
        }
        std::size_t done = 0;
        while (done < allowed) {
            const ssize_t n = ::write(Handle(), bytes + done, allowed - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail(errno);
            }
            done += static_cast<std::size_t>(n);
            FWritten += static_cast<std::uint64_t>(n);
        }
        if (allowed < count)
            Fail(ENOSPC);
        return count;
    }

    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                           : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
        const off_t result = ::lseek(Handle(), static_cast<off_t>(offset), whence);
        if (result < 0)
            throw ESeekError();
        return static_cast<std::int64_t>(result);
    }

    void SetSize(std::int64_t size) override
    {
        if (size < 0)
            throw ESeekError();
        if (::ftruncate(Handle(), static_cast<off_t>(size)) != 0)
            Fail(errno);
        if (Position() > size)
            SetPosition(size);
    }

private:
    int Handle() const
    {
        if (FOwner.FFd < 0)
            throw EWriteError("the file is closed");
        return FOwner.FFd;
    }

    // The user asked for the target, so the reason names it.
    [[noreturn]] void Fail(int error) const
    {
        throw EWriteError("cannot write file \"" + FOwner.FTargetPath + "\": " + ErrnoText(error));
    }

    const TAtomicFile& FOwner;
    std::uint64_t FWritten = 0;
};

TScopedAtomicFileFaults::TScopedAtomicFileFaults(const TAtomicFileFaults& faults)
    : FFaults(faults), FPrevious(CurrentFaults)
{
    CurrentFaults = &FFaults;
}

TScopedAtomicFileFaults::~TScopedAtomicFileFaults() { CurrentFaults = FPrevious; }

TScopedAtomicFileHook::TScopedAtomicFileHook(std::function<void(const std::string&)> BeforeReplace)
    : FBeforeReplace(std::move(BeforeReplace)), FPrevious(CurrentHook)
{
    CurrentHook = &FBeforeReplace;
}

TScopedAtomicFileHook::~TScopedAtomicFileHook() { CurrentHook = FPrevious; }

std::optional<TAtomicFile::TIdentity> TAtomicFile::IdentityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return TIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                     static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

TAtomicFile::TAtomicFile(const std::string& TargetPath)
    : FTargetPath(ResolveTarget(TargetPath)), FTargetIdentity(IdentityOf(FTargetPath))
{
    // A rename would put a file in the place of a named pipe or a device.
    if (FTargetIdentity && !IsRegularFile(FTargetPath))
        throw EFileError("Cannot save \"" + FTargetPath + "\": not a regular file");
    // A rename needs only the folder's permission, so it would replace a file
    // that its owner protected from writing. Such a file is refused, as a
    // write in place would be.
    if (FTargetIdentity && ::faccessat(AT_FDCWD, FTargetPath.c_str(), W_OK, AT_EACCESS) != 0)
        throw EFileError("Cannot save \"" + FTargetPath + "\": the file is write-protected (" + ErrnoText(errno) + ")");
    if (::faccessat(AT_FDCWD, FolderOf(FTargetPath).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw EFileError("Cannot save \"" + FTargetPath + "\": its folder is write-protected (" + ErrnoText(errno) +
                         ")");
    // A hidden name beside the target: same folder means same file system,
    // so the final rename cannot turn into a copy.
    std::string pattern = FolderOf(FTargetPath) + "/." + NameOf(FTargetPath) + ".qm-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (const TAtomicFileFaults* faults = CurrentFaults; faults && faults->FailCreate)
        RaiseFileError("Cannot create a file beside", FTargetPath, EACCES);
    FFd = TRemovedOnSignal::CreateFile(name.data(), O_CLOEXEC, FRemovedOnSignal);
    if (FFd < 0)
        RaiseFileError("Cannot create a file beside", FTargetPath, errno);
    FTempPath = name.data();
    FStream = std::make_unique<TContentStream>(*this);
}

TAtomicFile::~TAtomicFile()
{
    if (!FCommitted)
        Discard();
}

void TAtomicFile::Discard() noexcept
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTempPath.empty()) {
        ::unlink(FTempPath.c_str());
        FTempPath.clear();
    }
    FRemovedOnSignal.reset();
}

TStream& TAtomicFile::Stream() { return *FStream; }

void TAtomicFile::Commit()
{
    if (FFd < 0 || FCommitted)
        throw EFileError("Cannot replace \"" + FTargetPath + "\": nothing to commit");
    try {
        // The new file gets the original's permission bits, extended
        // attributes (and owner, where the process may set it); a target that
        // does not exist yet gets what a newly created file would.
        struct stat original {};
        if (::stat(FTargetPath.c_str(), &original) == 0) {
            // Owner first: a change of owner or group clears the set-id bits,
            // which the mode then restores. An unprivileged user may keep the
            // group (when a member of it) but not another user's ownership.
            if (::fchown(FFd, original.st_uid, original.st_gid) != 0)
                (void)::fchown(FFd, static_cast<uid_t>(-1), original.st_gid);
            // On a file with an ACL the group bits of the mode stand for the
            // ACL's mask: without the ACL they would give the whole mask to
            // the owning group. Set after the ACL, the mode sets the mask
            // again and leaves the group's own entry as the ACL says.
            CopyExtendedAttributes(FTargetPath, FFd);
            if (::fchmod(FFd, original.st_mode & 07777) != 0)
                RaiseFileError("Cannot set the permissions of the new content of", FTargetPath, errno);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::fchmod(FFd, 0666 & ~mask) != 0)
                RaiseFileError("Cannot set the permissions of the new content of", FTargetPath, errno);
        }
        const TAtomicFileFaults* faults = CurrentFaults;
        if ((faults && faults->FailSync) || ::fsync(FFd) != 0)
            RaiseFileError("Cannot flush the new content of", FTargetPath,
                           faults && faults->FailSync ? EIO : errno);
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0)
            RaiseFileError("Cannot close the new content of", FTargetPath, errno);
        if (const std::function<void(const std::string&)>* hook = CurrentHook)
            (*hook)(FTargetPath);
        // Someone else's change of the target since it was read would be
        // lost by the rename. What remains between this test and the rename
        // is a window of a few system calls.
        if (const std::optional<TIdentity> now = IdentityOf(FTargetPath); now != FTargetIdentity)
            throw EFileError("Cannot replace \"" + FTargetPath + "\": " +
                             (!FTargetIdentity ? "another program created it during the save"
                              : !now           ? "it was removed during the save"
                                               : "another program changed it during the save"));
        if (faults && faults->FailRename)
            RaiseFileError("Cannot replace", FTargetPath, EXDEV);
        if (::rename(FTempPath.c_str(), FTargetPath.c_str()) != 0)
            RaiseFileError("Cannot replace", FTargetPath, errno);
    } catch (...) {
        Discard();
        throw;
    }
    FCommitted = true;
    FTempPath.clear();
    FRemovedOnSignal.reset();
    SyncFolder(FolderOf(FTargetPath));
}

} // namespace qm
