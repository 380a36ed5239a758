// Reads arbitrary bytes with our own walk of a sequential Huffman scan, then
// writes the photo's rows by copying its coded bits (whole, and from its
// second block row on, which codes the first MCU again): the copy must
// refuse exactly as coding the blocks again refuses, and where both write,
// give the same blocks. Only the library's own error may come out. Frames
// of more than a megapixel are skipped: they tell nothing new, slowly.

#include "jpeg/JpegScan.h"
#include "jpeg/JpegWrite.h"
#include "jpeg/JpegWriteDetail.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long kMaxPixels = 1L << 20;

using TOutcome = std::pair<std::string, std::vector<std::uint8_t>>;

TOutcome Write(const std::uint8_t* data, std::size_t size, int top, bool copy)
{
    try {
        const qm::jpeg::TJpegBlocks photo = qm::jpeg::TJpegBlocks::Stream(data, size);
        if (!photo.CannotKeepBlocks().empty() || top >= photo.Height())
            return {"kept", {}};
        const int rows = photo.Height() - top;
        const qm::jpeg::TPixelRows none{photo.Width(), rows, {}};
        return {"", copy ? qm::jpeg::CropRows(photo, top, rows)
                         : qm::jpeg::detail::WriteKeptBlocks(photo, top, rows, none, 0,
                                                              qm::jpeg::detail::ERestarts::None)};
    } catch (const qm::jpeg::EJpegError& e) {
        return {e.what(), {}};
    }
}

void ExpectSameBlocks(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    const qm::jpeg::TJpegBlocks x = qm::jpeg::TJpegBlocks::Read(a.data(), a.size());
    const qm::jpeg::TJpegBlocks y = qm::jpeg::TJpegBlocks::Read(b.data(), b.size());
    if (x.Components().size() != y.Components().size() || x.Height() != y.Height())
        std::abort();
    for (std::size_t c = 0; c < x.Components().size(); ++c) {
        const int rows = x.Components()[c].HeightInBlocks;
        if (x.Coefficients(int(c), 0, rows) != y.Coefficients(int(c), 0, rows))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qm::jpeg::detail::TScanHeader header;
    if (!qm::jpeg::detail::ReadScanHeader(data, size, header).empty() ||
        long(header.Width) * header.Height > kMaxPixels)
        return 0;
    try {
        (void)qm::jpeg::detail::WalkScan(data, size, header);
    } catch (const qm::jpeg::EJpegError&) {
    }
    for (const int top : {0, 8 * 2}) {
        const TOutcome copied = Write(data, size, top, true);
        const TOutcome coded = Write(data, size, top, false);
        if (copied.first != coded.first) {
            std::fprintf(stderr, "copied: %s\ncoded again: %s\n", copied.first.c_str(), coded.first.c_str());
            std::abort();
        }
        if (copied.first.empty())
            ExpectSameBlocks(copied.second, coded.second);
    }
    return 0;
}
