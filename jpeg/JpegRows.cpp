#include "jpeg/JpegRows.h"

#include <cstdio> // jpeglib.h needs FILE
#include <csetjmp>

#include <jpeglib.h>

namespace qm::jpeg {
namespace {

// libjpeg reports errors by calling back; the callback jumps back to the
// function that started the work, with the message kept. That function
// holds nothing that needs destroying across the jump.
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

// A warning is damage in the data (a file cut short, a bad Huffman code):
// refused rather than passing grey rows on.
void WarningIsError(j_common_ptr info, int level)
{
    if (level < 0)
        JumpBack(info);
}

// C objects only between setjmp and the jump; answers false with
// error->Message set.
bool DecodeRows(const std::uint8_t* data, std::size_t size, int first, int count, TErrorJump* error,
                std::vector<std::uint8_t>& rows)
{
    jpeg_decompress_struct in;
    in.err = &error->Manager;
    volatile bool created = false;
    if (setjmp(error->Back)) {
        if (created)
            jpeg_destroy_decompress(&in);
        return false;
    }
    jpeg_create_decompress(&in);
    created = true;
    jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
    jpeg_read_header(&in, TRUE);
    in.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&in);
    if (first < 0 || count < 0 || JDIMENSION(first) + JDIMENSION(count) > in.output_height) {
        std::snprintf(error->Message, sizeof error->Message, "rows %d to %d are outside the picture", first,
                      first + count);
        jpeg_destroy_decompress(&in);
        return false;
    }
    const std::size_t stride = std::size_t(in.output_width) * 4;
    rows.resize(stride * std::size_t(count));
    // A source that gives no rows would loop for ever; libjpeg's memory
    // source never does, but a guard costs nothing.
    bool stalled = false;
    for (JDIMENSION skipped = 0; !stalled && skipped < JDIMENSION(first);) {
        const JDIMENSION step = jpeg_skip_scanlines(&in, JDIMENSION(first) - skipped);
        stalled = step == 0;
        skipped += step;
    }
    for (int y = 0; !stalled && y < count;) {
        JSAMPROW row = rows.data() + stride * std::size_t(y);
        const JDIMENSION step = jpeg_read_scanlines(&in, &row, 1);
        stalled = step == 0;
        y += int(step);
    }
    if (stalled) {
        std::snprintf(error->Message, sizeof error->Message, "the picture data gives no more rows");
        jpeg_destroy_decompress(&in);
        return false;
    }
    // Rows below are never decoded.
    jpeg_abort_decompress(&in);
    jpeg_destroy_decompress(&in);
    return true;
}

} // namespace

std::vector<std::uint8_t> DecodeJpegRows(const std::uint8_t* data, std::size_t size, int first, int count)
{
    TErrorJump error;
    jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JumpBack;
    error.Manager.emit_message = WarningIsError;
    error.Message[0] = '\0';
    std::vector<std::uint8_t> rows;
    if (!DecodeRows(data, size, first, count, &error, rows))
        throw EJpegError(error.Message);
    return rows;
}

} // namespace qm::jpeg
