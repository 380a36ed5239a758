/*
 * Opens a JPEG with libjpeg and hands out its quantized coefficient blocks without decoding
 * pixels. Open reads the header, applies the size limits and then either loads every block or
 * starts a stream that decodes rows on demand. From then on TState::Rows hides which of the two it
 * was: a null Blocks sends the request to the stream. The accessors answer from the header data
 * that libjpeg keeps in Info.
 */
#include "jpeg/JpegBlocks.h"

#include "jpeg/JpegBlocksState.h"

#include <algorithm>
#include <cstring>

namespace qm::jpeg {

using detail::Guarded;

namespace {

const char* const kReadFailure = "Cannot read the JPEG's blocks";

} // namespace

TJpegBlocks::TState::TState()
{
    // The order matters: the error manager has to be in place before jpeg_create_decompress, which
    // reports its own failures through it.
    std::memset(&Info, 0, sizeof Info);
    Info.err = detail::InstallErrorManager(Errors);
    Guarded(Errors, "Cannot start the JPEG decoder", [&] { jpeg_create_decompress(&Info); });
}

// Releases libjpeg's memory pools, and with them the arrays behind Blocks. This body runs before
// the members are destroyed, so Errors and Stream still exist during the call.
TJpegBlocks::TState::~TState()
{
    jpeg_destroy_decompress(&Info);
}

// The state must have passed jpeg_read_header, since the component list is only filled in there.
// The layout is copied, so later queries need not go to libjpeg.
TJpegBlocks::TJpegBlocks(std::unique_ptr<TState> state) : FState(std::move(state))
{
    const jpeg_decompress_struct& info = FState->Info;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        FComponents.push_back({component.component_id, component.h_samp_factor, component.v_samp_factor,
                               component.quant_tbl_no, static_cast<int>(component.width_in_blocks),
                               static_cast<int>(component.height_in_blocks)});
    }
}

// Defaulted here, where TState is a complete type, as unique_ptr needs to delete it. A moved-from
// object has a null FState and can only be assigned to or destroyed.
TJpegBlocks::TJpegBlocks(TJpegBlocks&&) noexcept = default;
TJpegBlocks& TJpegBlocks::operator=(TJpegBlocks&&) noexcept = default;
TJpegBlocks::~TJpegBlocks() = default;

// libjpeg addresses the array in block rows, so iMCU row 3 of a component with factor 2 starts at
// block row 6 and spans two. FALSE asks for read access only. The returned pointers are good only
// until the next access to the same array.
JBLOCKARRAY TJpegBlocks::TState::Rows(int component, int row)
{
    if (!Blocks)
        return Stream->Rows(component, row);
    const int v = Info.comp_info[component].v_samp_factor;
    return (*Info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&Info), Blocks[component],
                                           JDIMENSION(row * v), JDIMENSION(v), FALSE);
}

TJpegBlocks TJpegBlocks::Read(const std::uint8_t* data, std::size_t size)
{
    return Open(data, size, false);
}

TJpegBlocks TJpegBlocks::Stream(const std::uint8_t* data, std::size_t size)
{
    return Open(data, size, true);
}

TJpegBlocks TJpegBlocks::Open(const std::uint8_t* data, std::size_t size, bool stream)
{
    auto state = std::make_unique<TState>();
    jpeg_decompress_struct& info = state->Info;
    if (stream) {
        state->Stream = std::make_unique<detail::TBlockStream>(info, data, size);
        state->Source = data;
        state->SourceSize = size;
        state->Errors.What = kReadFailure;
    }
    // The refusal is only noted inside the guarded call and thrown after it, where the message
    // still takes the size from info.
    bool tooLarge = false;
    Guarded(state->Errors, kReadFailure, [&] {
        if (!stream)
            jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        state->Errors.InHeader = true;
        jpeg_read_header(&info, TRUE);
        state->Errors.InHeader = false;
        // Later scans refine every block, and libjpeg's arithmetic decoder
        // cannot wait for data: those are read whole.
        const bool streamed = stream && !jpeg_has_multiple_scans(&info) && !info.arith_code;
        // A header alone can claim gigabytes of blocks; refuse before they
        // are allocated.
        const JDIMENSION side = streamed ? kMaxStreamedJpegSide : kMaxJpegSide;
        const std::int64_t pixels = streamed ? kMaxStreamedBlockPixels : kMaxBlockPixels;
        // Both limits apply: 20000 x 8000 has sides short enough for either mode, but its
        // 160,000,000 pixels exceed the 2^27 allowed when read whole and pass the 2^30 allowed
        // when streamed.
        if (info.image_width > side || info.image_height > side ||
            std::int64_t(info.image_width) * info.image_height > pixels) {
            tooLarge = true;
            return;
        }
        if (streamed) {
            // Blocks stays null on this path, which is what makes Rows ask the stream.
            state->Stream->Start();
            return;
        }
        if (stream)
            state->Stream->ReadWhole();
        // Decodes the entropy data of every scan now, so damage in it comes up while opening and
        // not at a later row.
        state->Blocks = jpeg_read_coefficients(&info);
    });
    if (tooLarge)
        throw EJpegError(std::string(kReadFailure) + ": " + std::to_string(info.image_width) + " x " +
                         std::to_string(info.image_height) + " pixels are more than this program handles");
    return TJpegBlocks(std::move(state));
}

int TJpegBlocks::Width() const
{
    return static_cast<int>(FState->Info.image_width);
}

int TJpegBlocks::Height() const
{
    return static_cast<int>(FState->Info.image_height);
}

int TJpegBlocks::Precision() const
{
    return FState->Info.data_precision;
}

EColourSpace TJpegBlocks::ColourSpace() const
{
    // This is the colour space the file is coded in, not the one libjpeg would convert its output
    // to.
    switch (FState->Info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return EColourSpace::Grey;
    case JCS_YCbCr:
        return EColourSpace::YCbCr;
    case JCS_RGB:
        return EColourSpace::Rgb;
    case JCS_CMYK:
        return EColourSpace::Cmyk;
    case JCS_YCCK:
        return EColourSpace::Ycck;
    default:
        return EColourSpace::Unknown;
    }
}

const std::vector<TComponent>& TJpegBlocks::Components() const
{
    return FComponents;
}

int TJpegBlocks::IMcuHeight() const
{
    // With a largest vertical factor of 2 this is 8 x 2 = 16 pixel rows.
    return DCTSIZE * FState->Info.max_v_samp_factor;
}

bool TJpegBlocks::Progressive() const
{
    return FState->Info.progressive_mode != 0;
}

bool TJpegBlocks::Arithmetic() const
{
    return FState->Info.arith_code != 0;
}

TQuantTable TJpegBlocks::QuantTable(int slot) const
{
    // The slot is checked before it is used as an index, so a number out of range ends in the same
    // error as an empty slot.
    const JQUANT_TBL* table = slot >= 0 && slot < NUM_QUANT_TBLS ? FState->Info.quant_tbl_ptrs[slot] : nullptr;
    if (table == nullptr)
        throw EJpegError("The JPEG has no quantization table " + std::to_string(slot));
    TQuantTable steps;
    std::copy(table->quantval, table->quantval + DCTSIZE2, steps.begin());
    return steps;
}

// Arithmetic coding is no reason: the blocks are the same whatever the
// entropy coding, and they are written again with Huffman codes, which more
// readers decode. Progressive sources likewise.
std::string TJpegBlocks::CannotKeepBlocks() const
{
    // libjpeg-turbo 3 reads 12-bit blocks through this interface too.
    if (Precision() != 8)
        return std::to_string(Precision()) + "-bit samples";
    switch (ColourSpace()) {
    case EColourSpace::Cmyk:
    case EColourSpace::Ycck:
        // The bar would have to be painted in inks, and readers disagree on
        // whether Adobe's CMYK is inverted.
        return "CMYK colour";
    case EColourSpace::Unknown:
        return "an unusual colour layout of " + std::to_string(FComponents.size()) + " components";
    default:
        break;
    }
    const jpeg_decompress_struct& info = FState->Info;
    // The first component that fails decides the answer. With a largest factor of 3, a component
    // sampled 2 is refused because 3 % 2 is 1, while factors 1 and 3 pass.
    for (const TComponent& component : FComponents) {
        // A decoder multiplies by the steps, but the bar's encoder divides
        // by them: a step of 0 (which no encoder writes) cannot be matched.
        const JQUANT_TBL* table = info.quant_tbl_ptrs[component.QuantTable];
        // A missing table is tested first because the search reads through the pointer; it is
        // reported in the same words as a zero step.
        if (table == nullptr || std::find(std::begin(table->quantval), std::end(table->quantval), 0) !=
                                    std::end(table->quantval))
            return "a quantization table with a step of 0";
        // libjpeg downsamples the bar only by whole factors.
        if (info.max_h_samp_factor % component.HorizontalSampling != 0 ||
            info.max_v_samp_factor % component.VerticalSampling != 0)
            return "sampling factors " + std::to_string(component.HorizontalSampling) + "x" +
                   std::to_string(component.VerticalSampling) + " that are no whole fraction of " +
                   std::to_string(info.max_h_samp_factor) + "x" + std::to_string(info.max_v_samp_factor);
    }
    return {};
}

std::vector<std::int16_t> TJpegBlocks::Coefficients(int component, int firstRow, int rows) const
{
    // Asking for no rows is allowed and gives an empty vector, even at the very end of the
    // component.
    if (component < 0 || component >= int(FComponents.size()) || firstRow < 0 || rows < 0 ||
        firstRow + rows > FComponents[component].HeightInBlocks)
        throw EJpegError("No such block rows in the JPEG");
    const TComponent& layout = FComponents[component];
    const std::size_t rowValues = std::size_t(layout.WidthInBlocks) * DCTSIZE2;
    std::vector<std::int16_t> values(rowValues * rows);
    const int v = layout.VerticalSampling;
    Guarded(FState->Errors, kReadFailure, [&] {
        for (int row = 0; row < rows; ++row) {
            const int block = firstRow + row;
            // Block row 5 with factor 2 is row 1 of iMCU row 2. Block rows 4 and 5 therefore ask
            // for the same iMCU row one after the other, which a stream has to answer twice.
            JBLOCKARRAY access = FState->Rows(component, block / v);
            // Copied at once, because the next call to Rows may reuse the memory behind access.
            std::memcpy(values.data() + rowValues * row, access[block % v], rowValues * sizeof(JCOEF));
        }
    });
    return values;
}

} // namespace qm::jpeg
