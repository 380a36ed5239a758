#include "batch/JpegRows.h"

#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <csetjmp>

#include <jpeglib.h>

namespace qm {
namespace {

// libjpeg reports errors by calling back; the callback jumps back to the
// function that started the work, with the message kept. Those functions
// hold nothing that needs destroying across the jump.
struct TErrorJump {
    jpeg_error_mgr Manager;
    std::jmp_buf Back;
    char Message[JMSG_LENGTH_MAX];
};

void JumpBack(j_common_ptr info)
{
    auto* error = reinterpret_cast<TErrorJump*>(info->err);
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Back, 1);
}

// A warning is damage in the data (a file cut short, a bad Huffman code);
// the row path refuses such a file rather than pass grey rows on.
void WarningIsError(j_common_ptr info, int level)
{
    if (level < 0)
        JumpBack(info);
}

void Install(TErrorJump& error)
{
    jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JumpBack;
    error.Manager.emit_message = WarningIsError;
    error.Message[0] = '\0';
}

constexpr int kIccMarker = JPEG_APP0 + 2;

// The whole job with C objects only, so that a jump skips no destructor.
// Answers false with error->Message set.
bool EncodeRows(const TJpegBarJob& job, TErrorJump* error, unsigned char** out, unsigned long* outSize)
{
    jpeg_decompress_struct in;
    jpeg_compress_struct outInfo;
    in.err = &error->Manager;
    outInfo.err = &error->Manager;
    volatile bool inCreated = false, outCreated = false;
    if (setjmp(error->Back)) {
        if (inCreated)
            jpeg_destroy_decompress(&in);
        if (outCreated)
            jpeg_destroy_compress(&outInfo);
        return false;
    }
    jpeg_create_decompress(&in);
    inCreated = true;
    jpeg_mem_src(&in, job.Source, static_cast<unsigned long>(job.SourceSize));
    jpeg_save_markers(&in, kIccMarker, 0xFFFF);
    jpeg_read_header(&in, TRUE);
    in.out_color_space = JCS_RGB;
    jpeg_start_decompress(&in);
    const JDIMENSION width = in.output_width;

    jpeg_create_compress(&outInfo);
    outCreated = true;
    jpeg_mem_dest(&outInfo, out, outSize);
    outInfo.image_width = width;
    outInfo.image_height = JDIMENSION(job.Rows + job.BarRows);
    outInfo.input_components = 3;
    outInfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&outInfo);
    jpeg_set_quality(&outInfo, job.Quality, TRUE);
    jpeg_start_compress(&outInfo, TRUE);
    for (jpeg_saved_marker_ptr m = in.marker_list; m; m = m->next)
        if (m->marker == kIccMarker)
            jpeg_write_marker(&outInfo, m->marker, m->data, m->data_length);

    JSAMPARRAY row = (*in.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&in), JPOOL_IMAGE, width * 3, 1);
    auto writeBar = [&] {
        for (int y = 0; y < job.BarRows; ++y) {
            JSAMPROW barRow = const_cast<JSAMPROW>(job.Bar + std::size_t(y) * job.BarStride);
            jpeg_write_scanlines(&outInfo, &barRow, 1);
        }
    };
    if (job.BarFirst)
        writeBar();
    for (int y = 0; y < job.FirstRow; ++y)
        jpeg_read_scanlines(&in, row, 1);
    for (int y = 0; y < job.Rows; ++y) {
        jpeg_read_scanlines(&in, row, 1);
        jpeg_write_scanlines(&outInfo, row, 1);
    }
    if (!job.BarFirst)
        writeBar();
    jpeg_finish_compress(&outInfo);
    jpeg_destroy_compress(&outInfo);
    outCreated = false;
    // Rows below those kept (an earlier bar) are never decoded.
    jpeg_abort_decompress(&in);
    jpeg_destroy_decompress(&in);
    return true;
}

} // namespace

void TFreeDeleter::operator()(std::uint8_t* p) const
{
    std::free(p);
}

std::optional<TJpegRowsInfo> PeekJpegRows(const std::uint8_t* data, std::size_t size)
{
    TErrorJump error;
    Install(error);
    jpeg_decompress_struct in;
    in.err = &error.Manager;
    if (setjmp(error.Back)) {
        jpeg_destroy_decompress(&in);
        return std::nullopt;
    }
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
    jpeg_read_header(&in, TRUE);
    const J_COLOR_SPACE model = in.jpeg_color_space;
    const TJpegRowsInfo info{int(in.image_width), int(in.image_height),
                             model == JCS_YCbCr || model == JCS_RGB || model == JCS_GRAYSCALE};
    jpeg_destroy_decompress(&in);
    return info;
}

TJpegBytes EncodeWithBar(const TJpegBarJob& job)
{
    TErrorJump error;
    Install(error);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool done = EncodeRows(job, &error, &out, &outSize);
    TJpegBytes bytes{std::unique_ptr<std::uint8_t, TFreeDeleter>(out), std::size_t(outSize)};
    if (!done)
        throw EJpegRowsError(error.Message);
    return bytes;
}

} // namespace qm
