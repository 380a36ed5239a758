#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

std::string Describe(const char* what, const std::string& path, int error)
{
    return std::string(what) + " \"" + path + "\": " + std::strerror(error);
}

// Only regular files are read and replaced: a named pipe blocks its reader
// until another program writes, and a device may never end.
bool IsRegular(const struct stat& info) { return S_ISREG(info.st_mode); }

std::string NotRegular(const std::string& path) { return "Cannot open file \"" + path + "\": not a regular file"; }

// POSIX has no share modes. The nearest equivalent of "writes denied to
// others" is an advisory lock: readers take it shared and writers exclusive,
// so two Quillmark streams never read a file that the other is rewriting.
// Programs that do not ask for the lock are not kept out.
int LockFor(TFileStream::TFileMode mode)
{
    return mode == TFileStream::TFileMode::fmOpenReadDenyWrite ? LOCK_SH : LOCK_EX;
}

int OpenFlags(TFileStream::TFileMode mode)
{
    switch (mode) {
    case TFileStream::TFileMode::fmOpenReadDenyWrite: return O_RDONLY;
    case TFileStream::TFileMode::fmOpenReadWrite: return O_RDWR;
    case TFileStream::TFileMode::fmCreate: return O_RDWR | O_CREAT | O_TRUNC;
    }
    return O_RDONLY;
}

} // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode)
    : FPath(path), FMode(mode)
{
    // fmCreate truncates only after the lock is held, so that a file another
    // stream is reading is not emptied under it.
    // Not blocking in the open: opening a named pipe would wait for a
    // writer. What is not a regular file is refused before any read.
    const int flags = OpenFlags(mode) & ~O_TRUNC;
    do {
        FHandle = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
        throw EFileError(Describe(mode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file", path, errno));
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
        const int error = errno;
        ::close(FHandle);
        throw EFileError(Describe("Cannot open file", path, error));
    }
    if (!IsRegular(info)) {
        ::close(FHandle);
        throw EFileError(S_ISDIR(info.st_mode) ? Describe("Cannot open file", path, EISDIR)
                                               : NotRegular(path));
    }
    (void)::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
    int result = 0;
    do {
        result = ::flock(FHandle, LockFor(mode) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(FHandle);
        throw EFileError(Describe("Cannot open file", path, error) + " (it is in use)");
    }
    if (mode == TFileMode::fmCreate && ::ftruncate(FHandle, 0) != 0) {
        const int error = errno;
        ::close(FHandle);
        throw EFileError(Describe("Cannot create file", path, error));
    }
}

TFileStream::TFileStream(int adoptedHandle, const std::string& path)
    : FHandle(adoptedHandle), FPath(path), FMode(TFileMode::fmCreate)
{
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

void TFileStream::Fail(const char* what, int error) const
{
    throw EFileError(Describe(what, FPath, error));
}

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(FHandle, bytes + got, count - got, static_cast<off_t>(FPosition + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot read file", errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    FPosition += static_cast<std::int64_t>(got);
    return got;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    if (FMode == TFileMode::fmOpenReadDenyWrite)
        throw EStreamError();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(FHandle, bytes + done, count - done, static_cast<off_t>(FPosition + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError(Describe("cannot write file", FPath, errno));
        }
        if (n == 0)
            throw EWriteError(Describe("cannot write file", FPath, ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    FPosition += static_cast<std::int64_t>(done);
    return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FPosition; break;
    case TSeekOrigin::soEnd: base = Size(); break;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        throw ESeekError();
    FPosition = target;
    return FPosition;
}

std::int64_t TFileStream::Size()
{
    struct stat info {};
    if (::fstat(FHandle, &info) != 0)
        Fail("Cannot query file", errno);
    return static_cast<std::int64_t>(info.st_size);
}

void TFileStream::SetSize(std::int64_t size)
{
    if (FMode == TFileMode::fmOpenReadDenyWrite)
        throw EStreamError();
    if (size < 0)
        throw ESeekError();
    int result = 0;
    do {
        result = ::ftruncate(FHandle, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        throw EWriteError(Describe("cannot resize file", FPath, errno));
    if (FPosition > size)
        FPosition = size;
}

void TFileStream::Flush()
{
    if (::fsync(FHandle) != 0 && errno != EINVAL)
        throw EWriteError(Describe("cannot flush file", FPath, errno));
}

// --- TTemporaryFile --------------------------------------------------------

TTemporaryFile::TTemporaryFile()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    std::string pattern = (folder / "quillmark-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp picks an unpredictable name and creates it with O_EXCL and
    // mode 0600, so nobody can plant or read the file.
    const int handle = TRemovedOnSignal::CreateFile(name.data(), O_CLOEXEC, FRemovedOnSignal);
    if (handle < 0)
        throw EFileError(Describe("Cannot create temporary file", pattern, errno));
    FPath = name.data();
    try {
        FStream.reset(new TFileStream(handle, FPath));
    } catch (...) {
        ::close(handle);
        ::unlink(FPath.c_str());
        throw;
    }
}

TTemporaryFile::~TTemporaryFile()
{
    FStream.reset();
    ::unlink(FPath.c_str());
}

// --- File queries ----------------------------------------------------------

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && IsRegular(info);
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw EFileError(Describe("Cannot delete file", path, errno));
}

} // namespace qm
