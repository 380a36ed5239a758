#pragma once
// Replacing a file as a whole: the new content goes into a fresh file in the
// same folder, is flushed to disk and then renamed over the original, which
// keeps its permission bits. Until Commit() succeeds the original is never
// touched, and a TAtomicFile that is destroyed (or fails) without a commit
// removes its temporary file, so a failure at any step loses nothing.

#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qm {

// Failures a test can ask the next atomic replacements on this thread to
// suffer, to show that each of them leaves the original untouched.
struct TAtomicFileFaults {
    std::optional<std::uint64_t> FailWriteAfter; // bytes accepted before writes fail ("disk full")
    bool FailCreate = false;                     // the temporary file cannot be made
    bool FailSync = false;                       // flushing to disk fails
    bool FailRename = false;                     // the final rename fails
};

// Installs faults for the lifetime of the object on the calling thread.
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

class TAtomicFile {
public:
    // Creates the temporary file beside TargetPath (which must exist, or at
    // least its folder must). Raises EFileError when that is not possible.
    explicit TAtomicFile(const std::string& TargetPath);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // The new content: a read-write stream over the temporary file. Writes
    // that the device refuses raise EWriteError.
    TStream& Stream();

    // Flushes the new content, gives it the original's permissions and
    // renames it over the original. Raises EFileError (and removes the
    // temporary file) on failure; the original then keeps its bytes.
    void Commit();

    const std::string& TemporaryPath() const { return FTempPath; }
    const std::string& TargetPath() const { return FTargetPath; }

    class TContentStream;

private:
    void Discard() noexcept;

    std::string FTargetPath;
    std::string FTempPath;
    int FFd = -1;
    std::unique_ptr<TContentStream> FStream;
    bool FCommitted = false;
};

} // namespace qm
