#include "jpeg/JpegStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qm::jpeg::detail {

namespace {

// Entropy-coded data handed to the reader at a time: about one iMCU row of
// a camera's photo, so that the reader runs at most a few rows ahead.
constexpr std::size_t kSlice = 32 * 1024;

// iMCU rows kept behind the last one asked for: a writer that re-encodes
// the photo's last rows decodes them with a row of context above.
constexpr int kRowsBehind = 2;

} // namespace

TBlockStream::TBlockStream(jpeg_decompress_struct& info, const std::uint8_t* data, std::size_t size)
    : FInfo(info), FEnd(data + size), FWindowEnd(data + size)
{
    FSource.init_source = InitSource;
    FSource.fill_input_buffer = FillInput;
    FSource.skip_input_data = SkipInput;
    FSource.resync_to_restart = jpeg_resync_to_restart;
    FSource.term_source = TermSource;
    FSource.next_input_byte = data;
    FSource.bytes_in_buffer = size;
    info.src = &FSource;
    info.client_data = this;
    FRequest = info.mem->request_virt_barray;
    FAccess = info.mem->access_virt_barray;
    info.mem->request_virt_barray = RequestArray;
    info.mem->access_virt_barray = AccessArray;
    FArrays.reserve(MAX_COMPONENTS);
}

TBlockStream::~TBlockStream()
{
    for (TRow& row : FRows)
        std::free(row.Blocks);
    for (JBLOCK* blocks : FSpare)
        std::free(blocks);
}

TBlockStream& TBlockStream::Of(j_common_ptr info)
{
    return *static_cast<TBlockStream*>(info->client_data);
}

void TBlockStream::Start()
{
    std::size_t blocks = 0;
    for (int c = 0; c < FInfo.num_components; ++c) {
        const jpeg_component_info& component = FInfo.comp_info[c];
        FRowOffsets.push_back(blocks);
        // Whole MCUs wide, as libjpeg's own arrays are.
        const JDIMENSION h = JDIMENSION(component.h_samp_factor);
        blocks += std::size_t((component.width_in_blocks + h - 1) / h * h) * std::size_t(component.v_samp_factor);
    }
    FBlocksPerRow = blocks;
    FWindowEnd = FSource.next_input_byte;
    Widen(kSlice);
    FStreaming = true;
    FFinished = jpeg_read_coefficients(&FInfo) != nullptr;
}

void TBlockStream::ReadWhole()
{
    FWindowEnd = FEnd;
    FSource.bytes_in_buffer = std::size_t(FEnd - FSource.next_input_byte);
}

JBLOCKARRAY TBlockStream::Rows(int component, int row)
{
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&FInfo);
    if (component < 0 || component >= FInfo.num_components || row < 0 || JDIMENSION(row) >= FInfo.total_iMCU_rows)
        ERREXIT(common, JERR_BAD_VIRTUAL_ACCESS);
    DecodeThrough(row);
    LetGoBefore(row - kRowsBehind);
    TRow& buffer = RowFor(row);
    int pointer = 0;
    for (int c = 0; c < component; ++c)
        pointer += FInfo.comp_info[c].v_samp_factor;
    return &buffer.Pointers[pointer];
}

void TBlockStream::Widen(std::size_t bytes)
{
    FWindowEnd = std::size_t(FEnd - FWindowEnd) <= bytes ? FEnd : FWindowEnd + bytes;
    FSource.bytes_in_buffer = std::size_t(FWindowEnd - FSource.next_input_byte);
}

void TBlockStream::DecodeThrough(int row)
{
    while (!FFinished && int(FInfo.input_iMCU_row) <= row) {
        const bool wholeGiven = FWindowEnd == FEnd;
        const JDIMENSION before = FInfo.input_iMCU_row;
        Widen(kSlice);
        FFinished = jpeg_read_coefficients(&FInfo) != nullptr;
        // The source ends the data with an error of its own; a reader that
        // still waits for more has nothing left to wait for.
        if (!FFinished && wholeGiven && FInfo.input_iMCU_row == before)
            ERREXIT(reinterpret_cast<j_common_ptr>(&FInfo), JERR_INPUT_EOF);
    }
}

TBlockStream::TRow& TBlockStream::RowFor(int row)
{
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&FInfo);
    if (row < FFirst)
        ERREXIT(common, JERR_BAD_VIRTUAL_ACCESS);
    while (FFirst + int(FRows.size()) <= row) {
        JBLOCK* blocks = nullptr;
        if (!FSpare.empty()) {
            blocks = FSpare.back();
            FSpare.pop_back();
        } else {
            blocks = static_cast<JBLOCK*>(std::malloc(FBlocksPerRow * sizeof(JBLOCK)));
        }
        if (blocks == nullptr)
            ERREXIT1(common, JERR_OUT_OF_MEMORY, 12);
        // The entropy decoder writes only a block's nonzero coefficients.
        std::memset(blocks, 0, FBlocksPerRow * sizeof(JBLOCK));
        TRow made;
        made.Blocks = blocks;
        int pointer = 0;
        for (int c = 0; c < FInfo.num_components; ++c) {
            const jpeg_component_info& component = FInfo.comp_info[c];
            const JDIMENSION h = JDIMENSION(component.h_samp_factor);
            const std::size_t width = std::size_t((component.width_in_blocks + h - 1) / h * h);
            for (int i = 0; i < component.v_samp_factor; ++i)
                made.Pointers[pointer++] = blocks + FRowOffsets[std::size_t(c)] + width * std::size_t(i);
        }
        bool failed = false;
        try {
            FRows.push_back(made);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        if (failed) {
            std::free(blocks);
            ERREXIT1(common, JERR_OUT_OF_MEMORY, 13);
        }
    }
    return FRows[std::size_t(row - FFirst)];
}

void TBlockStream::LetGoBefore(int row)
{
    while (FFirst < row && !FRows.empty()) {
        JBLOCK* blocks = FRows.front().Blocks;
        FRows.pop_front();
        ++FFirst;
        try {
            FSpare.push_back(blocks);
        } catch (const std::bad_alloc&) {
            std::free(blocks);
        }
    }
}

void TBlockStream::InitSource(j_decompress_ptr info)
{
    // As libjpeg's own memory source says it.
    if (Of(reinterpret_cast<j_common_ptr>(info)).FSource.bytes_in_buffer == 0)
        ERREXIT(info, JERR_INPUT_EMPTY);
}

void TBlockStream::TermSource(j_decompress_ptr) {}

boolean TBlockStream::FillInput(j_decompress_ptr info)
{
    TBlockStream& stream = Of(reinterpret_cast<j_common_ptr>(info));
    // Suspends the reader until the next slice is given.
    if (stream.FWindowEnd < stream.FEnd)
        return FALSE;
    // The data ends before the picture does: an error (this warning is one),
    // after which the end-of-image marker stands in, as libjpeg's own
    // memory source does.
    WARNMS(info, JWRN_JPEG_EOF);
    static const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
    stream.FSource.next_input_byte = kEndOfImage;
    stream.FSource.bytes_in_buffer = sizeof kEndOfImage;
    stream.FWindowEnd = stream.FEnd;
    return TRUE;
}

void TBlockStream::SkipInput(j_decompress_ptr info, long count)
{
    TBlockStream& stream = Of(reinterpret_cast<j_common_ptr>(info));
    jpeg_source_mgr& source = stream.FSource;
    if (count <= 0)
        return;
    // Within the data: all of it is in memory, so a skip past the window
    // widens it.
    if (std::size_t(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= std::size_t(count);
        return;
    }
    const std::size_t left = std::size_t(stream.FEnd - source.next_input_byte);
    const std::size_t skipped = std::size_t(count) < left ? std::size_t(count) : left;
    source.next_input_byte += skipped;
    stream.FWindowEnd = source.next_input_byte;
    source.bytes_in_buffer = 0;
}

jvirt_barray_ptr TBlockStream::RequestArray(j_common_ptr info, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                            JDIMENSION rows, JDIMENSION maxAccess)
{
    TBlockStream& stream = Of(info);
    if (!stream.FStreaming || int(stream.FArrays.size()) >= stream.FInfo.num_components)
        return stream.FRequest(info, pool, preZero, blocksPerRow, rows, maxAccess);
    // One access tall: the rows themselves live in the stream's buffers.
    jvirt_barray_ptr array = stream.FRequest(info, pool, FALSE, blocksPerRow, maxAccess, maxAccess);
    stream.FArrays.push_back(array); // reserved for every component
    return array;
}

JBLOCKARRAY TBlockStream::AccessArray(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow,
                                      JDIMENSION rows, boolean writable)
{
    TBlockStream& stream = Of(info);
    int pointer = 0;
    for (std::size_t c = 0; c < stream.FArrays.size(); ++c) {
        const int v = stream.FInfo.comp_info[c].v_samp_factor;
        if (stream.FArrays[c] == array)
            return &stream.RowFor(int(startRow) / v).Pointers[pointer];
        pointer += v;
    }
    return stream.FAccess(info, array, startRow, rows, writable);
}

} // namespace qm::jpeg::detail
