#pragma once
// What the library's sources share around libjpeg: an error manager that
// turns libjpeg's errors (and its warnings about corrupt data) into
// EJpegError, and a memory destination that grows a std::vector.
//
// libjpeg reports an error by calling error_exit, which must not return, and
// it is C code: a C++ exception must not unwind through it. So error_exit
// jumps back to a setjmp in Guarded, which throws from there. The body given
// to Guarded must therefore hold no object with a destructor of its own:
// the jump would skip it.

#include "jpeg/JpegError.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace qm::jpeg::detail {

struct TJumpTarget
{
    std::jmp_buf Buffer;
    char Message[JMSG_LENGTH_MAX];
    // What the codec that failed was doing, when it says so itself.
    const char* What = nullptr;
};

struct TErrorManager
{
    jpeg_error_mgr Pub;
    TJumpTarget* Target = nullptr;
    // While the segments before the first scan are read: stray bytes there
    // lie between metadata segments, not in the blocks.
    bool InHeader = false;
    // What this codec's errors say it was doing, in place of the Guarded
    // call's words: a photo read as a writer takes its rows fails reading.
    const char* What = nullptr;
};

// The libjpeg error manager to set as a codec's err.
jpeg_error_mgr* InstallErrorManager(TErrorManager& manager);

// Raises an error of our own from inside a libjpeg callback, as libjpeg
// raises its own: back to the Guarded call that holds the codec.
[[noreturn]] void Fail(j_common_ptr info, const char* message);

// Guarded calls may nest (a writer that asks a reader for rows it decodes
// only then): each gives the managers back to the call around it.
template <std::size_t N, class TBody>
void Guarded(TErrorManager* const (&managers)[N], const char* what, TBody&& body)
{
    TJumpTarget target;
    TJumpTarget* outer[N] = {};
    for (std::size_t i = 0; i < N; ++i) {
        outer[i] = managers[i]->Target;
        managers[i]->Target = &target;
    }
    const auto giveBack = [&] {
        for (std::size_t i = 0; i < N; ++i)
            managers[i]->Target = outer[i];
    };
    if (setjmp(target.Buffer) != 0) {
        giveBack();
        throw EJpegError(std::string(target.What != nullptr ? target.What : what) + ": " + target.Message);
    }
    try {
        body();
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
}

template <class TBody>
void Guarded(TErrorManager& manager, const char* what, TBody&& body)
{
    TErrorManager* const managers[] = {&manager};
    Guarded(managers, what, static_cast<TBody&&>(body));
}

// Output goes to *Out, which keeps exactly the written bytes after
// term_destination.
struct TVectorDestination
{
    jpeg_destination_mgr Pub;
    std::vector<std::uint8_t>* Out = nullptr;
    std::size_t InitialSize = 0;
};

void InstallVectorDestination(jpeg_compress_struct& info, TVectorDestination& destination,
                              std::vector<std::uint8_t>& out, std::size_t initialSize);

// A compressor that owns its libjpeg state; created and destroyed outside any
// Guarded body, so that a jump never skips its destruction.
class TCompressor
{
public:
    TCompressor();
    ~TCompressor();
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;

    jpeg_compress_struct Info;
    TErrorManager Errors;
    TVectorDestination Destination;
};

// A decompressor that owns its libjpeg state, likewise.
class TDecompressor
{
public:
    TDecompressor();
    ~TDecompressor();
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;

    jpeg_decompress_struct Info;
    TErrorManager Errors;
};

} // namespace qm::jpeg::detail
