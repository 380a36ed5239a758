// Walks arbitrary bytes as a JPEG stream, with every marker wanted and with
// the metadata markers only, from memory and through a stream that is not
// in memory; every found segment must be tested, written and read back to
// the same bytes. The frame size is read too, leaving the stream where it
// was. Only the engine's own errors may come out.

#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/JpegFrameHeader.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/JpegWriter.h"
#include "metadata/MetadataErrors.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace qm;

// Reads through the interface only, so that the walk takes the road of files.
class TOpaqueStream : public TStream {
public:
    TOpaqueStream(const std::uint8_t* data, std::size_t size) : FInner(data, size) {}
    std::size_t Read(void* buffer, std::size_t count) override { return FInner.Read(buffer, count); }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
    void SetSize(std::int64_t) override { throw EStreamError(); }

private:
    TUserMemoryStream FInner;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Exercise(IFoundJPEGSegment& segment, std::int64_t streamSize)
{
    Check(segment.Offset() >= 0 && segment.Offset() + segment.TotalSize() <= streamSize);
    segment.IsExifBlock();
    segment.IsXMPBlock(false);
    segment.IsIPTCBlock();
    for (const auto& block : Enumerate(segment.GetEnumerator()))
        block->IsIPTCBlock(false);

    TMemoryStream written;
    WriteSegment(written, segment);
    written.SetPosition(0);
    TUserJPEGSegment reread;
    reread.LoadFromStream(written);
    Check(reread.MarkerNum() == segment.MarkerNum());
    if (!IsParameterlessMarker(segment.MarkerNum())) {
        Check(reread.Data().Size() == segment.Data().Size());
        Check(segment.Data().Size() == 0 ||
              std::memcmp(reread.Data().Memory(), segment.Data().Memory(),
                          static_cast<std::size_t>(segment.Data().Size())) == 0);
    }
}

void Walk(TStream& stream, const TJPEGMarkers& wanted)
{
    try {
        for (const auto& segment : Enumerate(ParseJPEGSegments(stream, wanted)))
            Exercise(*segment, stream.Size());
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TJPEGMarkers every;
    for (int marker = 0; marker < 256; ++marker)
        every.Include(static_cast<std::uint8_t>(marker));

    TUserMemoryStream memory(data, size);
    Walk(memory, every);
    memory.SetPosition(0);
    Walk(memory, jmsRewrite);
    TOpaqueStream opaque(data, size);
    Walk(opaque, every);

    memory.SetPosition(0);
    try {
        (void)ReadJPEGFrameSize(memory);
        Check(memory.Position() == 0);
    } catch (const Exception&) {
    }

    memory.SetPosition(0);
    try {
        TUserJPEGSegment segment;
        segment.LoadFromStream(memory);
    } catch (const Exception&) {
    }
    return 0;
}
