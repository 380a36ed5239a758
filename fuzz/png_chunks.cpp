// Arbitrary bytes as a PNG: its chunks walked and its XMP packet read.
// Errors are fine; crashes, leaks, hangs and broken promises are not: every
// chunk walked lies within the bytes, one after the other, and is what a
// writer makes of its type and data; a packet written into a chunk reads
// back unchanged.

#include "metadata/PngChunks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<qm::TPngChunk> chunks;
    try {
        chunks = qm::ReadPngChunks(bytes, "the PNG");
    } catch (const qm::EInvalidPngData&) {
        return 0;
    }
    std::size_t at = qm::kPNGSignature.size();
    for (const qm::TPngChunk& chunk : chunks) {
        if (chunk.Whole.data() != bytes.data() + at || qm::MakePngChunk(chunk.Type, chunk.Data) != chunk.Whole)
            std::abort();
        at += chunk.Whole.size();
    }
    if (chunks.empty() || chunks.back().Type != "IEND")
        std::abort();
    try {
        const std::optional<std::string> packet = qm::PngXmpPacket(chunks);
        if (packet) {
            const std::string chunk = qm::MakePngXmpChunk(*packet);
            std::string png(bytes.substr(0, qm::kPNGSignature.size()));
            png += chunk;
            png += chunks.back().Whole;
            if (qm::PngXmpPacket(qm::ReadPngChunks(png, "the rewritten PNG")) != packet)
                std::abort();
        }
    } catch (const qm::EInvalidPngData&) {
    }
    return 0;
}
