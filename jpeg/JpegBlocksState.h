#pragma once
// The libjpeg state behind TJpegBlocks, for the library's own writers.

#include "jpeg/JpegBlocks.h"
#include "jpeg/LibJpeg.h"

namespace qm::jpeg {

struct TJpegBlocks::TState
{
    TState();
    ~TState();
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    // Valid from a successful Read on; the decompressor is left after
    // jpeg_read_coefficients, which keeps the blocks until it is destroyed.
    jpeg_decompress_struct Info;
    detail::TErrorManager Errors;
    jvirt_barray_ptr* Blocks = nullptr;
};

} // namespace qm::jpeg
