#pragma once
// A photo's blocks decoded only as a writer asks for them, a few iMCU rows
// at a time, so that keeping the blocks of a 24-megapixel photo costs a few
// hundred kilobytes instead of seventy megabytes.
//
// libjpeg's coefficient reader (jpeg_read_coefficients) decodes the whole
// scan into arrays as tall as the picture. It can also suspend when its
// source has no more data (ISO/IEC 10918-1 data is read front to back), and
// it stores each iMCU row through the memory manager's access_virt_barray.
// So the source hands the entropy-coded data out in slices, suspending the
// reader whenever a slice is used up, and the memory manager's hooks put
// each decoded iMCU row into a short queue of row buffers instead of the
// whole-picture arrays, which are requested one iMCU row tall.
//
//   data:    [ header ... SOS | entropy-coded data ........................ | EOI ]
//   window:  [ given whole    | slice | slice | ... (given as rows are asked for)  ]
//   queue:   rows First .. First + size - 1; rows behind the last one asked
//            for are let go of but for kRowsBehind.
//
// Only a single-scan JPEG can be read this way: a progressive one refines
// every block in later scans.

#include "jpeg/LibJpeg.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace qm::jpeg::detail {

class TBlockStream
{
public:
    // Becomes the decoder's source and hooks its memory manager; before
    // jpeg_read_header. The data must outlive the stream.
    TBlockStream(jpeg_decompress_struct& info, const std::uint8_t* data, std::size_t size);
    ~TBlockStream();
    TBlockStream(const TBlockStream&) = delete;
    TBlockStream& operator=(const TBlockStream&) = delete;

    // After the header of a single-scan JPEG: the reader set up, and the
    // first slice decoded. Inside a Guarded call holding the decoder.
    void Start();

    // Gives the rest of the data at once and lets the reader keep whole
    // arrays, for a JPEG that turned out to hold several scans.
    void ReadWhole();

    // The blocks of iMCU row `row` of a component: its vertical sampling
    // factor's block rows. Rows are asked for front to back; one that was
    // let go of raises. Inside a Guarded call holding the decoder: damaged
    // data is found here, as the rows are decoded.
    JBLOCKARRAY Rows(int component, int row);

private:
    struct TRow
    {
        JBLOCK* Blocks = nullptr;
        JBLOCKROW Pointers[MAX_COMPONENTS * MAX_SAMP_FACTOR] = {};
    };

    static TBlockStream& Of(j_common_ptr info);
    static void InitSource(j_decompress_ptr info);
    static boolean FillInput(j_decompress_ptr info);
    static void SkipInput(j_decompress_ptr info, long count);
    static void TermSource(j_decompress_ptr info);
    static jvirt_barray_ptr RequestArray(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                         JDIMENSION rows, JDIMENSION maxAccess);
    static JBLOCKARRAY AccessArray(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                                   boolean writable);

    // The row buffer of iMCU row `row`, made (zeroed) when the reader first
    // reaches it.
    TRow& RowFor(int row);
    void Widen(std::size_t bytes);
    void DecodeThrough(int row);
    void LetGoBefore(int row);

    jpeg_decompress_struct& FInfo;
    jpeg_source_mgr FSource{};
    const std::uint8_t* FEnd;
    const std::uint8_t* FWindowEnd;
    bool FStreaming = false;
    bool FFinished = false;
    // libjpeg's own hooks, for arrays that are not the photo's blocks.
    jvirt_barray_ptr (*FRequest)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
    JBLOCKARRAY (*FAccess)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
    std::vector<jvirt_barray_ptr> FArrays; // the blocks of component 0, 1, ...
    std::vector<std::size_t> FRowOffsets;  // each component's first block in a row buffer
    std::size_t FBlocksPerRow = 0;         // blocks of all components in one iMCU row
    std::deque<TRow> FRows;                // iMCU rows FFirst, FFirst + 1, ...
    std::vector<JBLOCK*> FSpare;
    int FFirst = 0;
};

} // namespace qm::jpeg::detail
