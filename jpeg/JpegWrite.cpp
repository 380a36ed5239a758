#include "jpeg/JpegWrite.h"

#include "jpeg/JpegBlocksState.h"
#include "jpeg/JpegSplice.h"
#include "jpeg/JpegWriteDetail.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace qm::jpeg {

namespace {

using detail::Fail;
using detail::Guarded;
using detail::TCompressor;
using detail::TErrorManager;
using detail::ERestarts;

// A first guess of an output's size; the buffer grows when it is short.
std::size_t ExpectedSize(int width, int height)
{
    return std::size_t(width) * std::size_t(height) / 4 + 65536;
}

// One row at a time: a caller may compose each row into the same buffer.
void WriteRows(jpeg_compress_struct& info, const TPixelRows& pixels, int first, int last)
{
    for (int y = first; y < last; ++y) {
        const std::uint8_t* row = pixels.Row(y);
        if (row == nullptr)
            throw EJpegError("The picture has no pixels for row " + std::to_string(y));
        JSAMPROW rows[] = {const_cast<JSAMPROW>(row)};
        jpeg_write_scanlines(&info, rows, 1);
    }
}

} // namespace

namespace detail {

// Rows [first, last) of pixels as a picture of their own, encoded as the
// photo was: its quantization tables, sampling factors and colour space.
// Starting on an iMCU row boundary, their blocks are those a whole-picture
// encoder would make for these rows.
std::vector<std::uint8_t> EncodeLikePhoto(const TJpegBlocks& photo, const TPixelRows& pixels, int first, int last,
                                          ERestarts restarts, jpeg_entropy_encoder* coder)
{
    std::vector<std::uint8_t> encoded;
    TCompressor encoder;
    jpeg_compress_struct& info = encoder.Info;
    detail::InstallVectorDestination(info, encoder.Destination, encoded, ExpectedSize(pixels.Width, last - first));
    Guarded(encoder.Errors, "Cannot encode the rows beside the photo", [&] {
        jpeg_copy_critical_parameters(&photo.State().Info, &info);
        info.image_height = JDIMENSION(last - first);
        info.in_color_space = JCS_EXT_BGRX;
        info.input_components = 4;
        info.restart_in_rows = restarts == ERestarts::EveryRow ? 1 : 0;
        jpeg_start_compress(&info, TRUE);
        if (coder != nullptr)
            info.entropy = coder;
        WriteRows(info, pixels, first, last);
        jpeg_finish_compress(&info);
    });
    return encoded;
}

} // namespace detail

namespace {

// Readers take a three-component picture without JFIF or Adobe segment for
// YCbCr when its components are numbered 1, 2, 3, and for RGB when they are
// named R, G, B; RGB also gets the Adobe segment that says so outright.
void SetComponentIds(jpeg_compress_struct& info)
{
    const bool rgb = info.jpeg_color_space == JCS_RGB;
    static constexpr int kRgbIds[] = {'R', 'G', 'B'};
    for (int i = 0; i < info.num_components; ++i)
        info.comp_info[i].component_id = rgb ? kRgbIds[i] : i + 1;
    info.write_JFIF_header = FALSE;
    info.write_Adobe_marker = rgb ? TRUE : FALSE;
}

// Output iMCU rows that cannot take the photo's blocks, encoded from the
// output's pixels when the writer first reaches them: by then the photo's
// rows that those pixels may be decoded from (its last ones, beside a bar
// below) have been read, even from a stream.
struct TRun
{
    int First = 0; // output iMCU rows [First, End)
    int End = 0;
    std::optional<TJpegBlocks> Blocks;
};

// Where an output iMCU row's blocks come from: a row of the photo, or a row
// of one of the runs.
struct TRowSource
{
    bool FromPhoto = false;
    int Index = 0; // the photo's iMCU row, or the run's index
};

// The writer's arrays are handles only: the encoder asks for its iMCU rows
// one after another, in order, and is handed each from its source (the
// photo's blocks or a run's) just then, so that a photo's blocks are never
// held twice nor copied.
struct TServedRows
{
    const TJpegBlocks* Photo = nullptr;
    const TPixelRows* Output = nullptr;
    std::vector<TRowSource> Rows;
    std::vector<TRun> Runs;
    std::vector<jvirt_barray_ptr> Arrays;
    std::vector<JDIMENSION> BlocksPerRow;
    TErrorManager* Writer = nullptr;
    const std::atomic<bool>* Stop = nullptr;
    JBLOCKARRAY (*Access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
};
thread_local TServedRows* Served = nullptr;

// A decoder takes whatever magnitude damaged data spells out, but a
// baseline Huffman code holds DC values of 11 bits and AC values of 10
// (ISO/IEC 10918-1, F.1.2), which 8-bit samples never exceed; libjpeg-turbo's
// encoder does not check, and would write a broken stream.
bool WithinBaselineRange(const JBLOCK* blocks, JDIMENSION count)
{
    // One pass over every value, which the compiler vectorizes; the DC
    // value's one extra step is looked at only when something reaches it.
    const JCOEF* values = blocks[0];
    const std::size_t n = std::size_t(count) * DCTSIZE2;
    bool within = true;
    for (std::size_t i = 0; i < n; ++i)
        within &= values[i] >= -1024 && values[i] <= 1023;
    if (!within)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (values[i] == -1024 && i % DCTSIZE2 != 0)
            return false;
    return true;
}

// Called from inside libjpeg's loop, so nothing may be thrown: false, with
// the reason in message, when the run cannot be encoded.
bool EncodeRun(const TServedRows& served, TRun& run, char (&message)[JMSG_LENGTH_MAX]) noexcept
{
    try {
        const int height = served.Photo->IMcuHeight();
        const std::vector<std::uint8_t> encoded =
            detail::EncodeLikePhoto(*served.Photo, *served.Output, run.First * height,
                            std::min(run.End * height, served.Output->Height), ERestarts::None);
        run.Blocks.emplace(TJpegBlocks::Read(encoded.data(), encoded.size()));
        // Its rows are read inside the writer's loop.
        run.Blocks->State().Errors.Target = served.Writer->Target;
        return true;
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        std::snprintf(message, sizeof message, "%s", "The rows beside the photo cannot be encoded");
    }
    return false;
}

JBLOCKARRAY ServeRow(j_common_ptr common, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                     boolean writable)
{
    TServedRows& served = *Served;
    const auto found = std::find(served.Arrays.begin(), served.Arrays.end(), array);
    if (found == served.Arrays.end())
        return served.Access(common, array, startRow, rows, writable);
    const int c = int(found - served.Arrays.begin());
    const int v = served.Photo->Components()[std::size_t(c)].VerticalSampling;
    const JDIMENSION width = served.BlocksPerRow[std::size_t(c)];
    const int outputRow = int(startRow) / v;
    if (served.Stop != nullptr && served.Stop->load(std::memory_order_relaxed))
        Fail(common, "Stopped before the end");
    const TRowSource& row = served.Rows[std::size_t(outputRow)];
    JBLOCKARRAY source = nullptr;
    if (row.FromPhoto) {
        source = served.Photo->State().Rows(c, row.Index);
        for (int i = 0; i < v; ++i)
            if (!WithinBaselineRange(source[i], width))
                Fail(common, "The photo's blocks hold values beyond what a baseline JPEG can store");
    } else {
        TRun& run = served.Runs[std::size_t(row.Index)];
        char message[JMSG_LENGTH_MAX];
        if (!run.Blocks && !EncodeRun(served, run, message))
            Fail(common, message);
        source = run.Blocks->State().Rows(c, outputRow - run.First);
    }
    // The encoder only reads the blocks (ISO/IEC 10918-1 edge blocks it
    // makes on its own), so it is handed the source's rows themselves.
    return source;
}

std::vector<std::uint8_t> WriteBlocks(TServedRows& served, int height, ERestarts restarts)
{
    const TJpegBlocks& photo = *served.Photo;
    std::vector<std::uint8_t> written;
    TCompressor writer;
    jpeg_compress_struct& info = writer.Info;
    // Blocks streamed from a file code to about its size: the guess from
    // the pixels would have the output grown by copying, or held twice.
    const std::size_t source = photo.State().SourceSize;
    const std::size_t expected =
        source > 0 && height >= photo.Height() ? source + source / 16 + 65536 : ExpectedSize(photo.Width(), height);
    detail::InstallVectorDestination(info, writer.Destination, written, expected);
    TErrorManager* const managers[] = {&photo.State().Errors, &writer.Errors};
    served.Writer = &writer.Errors;
    const std::vector<TComponent>& components = photo.Components();
    for (const TComponent& component : components) {
        // Whole MCUs wide, as the source's arrays are.
        const int h = component.HorizontalSampling;
        served.BlocksPerRow.push_back(JDIMENSION((component.WidthInBlocks + h - 1) / h * h));
    }
    served.Arrays.reserve(components.size());
    // A writer may run inside another's loop (rows decoded for a run from
    // a streamed photo are cut out by a writer of their own).
    struct TServing
    {
        TServedRows* Outer = Served;
        ~TServing() { Served = Outer; }
    } serving;
    Guarded(managers, "Cannot write the JPEG", [&] {
        jpeg_copy_critical_parameters(&photo.State().Info, &info);
        info.image_height = JDIMENSION(height);
        SetComponentIds(info);
        // Baseline: every reader decodes it, and a progressive or
        // arithmetic-coded source loses nothing. The standard Huffman tables
        // are those cameras use; tables made for these blocks would save a
        // few percent of the file for twice the time of the whole write.
        info.optimize_coding = FALSE;
        info.restart_in_rows = restarts == ERestarts::EveryRow ? 1 : 0;
        const j_common_ptr common = reinterpret_cast<j_common_ptr>(&info);
        jvirt_barray_ptr arrays[MAX_COMPONENTS];
        for (std::size_t c = 0; c < components.size(); ++c) {
            const JDIMENSION v = JDIMENSION(components[c].VerticalSampling);
            // One iMCU row tall and never filled: the sources' rows stand in.
            arrays[c] = (*info.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, served.BlocksPerRow[c], v, v);
            served.Arrays.push_back(arrays[c]);
        }
        jpeg_write_coefficients(&info, arrays);
        served.Access = info.mem->access_virt_barray;
        info.mem->access_virt_barray = &ServeRow;
        Served = &served;
        jpeg_finish_compress(&info);
    });
    return written;
}

} // namespace

namespace detail {

void CheckPlacement(int width, int height, int iMcuHeight, int photoTop, int photoRows, const TPixelRows& output,
                    int photoTopInOutput)
{
    if (output.Width != width)
        throw EJpegError("The picture must be as wide as the photo to keep its blocks");
    if (photoRows <= 0 || photoTop < 0 || photoTop + std::int64_t(photoRows) > height || photoTopInOutput < 0 ||
        photoTopInOutput + std::int64_t(photoRows) > output.Height)
        throw EJpegError("The photo's rows lie outside the photo or the picture");
    if (photoTop % iMcuHeight != 0 || photoTopInOutput % iMcuHeight != 0)
        throw EJpegError("The photo's rows do not start on a block row of " + std::to_string(iMcuHeight) +
                         " pixels");
}

std::vector<int> PhotoRowOfEachOutputRow(int iMcuHeight, int photoTop, int photoRows, int outputHeight,
                                         int photoTopInOutput)
{
    std::vector<int> rows(std::size_t((outputHeight + iMcuHeight - 1) / iMcuHeight), -1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int top = int(r) * iMcuHeight;
        if (top >= photoTopInOutput && std::min(top + iMcuHeight, outputHeight) <= photoTopInOutput + photoRows)
            rows[r] = (photoTop + top - photoTopInOutput) / iMcuHeight;
    }
    return rows;
}

std::vector<std::uint8_t> WriteKeptBlocks(const TJpegBlocks& photo, int photoTop, int photoRows,
                                          const TPixelRows& output, int photoTopInOutput, ERestarts restarts,
                                          const std::atomic<bool>* stop)
{
    const std::string reason = photo.CannotKeepBlocks();
    if (!reason.empty())
        throw EJpegError("The photo's blocks cannot be kept: " + reason);
    const int iMcuHeight = photo.IMcuHeight();
    CheckPlacement(photo.Width(), photo.Height(), iMcuHeight, photoTop, photoRows, output, photoTopInOutput);
    const std::vector<int> from =
        PhotoRowOfEachOutputRow(iMcuHeight, photoTop, photoRows, output.Height, photoTopInOutput);
    const int iMcuRows = int(from.size());
    TServedRows served;
    served.Stop = stop;
    served.Photo = &photo;
    served.Output = &output;
    served.Rows.resize(from.size());
    for (int r = 0; r < iMcuRows;) {
        if (from[std::size_t(r)] >= 0) {
            served.Rows[std::size_t(r)] = {true, from[std::size_t(r)]};
            ++r;
            continue;
        }
        // Each run of rows that cannot be kept is encoded on its own.
        if (!output.Row)
            throw EJpegError("The picture has no pixels for the rows beside the photo");
        TRun run{r, r, std::nullopt};
        while (run.End < iMcuRows && from[std::size_t(run.End)] < 0)
            served.Rows[std::size_t(run.End++)] = {false, int(served.Runs.size())};
        r = run.End;
        served.Runs.push_back(std::move(run));
    }
    return WriteBlocks(served, output.Height, restarts);
}

} // namespace detail

std::vector<std::uint8_t> WriteWithKeptBlocks(const TJpegBlocks& photo, int photoTop, int photoRows,
                                              const TPixelRows& output, int photoTopInOutput)
{
    // A photo streamed from its file is copied as coded where it can be;
    // any other is coded again.
    if (photo.CannotKeepBlocks().empty() && photo.State().Source != nullptr) {
        detail::CheckPlacement(photo.Width(), photo.Height(), photo.IMcuHeight(), photoTop, photoRows, output,
                               photoTopInOutput);
        if (auto spliced = detail::SpliceKeptBlocks(
                photo,
                detail::PhotoRowOfEachOutputRow(photo.IMcuHeight(), photoTop, photoRows, output.Height,
                                                photoTopInOutput),
                output))
            return std::move(*spliced);
    }
    return detail::WriteKeptBlocks(photo, photoTop, photoRows, output, photoTopInOutput, ERestarts::None);
}

std::vector<std::uint8_t> CropRows(const TJpegBlocks& photo, int top, int rows)
{
    return WriteWithKeptBlocks(photo, top, rows, TPixelRows{photo.Width(), rows, {}}, 0);
}

int AlignedBarRows(int barRows, int iMcuHeight)
{
    return (barRows + iMcuHeight - 1) / iMcuHeight * iMcuHeight;
}

int IMcuHeightOf(ESampling sampling)
{
    return sampling == ESampling::S420 ? 2 * DCTSIZE : DCTSIZE;
}

std::vector<std::uint8_t> EncodePixels(const TPixelRows& pixels, int quality, ESampling sampling)
{
    if (quality < 1 || quality > 100)
        throw EJpegError("A JPEG quality is 1 to 100, not " + std::to_string(quality));
    if (pixels.Width <= 0 || pixels.Height <= 0 || !pixels.Row)
        throw EJpegError("The picture to encode has no pixels");
    std::vector<std::uint8_t> encoded;
    TCompressor encoder;
    jpeg_compress_struct& info = encoder.Info;
    detail::InstallVectorDestination(info, encoder.Destination, encoded, ExpectedSize(pixels.Width, pixels.Height));
    Guarded(encoder.Errors, "Cannot encode the picture", [&] {
        info.image_width = JDIMENSION(pixels.Width);
        info.image_height = JDIMENSION(pixels.Height);
        info.input_components = 4;
        info.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&info);
        if (sampling == ESampling::Grey) {
            jpeg_set_colorspace(&info, JCS_GRAYSCALE);
        } else {
            info.comp_info[0].h_samp_factor = sampling == ESampling::S444 ? 1 : 2;
            info.comp_info[0].v_samp_factor = sampling == ESampling::S420 ? 2 : 1;
        }
        jpeg_set_quality(&info, quality, TRUE);
        info.optimize_coding = TRUE;
        info.write_JFIF_header = FALSE;
        jpeg_start_compress(&info, TRUE);
        WriteRows(info, pixels, 0, pixels.Height);
        jpeg_finish_compress(&info);
    });
    return encoded;
}

} // namespace qm::jpeg
