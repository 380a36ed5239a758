#pragma once
// Files as byte streams, a self-removing temporary file, and the two file
// queries the program needs. Every failure names the file and gives the
// system's reason.

#include "platform/RemovedOnSignal.h"
#include "platform/Streams.h"

#include <string>

namespace qm {

class TFileStream : public TStream {
public:
    enum class TFileMode {
        fmOpenReadDenyWrite, // an existing file, read only; writers are kept out
        fmOpenReadWrite,     // an existing file, rewritten in place
        fmCreate             // a new or emptied file, read and write
    };

    // Raises EFileError when the file cannot be opened, is no regular file
    // (a named pipe or a device is refused without waiting on it), or when
    // another Quillmark stream holds a conflicting lock on it.
    TFileStream(const std::string& path, TFileMode mode);
    ~TFileStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    // EStreamError on a file opened for reading only.
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t size) override;
    // Hands what was written to the device (fsync).
    void Flush();

    const std::string& Path() const { return FPath; }
    TFileMode Mode() const { return FMode; }

private:
    friend class TTemporaryFile;
    TFileStream(int adoptedHandle, const std::string& path);

    [[noreturn]] void Fail(const char* what, int error) const;

    int FHandle = -1;
    // Kept here and passed to pread/pwrite, so that finding or moving the
    // position costs no system call.
    std::int64_t FPosition = 0;
    std::string FPath;
    TFileMode FMode;
};

// An empty file in the system's temporary folder ($TMPDIR, else /tmp),
// created with an unpredictable name and exclusively (mkstemp), readable and
// writable by the owner only, and removed when this object goes away or the
// program is ended by SIGINT or SIGTERM.
class TTemporaryFile {
public:
    // Raises EFileError when the file cannot be created.
    TTemporaryFile();
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::unique_ptr<TRemovedOnSignal> FRemovedOnSignal;
    std::unique_ptr<TFileStream> FStream;
};

// True when path names a regular file (through symbolic links): the only
// kind that TFileStream opens, as a named pipe or a device would keep a
// reader waiting or never end.
bool IsRegularFile(const std::string& path);
// True when path names an existing file that is not a folder.
bool FileExists(const std::string& path);
// Removes the file: true when it was removed, false when there was none;
// raises EFileError for any other failure.
bool DeleteFile(const std::string& path);

} // namespace qm
