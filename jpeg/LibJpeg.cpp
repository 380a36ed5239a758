/*
 * Turns libjpeg's fatal errors, and warnings that may mean damaged blocks, into a long jump to the
 * guarded call in progress, and lets the encoder write into a growing vector. libjpeg reaches both
 * through function pointers: the error hooks end in Fail, which leaves the text in the manager's
 * Target before jumping, while the destination hooks size, double and finally trim the vector. The
 * compressor and decompressor wrappers install the error manager before creating the libjpeg
 * object, since creation can itself fail.
 */
#include "jpeg/LibJpeg.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace qm::jpeg::detail {

namespace {

[[noreturn]] void JumpBack(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Fail(info, message);
}

void ErrorExit(j_common_ptr info)
{
    JumpBack(info);
}

// Whether a warning leaves the coefficients as the file meant them. Stray
// bytes between header segments or before the end-of-image marker are
// padding that editors and cameras leave; anything else (a premature end, a
// bad code, a broken progression) would let garbage blocks through into a
// kept picture.
bool HarmlessWarning(const TErrorManager& manager)
{
    const jpeg_error_mgr& errors = manager.Pub;
    switch (errors.msg_code) {
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return true;
    case JWRN_EXTRANEOUS_DATA:
        // For this warning, parameter 1 is the marker found after the stray bytes.
        return manager.InHeader || errors.msg_parm.i[1] == JPEG_EOI;
    default:
        return false;
    }
}

void EmitMessage(j_common_ptr info, int level)
{
    // Negative levels are warnings; trace messages, at zero and above, are dropped. The cast
    // relies on Pub being the manager's first member.
    if (level < 0 && !HarmlessWarning(*reinterpret_cast<const TErrorManager*>(info->err)))
        JumpBack(info);
}

void InitDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<TVectorDestination*>(info->dest);
    // The failure is only noted in the handler, because ERREXIT1 leaves by longjmp, which must not
    // jump out of a catch block.
    bool failed = false;
    try {
        destination->Out->resize(destination->InitialSize);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    destination->Pub.next_output_byte = destination->Out->data();
    destination->Pub.free_in_buffer = destination->Out->size();
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<TVectorDestination*>(info->dest);
    // libjpeg calls this only when the buffer is full, so the whole size counts as written. A full
    // 4096 bytes become 8192, and writing resumes at offset 4096; the pointer is taken anew
    // because resize may move the storage.
    const std::size_t used = destination->Out->size();
    bool failed = false;
    try {
        destination->Out->resize(used * 2);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 11);
    destination->Pub.next_output_byte = destination->Out->data() + used;
    destination->Pub.free_in_buffer = destination->Out->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<TVectorDestination*>(info->dest);
    // Cuts the unwritten tail: 8192 bytes with 3000 free leave 5192.
    destination->Out->resize(destination->Out->size() - destination->Pub.free_in_buffer);
}

} // namespace

void Fail(j_common_ptr info, const char* message)
{
    auto* manager = reinterpret_cast<TErrorManager*>(info->err);
    if (manager->Target == nullptr)
        std::terminate(); // a libjpeg call outside Guarded is a fault of ours
    // Copied before the jump, since message may live in a stack frame that the jump abandons;
    // longer text is truncated.
    std::snprintf(manager->Target->Message, sizeof manager->Target->Message, "%s", message);
    manager->Target->What = manager->What;
    std::longjmp(manager->Target->Buffer, 1);
}

jpeg_error_mgr* InstallErrorManager(TErrorManager& manager)
{
    jpeg_std_error(&manager.Pub);
    manager.Pub.error_exit = ErrorExit;
    manager.Pub.emit_message = EmitMessage;
    return &manager.Pub;
}

void InstallVectorDestination(jpeg_compress_struct& info, TVectorDestination& destination,
                              std::vector<std::uint8_t>& out, std::size_t initialSize)
{
    destination.Pub.init_destination = InitDestination;
    destination.Pub.empty_output_buffer = EmptyOutputBuffer;
    destination.Pub.term_destination = TermDestination;
    destination.Out = &out;
    // The floor also keeps the size above zero, from which doubling could never grow.
    destination.InitialSize = initialSize < 4096 ? 4096 : initialSize;
    info.dest = &destination.Pub;
}

TCompressor::TCompressor()
{
    std::memset(&Info, 0, sizeof Info);
    Info.err = InstallErrorManager(Errors);
    Guarded(Errors, "Cannot start the JPEG encoder", [&] { jpeg_create_compress(&Info); });
}

TCompressor::~TCompressor()
{
    jpeg_destroy_compress(&Info);
}

TDecompressor::TDecompressor()
{
    std::memset(&Info, 0, sizeof Info);
    Info.err = InstallErrorManager(Errors);
    Guarded(Errors, "Cannot start the JPEG decoder", [&] { jpeg_create_decompress(&Info); });
}

TDecompressor::~TDecompressor()
{
    jpeg_destroy_decompress(&Info);
}

} // namespace qm::jpeg::detail
