// Decodes arbitrary bytes as a JPEG at an eighth of its size, the eighth
// taken from the data's length: what the window does with every large
// photo it shows. Only the library's own error may come out, and the decode
// writes within the rows it was given. Frames of more than a few
// megapixels are skipped, as the other JPEG targets skip them.

#include "jpeg/JpegScaled.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 22;
constexpr std::uint8_t kGuard = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const qm::jpeg::TScaledHeader header = qm::jpeg::ReadScaledHeader(data, size);
        if (!header.Decodable || std::uint64_t(header.Width) * std::uint64_t(header.Height) > kMaxPixels)
            return 0;
        const int eighths = int(size % 8) + 1;
        const std::size_t stride = std::size_t(qm::jpeg::ScaledSide(header.Width, eighths)) * 4;
        const std::size_t bytes = stride * std::size_t(qm::jpeg::ScaledSide(header.Height, eighths));
        std::vector<std::uint8_t> pixels(bytes + 64, kGuard);
        qm::jpeg::DecodeScaled(data, size, eighths, pixels.data(), stride);
        for (std::size_t i = bytes; i < pixels.size(); ++i)
            if (pixels[i] != kGuard)
                std::abort();
    } catch (const qm::jpeg::EJpegError&) {
    }
    return 0;
}
