#include "metadata/JpegFrameHeader.h"

#include "metadata/JpegHeaderParser.h"
#include "metadata/StreamIO.h"

namespace qm {

// Frame header (ISO/IEC 10918-1, B.2.2), behind the length field:
//   P  (1)  sample precision
//   Y  (2)  number of lines
//   X  (2)  number of samples per line
//   Nf (1)  how many components follow, three bytes each
std::optional<TJPEGFrameSize> ReadJPEGFrameSize(TStream& in)
{
    const std::int64_t saved = in.Position();
    std::optional<TJPEGFrameSize> size;
    const std::shared_ptr<IJPEGHeaderParser> walk = ParseJPEGSegments(in, jmsFrameHeaders);
    while (!size && walk->MoveNext()) {
        TDataStream& data = walk->Current()->Data();
        if (data.Size() < 6)
            continue;
        const std::uint8_t* bytes = data.Memory();
        size = TJPEGFrameSize{BigEndianUInt16(bytes + 3), BigEndianUInt16(bytes + 1)};
    }
    in.SetPosition(saved);
    return size;
}

} // namespace qm
