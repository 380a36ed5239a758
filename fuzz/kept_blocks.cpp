// Reads arbitrary bytes as a photo's compressed blocks, then writes them
// beside a bar and cuts them out again: the cut must give back the blocks it
// was given. Only the library's own error may come out. Frames of more than
// a few megapixels are skipped: their blocks alone would outgrow the
// fuzzer's memory limit without telling anything new.

#include "jpeg/JpegWrite.h"
#include "metadata/JpegFrameHeader.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 22;

bool SmallEnough(const std::uint8_t* data, std::size_t size)
{
    qm::TUserMemoryStream stream(data, size);
    try {
        const auto frame = qm::ReadJPEGFrameSize(stream);
        return !frame || std::uint64_t(frame->Width) * std::max<std::uint32_t>(frame->Height, 1) <= kMaxPixels;
    } catch (const qm::Exception&) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!SmallEnough(data, size))
        return 0;
    try {
        const qm::jpeg::TJpegBlocks photo = qm::jpeg::TJpegBlocks::Read(data, size);
        (void)qm::jpeg::EstimateQuality(photo);
        if (!photo.CannotKeepBlocks().empty())
            return 0;
        const int bar = qm::jpeg::AlignedBarRows(1, photo.IMcuHeight());
        std::vector<std::uint8_t> white(std::size_t(photo.Width()) * 4, 0xFF);
        const qm::jpeg::TPixelRows output{photo.Width(), bar + photo.Height(),
                                          [&white](int) { return white.data(); }};
        const std::vector<std::uint8_t> captioned =
            qm::jpeg::WriteWithKeptBlocks(photo, 0, photo.Height(), output, bar);
        const qm::jpeg::TJpegBlocks again = qm::jpeg::TJpegBlocks::Read(captioned.data(), captioned.size());
        const std::vector<std::uint8_t> cut = qm::jpeg::CropRows(again, bar, photo.Height());
        const qm::jpeg::TJpegBlocks back = qm::jpeg::TJpegBlocks::Read(cut.data(), cut.size());
        for (std::size_t c = 0; c < photo.Components().size(); ++c) {
            const int rows = photo.Components()[c].HeightInBlocks;
            if (back.Coefficients(int(c), 0, rows) != photo.Coefficients(int(c), 0, rows))
                std::abort();
        }
    } catch (const qm::jpeg::EJpegError&) {
    }
    return 0;
}
