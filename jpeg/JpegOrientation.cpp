/*
 * Moves and mirrors a JPEG's coefficient blocks so that the picture is stored upright, without
 * decoding to pixels. An orientation becomes a transpose and two mirrorings, which then steer the
 * size check, the order of the blocks and the coefficients within each block. TurnUpright asks
 * CannotTurn first, sets up a compressor from the source's parameters, fills new block arrays from
 * the source's and lets libjpeg code them. The source's libjpeg state is used throughout, so the
 * photo has to outlive the call and hold its blocks whole.
 */
#include "jpeg/JpegOrientation.h"

#include "jpeg/JpegBlocksState.h"

#include <algorithm>
#include <utility>

namespace qm::jpeg {

namespace {

using detail::Guarded;
using detail::TCompressor;
using detail::TErrorManager;

// An orientation as: transpose first (rows become columns), then mirror the
// result's columns and/or rows. Orientation 6 (shown turned a quarter
// clockwise) is the transpose mirrored left to right.
struct TTurn
{
    bool Transpose;
    // Columns reversed, counted after the transpose.
    bool MirrorX;
    // Rows reversed, counted after the transpose.
    bool MirrorY;
};

// Throws for a number outside 1 to 8. CannotTurn therefore also throws for such an orientation
// instead of returning a reason.
TTurn TurnOf(int orientation)
{
    switch (orientation) {
    case 1:
        return {false, false, false};
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false};
    case 6:
        return {true, true, false};
    case 7:
        return {true, true, true};
    case 8:
        return {true, false, true};
    default:
        throw EJpegError("There is no Exif orientation " + std::to_string(orientation));
    }
}

// The largest factor among the components sets the MCU's size: a factor of 2 makes it 16 pixels on
// that side.
int MaxSampling(const TJpegBlocks& photo, bool horizontal)
{
    int largest = 1;
    for (const TComponent& component : photo.Components())
        largest = std::max(largest, horizontal ? component.HorizontalSampling : component.VerticalSampling);
    return largest;
}

// One block of the output from its source block.
void TurnBlock(const JCOEF* from, JCOEF* to, const TTurn& turn)
{
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u) {
            // u is the output's horizontal frequency and v its vertical one; a transpose reads the
            // source with the two exchanged.
            JCOEF value = turn.Transpose ? from[u * DCTSIZE + v] : from[v * DCTSIZE + u];
            // Reversing a side changes the sign of its odd cosine terms. Where both sides are
            // mirrored and both frequencies are odd, the two changes cancel, hence the comparison
            // and not an or.
            if (((turn.MirrorX && (u & 1)) != 0) != ((turn.MirrorY && (v & 1)) != 0))
                value = JCOEF(-value);
            to[v * DCTSIZE + u] = value;
        }
}

} // namespace

std::string CannotTurn(const TJpegBlocks& photo, int orientation)
{
    const TTurn turn = TurnOf(orientation);
    std::string reason = photo.CannotKeepBlocks();
    if (!reason.empty())
        return reason;
    // The source side that ends up mirrored.
    const bool widthMirrored = turn.Transpose ? turn.MirrorY : turn.MirrorX;
    // Orientation 6 transposes and then mirrors the columns, which were the source's rows, so here
    // the height counts. With 2x2 sampling the MCU is 16 pixels high: a height of 1088 passes,
    // while 1080 leaves 8 over and is refused.
    const bool heightMirrored = turn.Transpose ? turn.MirrorX : turn.MirrorY;
    const int mcuWidth = DCTSIZE * MaxSampling(photo, true);
    const int mcuHeight = DCTSIZE * MaxSampling(photo, false);
    if (widthMirrored && photo.Width() % mcuWidth != 0)
        return "a width of " + std::to_string(photo.Width()) + " that is no whole number of " +
               std::to_string(mcuWidth) + "-pixel blocks";
    if (heightMirrored && photo.Height() % mcuHeight != 0)
        return "a height of " + std::to_string(photo.Height()) + " that is no whole number of " +
               std::to_string(mcuHeight) + "-pixel blocks";
    return {};
}

std::vector<std::uint8_t> TurnUpright(const TJpegBlocks& photo, int orientation)
{
    const std::string reason = CannotTurn(photo, orientation);
    if (!reason.empty())
        throw EJpegError("The photo cannot be turned without loss: " + reason);
    const TTurn turn = TurnOf(orientation);
    const std::vector<TComponent>& components = photo.Components();
    const int outWidth = turn.Transpose ? photo.Height() : photo.Width();
    const int outHeight = turn.Transpose ? photo.Width() : photo.Height();
    // The output's largest sampling factors: the source's, swapped by a
    // transpose.
    const int outMaxH = MaxSampling(photo, !turn.Transpose);
    const int outMaxV = MaxSampling(photo, turn.Transpose);
    // Rounded up, so that a last row of MCUs that is only partly filled counts: a height of 1080
    // with a factor of 2 gives 1095 / 16 = 68 rows.
    const int iMcuRows = (outHeight + DCTSIZE * outMaxV - 1) / (DCTSIZE * outMaxV);

    if (photo.State().Blocks == nullptr)
        throw EJpegError("Cannot turn the JPEG: its blocks are read as they are written, not whole");
    std::vector<std::uint8_t> written;
    TCompressor writer;
    jpeg_compress_struct& info = writer.Info;
    detail::InstallVectorDestination(info, writer.Destination, written,
                                     std::size_t(outWidth) * std::size_t(outHeight) / 4 + 65536);
    // The work below uses both libjpeg objects, the source's to reach its blocks and the writer's
    // for the rest, so an error may come from either.
    TErrorManager* const managers[] = {&photo.State().Errors, &writer.Errors};
    jpeg_decompress_struct& source = photo.State().Info;
    Guarded(managers, "Cannot turn the JPEG", [&] {
        // Copies the sampling factors, colour space and quantization tables into the writer and
        // sets its defaults. The size, marker flags and swaps below have to follow it, or they
        // would be overwritten. The tables are the writer's own copies, so transposing them leaves
        // the photo as it was.
        jpeg_copy_critical_parameters(&source, &info);
        info.image_width = JDIMENSION(outWidth);
        info.image_height = JDIMENSION(outHeight);
        info.write_JFIF_header = FALSE;
        // The picture goes out without a JFIF header, and the Adobe marker tells a reader that
        // three components are RGB and not YCbCr.
        info.write_Adobe_marker = info.jpeg_color_space == JCS_RGB ? TRUE : FALSE;
        if (turn.Transpose) {
            for (int c = 0; c < info.num_components; ++c)
                std::swap(info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
            // A transposed block is quantized by the transposed table.
            for (JQUANT_TBL* table : info.quant_tbl_ptrs) {
                if (table == nullptr)
                    continue;
                // Only the entries above the diagonal are visited; visiting all of them would swap
                // each pair back.
                for (int v = 0; v < DCTSIZE; ++v)
                    for (int u = v + 1; u < DCTSIZE; ++u)
                        std::swap(table->quantval[v * DCTSIZE + u], table->quantval[u * DCTSIZE + v]);
            }
        }
        const j_common_ptr common = reinterpret_cast<j_common_ptr>(&info);
        const j_common_ptr from = reinterpret_cast<j_common_ptr>(&source);
        jvirt_barray_ptr arrays[MAX_COMPONENTS];
        JDIMENSION blocksPerRow[MAX_COMPONENTS];
        for (std::size_t c = 0; c < components.size(); ++c) {
            const int h = info.comp_info[c].h_samp_factor;
            const int v = info.comp_info[c].v_samp_factor;
            const int widthInBlocks = (outWidth * h + DCTSIZE * outMaxH - 1) / (DCTSIZE * outMaxH);
            // An MCU takes h blocks of this component across, so the row is rounded up to whole
            // MCUs: 1000 pixels with h = 2 of 2 are 125 blocks, made 126.
            blocksPerRow[c] = JDIMENSION((widthInBlocks + h - 1) / h * h);
            // Not cleared in advance (the FALSE), since the loops below write every block of the
            // array. The last argument allows a whole iMCU row to be accessed at once.
            arrays[c] = (*info.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, blocksPerRow[c],
                                                         JDIMENSION(iMcuRows * v), JDIMENSION(v));
        }
        // This allocates the arrays requested above, so they can be filled only after it. The
        // blocks are not coded until jpeg_finish_compress, so they have to be complete by then.
        jpeg_write_coefficients(&info, arrays);
        for (std::size_t c = 0; c < components.size(); ++c) {
            const int v = info.comp_info[c].v_samp_factor;
            // Mirrored sides are whole MCUs, so the source's real blocks
            // fill them exactly.
            const int sourceColumns = components[c].WidthInBlocks;
            const int sourceRows = components[c].HeightInBlocks;
            jvirt_barray_ptr sourceBlocks = photo.State().Blocks[c];
            for (int row = 0; row < iMcuRows * v; ++row) {
                JBLOCKROW target = (*info.mem->access_virt_barray)(common, arrays[c], JDIMENSION(row), 1, TRUE)[0];
                for (int column = 0; column < int(blocksPerRow[c]); ++column) {
                    // The block in the transposed picture, then mirrored.
                    const int x = turn.MirrorX ? (turn.Transpose ? sourceRows : sourceColumns) - 1 - column : column;
                    const int y = turn.MirrorY ? (turn.Transpose ? sourceColumns : sourceRows) - 1 - row : row;
                    // For orientation 6 and a source of 4 block columns by 2 rows, output block
                    // (0, 0) has x = 2 - 1 - 0 = 1 and y = 0: source row 1, column 0. The bottom
                    // left block comes to the top left, as a clockwise quarter turn asks.
                    const int sourceRow = turn.Transpose ? x : y;
                    const int sourceColumn = turn.Transpose ? y : x;
                    JBLOCKROW line = (*source.mem->access_virt_barray)(from, sourceBlocks, JDIMENSION(sourceRow), 1,
                                                                         FALSE)[0];
                    TurnBlock(line[sourceColumn], target[column], turn);
                }
            }
        }
        jpeg_finish_compress(&info);
    });
    return written;
}

} // namespace qm::jpeg
