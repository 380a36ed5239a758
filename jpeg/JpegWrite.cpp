#include "jpeg/JpegWrite.h"

#include "jpeg/JpegBlocksState.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qm::jpeg {

namespace {

using detail::Guarded;
using detail::TCompressor;
using detail::TErrorManager;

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

// Rows [first, last) of pixels as a picture of their own, encoded as the
// photo was: its quantization tables, sampling factors and colour space.
// Starting on an iMCU row boundary, their blocks are those a whole-picture
// encoder would make for these rows.
TJpegBlocks EncodeLikePhoto(const TJpegBlocks& photo, const TPixelRows& pixels, int first, int last)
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
        jpeg_start_compress(&info, TRUE);
        WriteRows(info, pixels, first, last);
        jpeg_finish_compress(&info);
    });
    return TJpegBlocks::Read(encoded.data(), encoded.size());
}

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

struct TRowSource
{
    const TJpegBlocks* Blocks;
    int IMcuRow;
};

void CheckPlacement(const TJpegBlocks& photo, int photoTop, int photoRows, const TPixelRows& output,
                    int photoTopInOutput)
{
    const std::string reason = photo.CannotKeepBlocks();
    if (!reason.empty())
        throw EJpegError("The photo's blocks cannot be kept: " + reason);
    if (output.Width != photo.Width())
        throw EJpegError("The picture must be as wide as the photo to keep its blocks");
    if (photoRows <= 0 || photoTop < 0 || photoTop + std::int64_t(photoRows) > photo.Height() ||
        photoTopInOutput < 0 || photoTopInOutput + std::int64_t(photoRows) > output.Height)
        throw EJpegError("The photo's rows lie outside the photo or the picture");
    const int iMcuHeight = photo.IMcuHeight();
    if (photoTop % iMcuHeight != 0 || photoTopInOutput % iMcuHeight != 0)
        throw EJpegError("The photo's rows do not start on a block row of " + std::to_string(iMcuHeight) +
                         " pixels");
}

// A decoder takes whatever magnitude damaged data spells out, but a
// baseline Huffman code holds DC values of 11 bits and AC values of 10
// (ISO/IEC 10918-1, F.1.2), which 8-bit samples never exceed; libjpeg-turbo's
// encoder does not check, and would write a broken stream.
bool WithinBaselineRange(const JBLOCK* blocks, JDIMENSION count)
{
    for (JDIMENSION b = 0; b < count; ++b) {
        if (blocks[b][0] < -1024 || blocks[b][0] > 1023)
            return false;
        for (int k = 1; k < DCTSIZE2; ++k)
            if (blocks[b][k] < -1023 || blocks[b][k] > 1023)
                return false;
    }
    return true;
}

// The writer's arrays hold one iMCU row each: the encoder asks for its
// rows one after another, in order, and each is copied in from its source
// (the photo's blocks or the bar's) just then, so that a photo's blocks are
// never held twice.
struct TServedRows {
    std::vector<jvirt_barray_ptr> Arrays;
    const std::vector<TRowSource>* Rows;
    const std::vector<TComponent>* Components;
    std::vector<JDIMENSION> BlocksPerRow;
    JBLOCKARRAY (*Access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};
thread_local const TServedRows* Served = nullptr;

JBLOCKARRAY ServeRow(j_common_ptr common, jvirt_barray_ptr array, JDIMENSION startRow, JDIMENSION rows,
                     boolean writable)
{
    const TServedRows& served = *Served;
    const auto found = std::find(served.Arrays.begin(), served.Arrays.end(), array);
    if (found == served.Arrays.end())
        return served.Access(common, array, startRow, rows, writable);
    const std::size_t c = std::size_t(found - served.Arrays.begin());
    const int v = (*served.Components)[c].VerticalSampling;
    JBLOCKARRAY target = served.Access(common, array, 0, rows, TRUE);
    const TRowSource& row = (*served.Rows)[startRow / JDIMENSION(v)];
    jpeg_decompress_struct& from = row.Blocks->State().Info;
    JBLOCKARRAY source = (*from.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&from),
                                                          row.Blocks->State().Blocks[c],
                                                          JDIMENSION(row.IMcuRow * v), JDIMENSION(v), FALSE);
    for (int i = 0; i < v; ++i)
        std::memcpy(target[i], source[i], served.BlocksPerRow[c] * sizeof(JBLOCK));
    return target;
}

// Every block the output takes is checked before the encoder starts, so
// that no error has to come out of the middle of libjpeg's own loop.
void CheckBaselineRange(const std::vector<TRowSource>& rows, const std::vector<TComponent>& components,
                        const std::vector<JDIMENSION>& blocksPerRow)
{
    for (const TRowSource& row : rows) {
        jpeg_decompress_struct& from = row.Blocks->State().Info;
        for (std::size_t c = 0; c < components.size(); ++c) {
            const int v = components[c].VerticalSampling;
            JBLOCKARRAY source = (*from.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&from),
                                                                  row.Blocks->State().Blocks[c],
                                                                  JDIMENSION(row.IMcuRow * v), JDIMENSION(v), FALSE);
            for (int i = 0; i < v; ++i)
                if (!WithinBaselineRange(source[i], blocksPerRow[c]))
                    throw EJpegError("The photo's blocks hold values beyond what a baseline JPEG can store");
        }
    }
}

std::vector<std::uint8_t> WriteBlocks(const TJpegBlocks& photo, const std::vector<TRowSource>& rows,
                                      const std::vector<TErrorManager*>& sources, int height)
{
    std::vector<std::uint8_t> written;
    TCompressor writer;
    jpeg_compress_struct& info = writer.Info;
    detail::InstallVectorDestination(info, writer.Destination, written, ExpectedSize(photo.Width(), height));
    std::vector<TErrorManager*> managers = sources;
    managers.push_back(&writer.Errors);
    const std::vector<TComponent>& components = photo.Components();
    TServedRows served{{}, &rows, &components, {}, nullptr};
    for (const TComponent& component : components) {
        // Whole MCUs wide, as the source's arrays are.
        const int h = component.HorizontalSampling;
        served.BlocksPerRow.push_back(JDIMENSION((component.WidthInBlocks + h - 1) / h * h));
    }
    Guarded(managers, "Cannot write the JPEG", [&] {
        CheckBaselineRange(rows, components, served.BlocksPerRow);
        jpeg_copy_critical_parameters(&photo.State().Info, &info);
        info.image_height = JDIMENSION(height);
        SetComponentIds(info);
        // Baseline: every reader decodes it, and a progressive or
        // arithmetic-coded source loses nothing. The standard Huffman tables
        // are those cameras use; tables made for these blocks would save a
        // few percent of the file for twice the time of the whole write.
        info.optimize_coding = FALSE;
        const j_common_ptr common = reinterpret_cast<j_common_ptr>(&info);
        jvirt_barray_ptr arrays[MAX_COMPONENTS];
        for (std::size_t c = 0; c < components.size(); ++c) {
            const JDIMENSION v = JDIMENSION(components[c].VerticalSampling);
            // Not zeroed: each row is copied in before the encoder reads it.
            arrays[c] = (*info.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, served.BlocksPerRow[c], v, v);
            served.Arrays.push_back(arrays[c]);
        }
        jpeg_write_coefficients(&info, arrays);
        served.Access = info.mem->access_virt_barray;
        info.mem->access_virt_barray = &ServeRow;
        Served = &served;
        struct TRestore {
            ~TRestore() { Served = nullptr; }
        } restore;
        jpeg_finish_compress(&info);
    });
    return written;
}

} // namespace

std::vector<std::uint8_t> WriteWithKeptBlocks(const TJpegBlocks& photo, int photoTop, int photoRows,
                                              const TPixelRows& output, int photoTopInOutput)
{
    CheckPlacement(photo, photoTop, photoRows, output, photoTopInOutput);
    const int iMcuHeight = photo.IMcuHeight();
    const int iMcuRows = (output.Height + iMcuHeight - 1) / iMcuHeight;
    std::vector<TRowSource> rows(iMcuRows, TRowSource{nullptr, 0});
    for (int r = 0; r < iMcuRows; ++r) {
        const int top = r * iMcuHeight;
        const int bottom = std::min(top + iMcuHeight, output.Height);
        if (top >= photoTopInOutput && bottom <= photoTopInOutput + photoRows)
            rows[r] = {&photo, (photoTop + top - photoTopInOutput) / iMcuHeight};
    }
    // Each run of rows that cannot be kept is encoded on its own.
    std::vector<TJpegBlocks> encoded;
    encoded.reserve(iMcuRows);
    std::vector<TErrorManager*> sources = {&photo.State().Errors};
    for (int r = 0; r < iMcuRows;) {
        if (rows[r].Blocks != nullptr) {
            ++r;
            continue;
        }
        int end = r;
        while (end < iMcuRows && rows[end].Blocks == nullptr)
            ++end;
        if (!output.Row)
            throw EJpegError("The picture has no pixels for the rows beside the photo");
        encoded.push_back(EncodeLikePhoto(photo, output, r * iMcuHeight, std::min(end * iMcuHeight, output.Height)));
        sources.push_back(&encoded.back().State().Errors);
        for (int i = r; i < end; ++i)
            rows[i] = {&encoded.back(), i - r};
        r = end;
    }
    return WriteBlocks(photo, rows, sources, output.Height);
}

std::vector<std::uint8_t> CropRows(const TJpegBlocks& photo, int top, int rows)
{
    return WriteWithKeptBlocks(photo, top, rows, TPixelRows{photo.Width(), rows, {}}, 0);
}

int AlignedBarRows(int barRows, const TJpegBlocks& photo)
{
    const int iMcuHeight = photo.IMcuHeight();
    return (barRows + iMcuHeight - 1) / iMcuHeight * iMcuHeight;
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
