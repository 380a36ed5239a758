// Reads arbitrary bytes as a photo's compressed blocks, then writes them
// beside a bar and cuts them out again: the cut must give back the blocks it
// was given. The same bytes decoded as they are written, and coded into rows
// that are copied under a bar, must give the same blocks back whenever a
// whole read took them, or refuse a bad Huffman code (and, where the
// stream's coded bits are copied, from one stream for every write): libjpeg-turbo's fast
// Huffman decoder, which a whole read runs on most of the data, takes a bad
// code as zero without the warning its careful decoder gives, and a read of
// data handed out in slices runs the careful one before each slice's end.
// Only the library's own error may come out. Frames of
// more than a few megapixels are skipped: their blocks alone would outgrow
// the fuzzer's memory limit without telling anything new.

#include "jpeg/JpegCodedRows.h"
#include "jpeg/JpegWrite.h"
#include "metadata/JpegFrameHeader.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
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

void ExpectSameBlocks(const qm::jpeg::TJpegBlocks& photo, const std::vector<std::uint8_t>& jpeg, int top)
{
    const std::vector<std::uint8_t> cut =
        qm::jpeg::CropRows(qm::jpeg::TJpegBlocks::Read(jpeg.data(), jpeg.size()), top, photo.Height());
    const qm::jpeg::TJpegBlocks back = qm::jpeg::TJpegBlocks::Read(cut.data(), cut.size());
    for (std::size_t c = 0; c < photo.Components().size(); ++c) {
        const int rows = photo.Components()[c].HeightInBlocks;
        if (back.Coefficients(int(c), 0, rows) != photo.Coefficients(int(c), 0, rows))
            std::abort();
    }
}

// Broken data through the stream: its own error, and nothing else.
void Stream(const std::uint8_t* data, std::size_t size)
{
    try {
        const qm::jpeg::TJpegBlocks streamed = qm::jpeg::TJpegBlocks::Stream(data, size);
        if (streamed.CannotKeepBlocks().empty())
            (void)qm::jpeg::CropRows(streamed, 0, streamed.Height());
    } catch (const qm::jpeg::EJpegError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!SmallEnough(data, size))
        return 0;
    std::vector<std::uint8_t> white;
    try {
        const qm::jpeg::TJpegBlocks photo = qm::jpeg::TJpegBlocks::Read(data, size);
        (void)qm::jpeg::EstimateQuality(photo);
        if (!photo.CannotKeepBlocks().empty())
            return 0;
        const int bar = qm::jpeg::AlignedBarRows(1, photo.IMcuHeight());
        white.assign(std::size_t(photo.Width()) * 4, 0xFF);
        const qm::jpeg::TPixelRows output{photo.Width(), bar + photo.Height(),
                                          [&white](int) { return white.data(); }};
        ExpectSameBlocks(photo, qm::jpeg::WriteWithKeptBlocks(photo, 0, photo.Height(), output, bar), bar);
        // Where the walk of the stream says its coded bits are always copied,
        // every write from that one stream gives the blocks a whole read took.
        {
            const qm::jpeg::TJpegBlocks walked = qm::jpeg::TJpegBlocks::Stream(data, size);
            if (qm::jpeg::CannotAlwaysCopy(walked).empty()) {
                try {
                    ExpectSameBlocks(photo, qm::jpeg::WriteWithKeptBlocks(walked, 0, photo.Height(), output, bar),
                                     bar);
                    ExpectSameBlocks(photo, qm::jpeg::CropRows(walked, 0, photo.Height()), 0);
                } catch (const qm::jpeg::EJpegError&) {
                    std::abort();
                }
            }
        }
        // Blocks a whole read took must stream and code as well, but for a
        // single component sampled taller than wide, whose rows the coding
        // refuses.
        const bool codable =
            photo.Components().size() > 1 || photo.Components().front().VerticalSampling == 1;
        if (!codable)
            return 0;
        std::vector<std::uint8_t> coded;
        try {
            const qm::jpeg::TJpegBlocks streamed = qm::jpeg::TJpegBlocks::Stream(data, size);
            coded = qm::jpeg::WriteWithCodedRows(*qm::jpeg::TCodedRows::Code(streamed), 0, photo.Height(), output, bar);
        } catch (const qm::jpeg::EJpegError& e) {
            if (std::string_view(e.what()).find("bad Huffman code") == std::string_view::npos)
                std::abort();
            return 0;
        }
        ExpectSameBlocks(photo, coded, bar);
        return 0;
    } catch (const qm::jpeg::EJpegError&) {
    }
    Stream(data, size);
    return 0;
}
