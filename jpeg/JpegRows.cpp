/*
 * Decodes a band of rows from a JPEG in memory, skipping down to its first row and stopping after
 * its last. The header is read and decompression started before the range is checked, since the
 * check needs the output height. Decoding ends with an abort because libjpeg refuses to finish
 * normally while rows are unread.
 */
#include "jpeg/JpegRows.h"

#include "jpeg/LibJpeg.h"

namespace qm::jpeg {

using detail::Guarded;

std::vector<std::uint8_t> DecodeJpegRows(const std::uint8_t* data, std::size_t size, int first, int count)
{
    detail::TDecompressor decoder;
    jpeg_decompress_struct& in = decoder.Info;
    Guarded(decoder.Errors, "Cannot read the JPEG's rows", [&] {
        decoder.Errors.InHeader = true;
        jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
        jpeg_read_header(&in, TRUE);
        decoder.Errors.InHeader = false;
        // Has to be set after the header is read, which chooses a default, and before
        // decompression starts.
        in.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&in);
    });
    // The signs are tested before the conversion to unsigned, where a negative number would turn
    // huge. Two non-negative ints cannot overflow the unsigned sum.
    if (first < 0 || count < 0 || JDIMENSION(first) + JDIMENSION(count) > in.output_height)
        throw EJpegError("rows " + std::to_string(first) + " to " + std::to_string(first + count) +
                         " are outside the picture");
    const std::size_t stride = std::size_t(in.output_width) * 4;
    std::vector<std::uint8_t> rows(stride * std::size_t(count));
    // A source that gives no rows would loop for ever; libjpeg's memory
    // source never does, but a guard costs nothing.
    bool stalled = false;
    Guarded(decoder.Errors, "Cannot read the JPEG's rows", [&] {
        for (JDIMENSION skipped = 0; !stalled && skipped < JDIMENSION(first);) {
            // One call may skip fewer rows than asked for, so the loop goes on with the remainder.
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
        // Rows below are never decoded.
        jpeg_abort_decompress(&in);
    });
    if (stalled)
        throw EJpegError("the picture data gives no more rows");
    return rows;
}

} // namespace qm::jpeg
