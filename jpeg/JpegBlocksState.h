#pragma once
// The libjpeg state behind TJpegBlocks, for the library's own writers.

#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegScan.h"
#include "jpeg/JpegStream.h"
#include "jpeg/LibJpeg.h"

#include <memory>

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
    // The whole picture's blocks; null while a stream decodes them row by
    // row.
    jvirt_barray_ptr* Blocks = nullptr;
    std::unique_ptr<detail::TBlockStream> Stream;
    // A stream's data: the file's own bytes, whose coded bits a writer may
    // copy instead of coding the blocks again.
    const std::uint8_t* Source = nullptr;
    std::size_t SourceSize = 0;
    // Our own walk of those bytes, made when a writer first asks; Walked
    // also when the walk found them unfit (WalkRefused says why).
    bool Walked = false;
    std::string WalkRefused;
    detail::TScanHeader Scan;
    std::vector<detail::TRowBoundary> ScanRows;

    // The blocks of iMCU row `row` of a component, its vertical sampling
    // factor's block rows. Inside a Guarded call holding Errors: a stream
    // decodes up to there, and finds damaged data there.
    JBLOCKARRAY Rows(int component, int row);
};

} // namespace qm::jpeg
