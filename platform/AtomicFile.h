#pragma once
// Replacing a file as a whole: the new content goes into a fresh file in the
// same folder, is flushed to disk and then renamed over the original, which
// keeps its permission bits and extended attributes. Until Commit() succeeds
// the original is never touched, and a TAtomicFile that is destroyed (or
// fails) without a commit removes its temporary file, as SIGINT and SIGTERM
// do, so a failure at any step loses nothing and leaves nothing behind.

#include "platform/RemovedOnSignal.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qm {

// Failures a test can ask the next atomic replacements of the process to
// suffer, to show that each of them leaves the original untouched.
struct TAtomicFileFaults {
    std::optional<std::uint64_t> FailWriteAfter; // bytes accepted before writes fail ("disk full")
    bool FailCreate = false;                     // the temporary file cannot be made
    bool FailSync = false;                       // flushing to disk fails
    bool FailRename = false;                     // the final rename fails
};

// Installs faults for the lifetime of the object, for every thread (a save
// may run on one of its own); one test at a time.
class TScopedAtomicFileFaults {
public:
    explicit TScopedAtomicFileFaults(const TAtomicFileFaults& faults);
    ~TScopedAtomicFileFaults();
    TScopedAtomicFileFaults(const TScopedAtomicFileFaults&) = delete;
    TScopedAtomicFileFaults& operator=(const TScopedAtomicFileFaults&) = delete;

private:
    TAtomicFileFaults FFaults;
    const TAtomicFileFaults* FPrevious;
};

// Runs the function on the replacing thread, for the lifetime of the
// object, after each atomic replacement's new content is complete and just
// before the original is replaced: a test changes the original there.
class TScopedAtomicFileHook {
public:
    explicit TScopedAtomicFileHook(std::function<void(const std::string& TargetPath)> BeforeReplace);
    ~TScopedAtomicFileHook();
    TScopedAtomicFileHook(const TScopedAtomicFileHook&) = delete;
    TScopedAtomicFileHook& operator=(const TScopedAtomicFileHook&) = delete;

private:
    std::function<void(const std::string&)> FBeforeReplace;
    const std::function<void(const std::string&)>* FPrevious;
};

class TAtomicFile {
public:
    // Creates the temporary file beside TargetPath (which must exist, or at
    // least its folder must) and notes which file the target is. Raises
    // EFileError when that is not possible, and before anything is written
    // when the target exists but is no regular file or the user may not
    // write it, or the user may not write its folder.
    explicit TAtomicFile(const std::string& TargetPath);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // The new content: a read-write stream over the temporary file. Writes
    // that the device refuses raise EWriteError naming the target.
    TStream& Stream();

    // Flushes the new content, gives it the original's permissions, its
    // extended attributes (its ACL among them) and its owner and group (as
    // far as the process may set them) and renames it over the original. Raises EFileError (and removes the
    // temporary file) on failure; the original then keeps its bytes. A
    // target that was removed, replaced or written to by someone else since
    // construction is left as it now is, with EFileError, so that their
    // change is not lost.
    void Commit();

    const std::string& TemporaryPath() const { return FTempPath; }
    const std::string& TargetPath() const { return FTargetPath; }

    class TContentStream;

private:
    void Discard() noexcept;

    // What identifies the target's content: the file (device and inode),
    // its size and its modification time; nothing when there is no target.
    struct TIdentity {
        std::uint64_t Device, Inode;
        std::int64_t Size, ModifiedSeconds, ModifiedNanoseconds;
        bool operator==(const TIdentity&) const = default;
    };
    static std::optional<TIdentity> IdentityOf(const std::string& path);

    std::string FTargetPath;
    std::optional<TIdentity> FTargetIdentity;
    std::string FTempPath;
    std::unique_ptr<TRemovedOnSignal> FRemovedOnSignal;
    int FFd = -1;
    std::unique_ptr<TContentStream> FStream;
    bool FCommitted = false;
};

} // namespace qm
