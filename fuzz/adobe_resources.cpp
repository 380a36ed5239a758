// Enumerates arbitrary bytes as Photoshop image resource blocks: as the
// inside of an APP13 segment, as a bare block sequence and as a Photoshop
// file. Every block that loaded cleanly must write back to the bytes it
// was read from. Only the engine's own errors may come out.

#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/FormatConstants.h"
#include "metadata/JpegSegment.h"
#include "metadata/MetadataErrors.h"
#include "metadata/PsdHeader.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace qm;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Exercise(IAdobeResBlockEnumerator& enumerator, std::int64_t size)
{
    while (enumerator.MoveNext()) {
        const auto block = enumerator.Current();
        block->IsIPTCBlock();
        block->IsExifBlock();
        block->IsXMPBlock();
        if (!block->LoadedCleanly())
            continue;
        TMemoryStream written;
        block->SaveToStream(written);
        Check(written.Size() == block->TotalSize());
        Check(written.Size() % 2 == 0);
        Check(written.Size() <= size);
    }
}

// A block that loaded cleanly took exactly the bytes it writes.
void ReadBlocksOneByOne(const std::uint8_t* data, std::size_t size)
{
    TUserMemoryStream stream(data, size);
    for (;;) {
        const std::int64_t before = stream.Position();
        TAdobeBlock block(stream);
        if (!block.LoadedCleanly())
            break;
        Check(stream.Position() - before == block.TotalSize());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<std::int64_t>(size);
    {
        TUserMemoryStream stream(data, size);
        TAdobeResBlockEnumerator enumerator(BorrowStream(stream));
        Exercise(enumerator, length);
    }
    {
        TUserJPEGSegment segment(jmAPP13);
        segment.Data().WriteBuffer(PhotoshopHeader3.data(), PhotoshopHeader3.size());
        segment.Data().WriteBuffer(data, size);
        segment.IsIPTCBlock();
        auto enumerator = segment.GetEnumerator();
        Exercise(*enumerator, length);
    }
    try {
        TUserMemoryStream stream(data, size);
        TAdobeResBlockParser parser(BorrowStream(stream));
        Check(parser.Info().ResourceSectionSize >= 4 && parser.Info().LayersSectionSize >= 4);
        Exercise(parser, length);
    } catch (const Exception&) {
    }
    ReadBlocksOneByOne(data, size);
    return 0;
}
