/*
 * Frames data as JPEG marker segments. The stream and segment overloads both end in the pointer
 * overload, which checks the size, builds the four-byte header and writes it ahead of the data. A
 * segment object reaches it by way of the stream overload, with a size of zero standing for its
 * whole buffer.
 */
#include "metadata/JpegWriter.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"

#include <stdexcept>
#include <vector>

namespace qm {

namespace {

void CheckDataSize(std::uint64_t dataSize)
{
    if (dataSize > MaxJPEGSegmentDataSize)
        throw EJPEGSegmentTooLarge();
}

} // namespace

// FF, marker, length (dataSize + 2, big-endian), data.
void WriteSegment(TStream& stream, std::uint8_t marker, const void* data, std::size_t dataSize)
{
    CheckDataSize(dataSize);
    // The length field must agree with the bytes behind it.
    if (!data && dataSize != 0)
        throw std::invalid_argument("WriteSegment: no data for a non-empty segment");
    // The cast loses nothing after the check: the largest data, 65533 bytes, gives 65535, the most
    // the field can hold.
    const auto length = static_cast<std::uint16_t>(dataSize + JPEGLengthFieldSize);
    std::uint8_t header[4] = {jmMarkerPrefix, marker};
    StoreUInt16(header + 2, length, TEndianness::BigEndian);
    stream.WriteBuffer(header, sizeof header);
    stream.WriteBuffer(data, dataSize);
}

void WriteSegment(TStream& stream, std::uint8_t marker, TStream& source, std::size_t dataSize)
{
    if (dataSize == 0) {
        source.SetPosition(0);
        const std::int64_t size = source.Size();
        CheckDataSize(static_cast<std::uint64_t>(size));
        dataSize = static_cast<std::size_t>(size);
        if (dataSize == 0) {
            WriteSegment(stream, marker, nullptr, 0);
            return;
        }
    }
    CheckDataSize(dataSize);
    // Checked before the header goes out, so a short source leaves the target stream untouched.
    if (static_cast<std::int64_t>(dataSize) > source.Remaining())
        throw EReadError();
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&source)) {
        const std::uint8_t* bytes = memory->Memory() + memory->Position();
        WriteSegment(stream, marker, bytes, dataSize);
        // Taking the bytes through Memory() does not move the position, so it is advanced here to
        // end where ReadBuffer would leave it.
        memory->Seek(static_cast<std::int64_t>(dataSize), TSeekOrigin::soCurrent);
        return;
    }
    std::vector<std::uint8_t> bytes(dataSize);
    source.ReadBuffer(bytes.data(), dataSize);
    WriteSegment(stream, marker, bytes.data(), dataSize);
}

void WriteSegment(TStream& stream, IJPEGSegment& segment)
{
    WriteSegment(stream, segment.MarkerNum(), segment.Data(), 0);
}

void WriteJPEGStart(TStream& stream)
{
    stream.WriteBuffer(JPEGStart, sizeof JPEGStart);
}

} // namespace qm
