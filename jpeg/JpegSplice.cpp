#include "jpeg/JpegSplice.h"

#include "jpeg/JpegBlockCoder.h"
#include "jpeg/JpegBlocksState.h"
#include "jpeg/JpegWriteDetail.h"

#include <algorithm>
#include <cstring>

#include <jpegint.h> // the entropy coder's interface, to take the blocks from the encoder

namespace qm::jpeg::detail {

namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDri = 0xDD, kRst0 = 0xD0;
// In a frame header (B.2.2): the height after the marker, length and
// precision; each component's id from the first component on, 3 bytes apart.
constexpr std::size_t kFrameHeight = 5, kFrameFirstId = 10;

// The walk of a streamed photo's own bytes, made once; why not, else.
const std::string& Walk(const TJpegBlocks& photo)
{
    TJpegBlocks::TState& state = photo.State();
    if (state.Walked)
        return state.WalkRefused;
    state.Walked = true;
    std::string& refused = state.WalkRefused;
    if (state.Source == nullptr) {
        refused = "its blocks are not its file's own";
        return refused;
    }
    refused = ReadScanHeader(state.Source, state.SourceSize, state.Scan);
    if (!refused.empty())
        return refused;
    const TScanHeader& scan = state.Scan;
    // libjpeg read the same header: should it see another picture, its
    // blocks are what the file means.
    const std::vector<TComponent>& components = photo.Components();
    bool same = scan.Width == photo.Width() && scan.Height == photo.Height() &&
                scan.Components.size() == components.size();
    for (std::size_t c = 0; same && c < components.size(); ++c)
        same = scan.Components[c].H == components[c].HorizontalSampling &&
               scan.Components[c].V == components[c].VerticalSampling &&
               scan.Components[c].Id == components[c].Id;
    int vMax = 1;
    for (const TScanComponent& component : scan.Components)
        vMax = std::max(vMax, component.V);
    if (!same || photo.IMcuHeight() != 8 * vMax) {
        refused = "a header libjpeg reads otherwise";
        return refused;
    }
    // Rows coded beside the photo may need any symbol.
    for (const TScanComponent& component : scan.Components)
        if (!scan.Dc[std::size_t(component.DcTable)].CodesEverySymbol(true) ||
            !scan.Ac[std::size_t(component.AcTable)].CodesEverySymbol(false)) {
            refused = "Huffman tables without a code for every symbol (optimized for the photo)";
            return refused;
        }
    try {
        state.ScanRows = WalkScan(state.Source, state.SourceSize, scan);
    } catch (const EJpegError& e) {
        // libjpeg's own read finds it again, and refuses the photo as ever.
        refused = e.what();
    }
    return refused;
}

std::uint8_t ComponentId(bool rgb, std::size_t index)
{
    static constexpr std::uint8_t kRgbIds[] = {'R', 'G', 'B'};
    return rgb ? kRgbIds[index] : std::uint8_t(index + 1);
}

// As the coding writer makes it, so that readers see the same colours: no
// JFIF segment, components numbered 1, 2, 3 (YCbCr) or named R, G, B with
// Adobe's segment saying RGB.
void WriteHeader(const TJpegBlocks& photo, int height, std::vector<std::uint8_t>& out)
{
    const TJpegBlocks::TState& state = photo.State();
    const TScanHeader& scan = state.Scan;
    const std::uint8_t* source = state.Source;
    const bool rgb = photo.ColourSpace() == EColourSpace::Rgb;
    out.insert(out.end(), {0xFF, kSoi});
    if (rgb)
        out.insert(out.end(), {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00});
    for (const TSegment& table : scan.Tables)
        out.insert(out.end(), source + table.Begin, source + table.End);
    const std::size_t frame = out.size();
    out.insert(out.end(), source + scan.Frame.Begin, source + scan.Frame.End);
    out[frame + kFrameHeight] = std::uint8_t(height >> 8);
    out[frame + kFrameHeight + 1] = std::uint8_t(height);
    for (std::size_t c = 0; c < scan.Components.size(); ++c)
        out[frame + kFrameFirstId + 3 * c] = ComponentId(rgb, c);
    if (scan.RestartInterval > 0)
        out.insert(out.end(), {0xFF, kDri, 0x00, 0x04, std::uint8_t(scan.RestartInterval >> 8),
                               std::uint8_t(scan.RestartInterval)});
    const std::size_t count = scan.Components.size();
    out.insert(out.end(), {0xFF, kSos, 0x00, std::uint8_t(6 + 2 * count), std::uint8_t(count)});
    for (std::size_t c = 0; c < count; ++c)
        out.insert(out.end(), {ComponentId(rgb, c),
                               std::uint8_t(scan.Components[c].DcTable << 4 | scan.Components[c].AcTable)});
    out.insert(out.end(), {0x00, 0x3F, 0x00});
}

// Codes MCUs in order, with a restart marker where the interval says.
class TScanWriter
{
public:
    TScanWriter(const TScanHeader& scan, std::vector<std::uint8_t>& out) : FScan(scan), FBits(out) {}

    TBitWriter& Bits() { return FBits; }
    long Mcu() const { return FMcu; }

    // Before MCU FMcu: a restart marker when one is due.
    void Begin()
    {
        const long interval = FScan.RestartInterval;
        if (interval > 0 && FMcu > 0 && FMcu % interval == 0) {
            FBits.PadToByte();
            FBits.Marker(std::uint8_t(kRst0 + (FMcu / interval - 1) % 8));
            FPredictors = {};
        }
    }
    // blockAt(i): the MCU's block i, in the scan's order, in natural order.
    template <class TBlockAt>
    void CodeMcu(const TBlockAt& blockAt)
    {
        Begin();
        int i = 0;
        for (std::size_t c = 0; c < FScan.Components.size(); ++c) {
            const TScanComponent& component = FScan.Components[c];
            for (int b = 0; b < component.H * component.V; ++b)
                EncodeBlock(FBits, FScan.Dc[std::size_t(component.DcTable)],
                            FScan.Ac[std::size_t(component.AcTable)], FPredictors[c], blockAt(i++));
        }
        ++FMcu;
    }
    void Skip(long mcus, const std::array<int, 4>& predictors)
    {
        FMcu += mcus;
        FPredictors = predictors;
    }

private:
    const TScanHeader& FScan;
    TBitWriter FBits;
    long FMcu = 0;
    std::array<int, 4> FPredictors{};
};

// libjpeg's encoder with our coder in place of its own: the blocks of the
// rows beside the photo are coded into the output as the encoder makes them.
struct TCoderInPlace
{
    jpeg_entropy_encoder Pub; // first: libjpeg holds a pointer to it
    TScanWriter* Writer;

    static void StartPass(j_compress_ptr, boolean) {}
    static void FinishPass(j_compress_ptr) {}
    static boolean EncodeMcu(j_compress_ptr info, JBLOCKROW* blocks)
    {
        bool failed = false;
        try {
            reinterpret_cast<TCoderInPlace*>(info->entropy)->Writer->CodeMcu(
                [blocks](int i) -> const std::int16_t* { return blocks[i][0]; });
        } catch (...) {
            failed = true;
        }
        if (failed)
            Fail(reinterpret_cast<j_common_ptr>(info), "Not enough memory for the picture");
        return TRUE;
    }
};

// Output iMCU rows [first, end), coded from the output's pixels as the
// coding writer would have them: encoded by libjpeg with the photo's
// quantization.
void CodeRun(const TJpegBlocks& photo, const TPixelRows& output, int first, int end, TScanWriter& writer)
{
    const int height = photo.IMcuHeight();
    TCoderInPlace coder{{&TCoderInPlace::StartPass, &TCoderInPlace::EncodeMcu, &TCoderInPlace::FinishPass}, &writer};
    try {
        (void)EncodeLikePhoto(photo, output, first * height, std::min(end * height, output.Height), ERestarts::None,
                              &coder.Pub);
    } catch (const EJpegError& e) {
        throw EJpegError(std::string("Cannot write the JPEG: ") + e.what());
    }
}

// The restart markers of bytes copied `shift` intervals later in the
// output, numbered anew.
void RenumberRestarts(std::uint8_t* begin, std::uint8_t* end, long shift)
{
    const int step = int(((shift % 8) + 8) % 8);
    if (step == 0)
        return;
    for (std::uint8_t* at = begin; at + 1 < end;) {
        at = static_cast<std::uint8_t*>(std::memchr(at, 0xFF, std::size_t(end - at - 1)));
        if (at == nullptr)
            return;
        if (at[1] >= kRst0 && at[1] < kRst0 + 8)
            at[1] = std::uint8_t(kRst0 + (at[1] - kRst0 + step) % 8);
        at += 2;
    }
}

// The photo's iMCU rows [first, end) into the output from its writer's
// place, its bits copied.
void CopyRows(const TJpegBlocks& photo, int first, int end, TScanWriter& writer, std::vector<std::uint8_t>& out)
{
    const TJpegBlocks::TState& state = photo.State();
    const TScanHeader& scan = state.Scan;
    const TRowBoundary& from = state.ScanRows[std::size_t(first)];
    const TRowBoundary& to = state.ScanRows[std::size_t(end)];
    const long interval = scan.RestartInterval;
    const long sourceMcu = long(first) * scan.McusPerRow;
    const long outputMcu = writer.Mcu();
    const long mcus = long(end - first) * scan.McusPerRow;
    writer.Begin();
    const bool sourceFresh = first == 0 || from.Restarted;
    const bool outputFresh = outputMcu == 0 || (interval > 0 && outputMcu % interval == 0);
    if (sourceFresh && outputFresh) {
        const std::size_t copied = out.size();
        writer.Bits().CopyBits(state.Source, from.Start, to.End);
        if (interval > 0)
            RenumberRestarts(out.data() + copied, out.data() + out.size(), (outputMcu - sourceMcu) / interval);
    } else {
        // Only without restart markers (SpliceKeptBlocks sees to it): the
        // first MCU's DC differences change, and the rest follows its bits.
        std::int16_t blocks[10 * 64];
        std::array<int, 4> predictors = from.Restarted ? std::array<int, 4>{} : from.Predictors;
        const TBitPosition next =
            DecodeMcu(state.Source, state.SourceSize, scan, from.Start, predictors, blocks);
        writer.CodeMcu([&blocks](int i) -> const std::int16_t* { return blocks + 64 * i; });
        writer.Bits().CopyBits(state.Source, next, to.End);
        writer.Skip(mcus - 1, to.Predictors);
        return;
    }
    writer.Skip(mcus, to.Predictors);
}

} // namespace

std::string CannotSplice(const TJpegBlocks& photo)
{
    return Walk(photo);
}


std::optional<std::vector<std::uint8_t>> SpliceKeptBlocks(const TJpegBlocks& photo, const std::vector<int>& from,
                                                          const TPixelRows& output)
{
    if (!Walk(photo).empty())
        return std::nullopt;
    const TScanHeader& scan = photo.State().Scan;
    const int rows = int(from.size());
    const auto firstKept = std::find_if(from.begin(), from.end(), [](int row) { return row >= 0; });
    const int keptBegin = int(firstKept - from.begin());
    const int keptEnd = int(std::find(firstKept, from.end(), -1) - from.begin());
    // Without pixels for the other rows, the coding writer says so.
    if ((keptBegin > 0 || keptEnd < rows) && !output.Row)
        return std::nullopt;
    const long interval = scan.RestartInterval;
    if (interval > 0 && keptBegin < rows) {
        // Copied bits keep their markers only where the output's schedule
        // puts markers too.
        const long sourceMcu = long(from[std::size_t(keptBegin)]) * scan.McusPerRow;
        const long outputMcu = long(keptBegin) * scan.McusPerRow;
        if (sourceMcu % interval != 0 || (outputMcu - sourceMcu) % interval != 0)
            return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(photo.State().SourceSize + std::size_t(photo.Width()) * 64 + 1024);
    WriteHeader(photo, output.Height, out);
    TScanWriter writer(scan, out);
    if (keptBegin > 0)
        CodeRun(photo, output, 0, keptBegin, writer);
    if (keptBegin < rows)
        CopyRows(photo, from[std::size_t(keptBegin)], from[std::size_t(keptBegin)] + keptEnd - keptBegin, writer,
                 out);
    if (keptEnd < rows)
        CodeRun(photo, output, keptEnd, rows, writer);
    writer.Bits().PadToByte();
    writer.Bits().Marker(kEoi);
    return out;
}

} // namespace qm::jpeg::detail

namespace qm::jpeg {

std::string CannotAlwaysCopy(const TJpegBlocks& photo)
{
    if (const std::string& refused = detail::Walk(photo); !refused.empty())
        return refused;
    // Rows copied to any other row then keep their markers on the output's
    // schedule (SpliceKeptBlocks).
    const detail::TScanHeader& scan = photo.State().Scan;
    if (scan.RestartInterval > 0 && scan.McusPerRow % scan.RestartInterval != 0)
        return "restart intervals that do not divide a row of blocks";
    return {};
}

} // namespace qm::jpeg
