/*
 * Keeps a JPEG segment as a marker number and a data buffer, filled from a source object, by
 * reading a whole segment, or from a stream already standing behind the segment's header. Looking
 * for IPTC data runs through the resource block enumerator, which first needs the Photoshop header
 * recognised to know where the blocks begin. These steps share the buffer's position, so
 * enumerating moves it.
 */
#include "metadata/JpegSegment.h"

#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/FormatConstants.h"
#include "metadata/JpegWriter.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"

#include <cstring>

namespace qm {

TUserJPEGSegment::TUserJPEGSegment(std::uint8_t markerNum, IStreamPersist* source)
    : TMetadataBlock(source), FMarkerNum(markerNum)
{
    FData.SetPosition(0);
}

bool TUserJPEGSegment::HasExifID()
{
    // APP1 serves both Exif and XMP, so the marker alone cannot tell them apart and HasXMPID gives
    // the same answer.
    return FMarkerNum == jmAPP1;
}

bool TUserJPEGSegment::HasIPTCID()
{
    return FMarkerNum == jmAPP13;
}

bool TUserJPEGSegment::HasXMPID()
{
    return FMarkerNum == jmAPP1;
}

// An APP13 segment with Photoshop resources:
//   offset  size    field
//   0       14|19   "Photoshop 3.0\0" or "Adobe_Photoshop2.5:"
//   14|19   ...     image resource blocks
bool TUserJPEGSegment::HasAdobeHeader()
{
    // Reset first, so that a failed check does not leave the size found for earlier data.
    FAdobeHeaderSize = 0;
    const auto size = static_cast<std::size_t>(FData.Size());
    // The minimum size also keeps the comparisons below, of up to 19 bytes, inside the buffer.
    if (FMarkerNum != jmAPP13 || size < MinPhotoshopSegmentSize)
        return false;
    const std::uint8_t* bytes = FData.Memory();
    for (const std::string_view header : {PhotoshopHeader3, PhotoshopHeader25}) {
        if (std::memcmp(bytes, header.data(), header.size()) == 0) {
            FAdobeHeaderSize = static_cast<int>(header.size());
            return true;
        }
    }
    return false;
}

std::shared_ptr<IAdobeResBlockEnumerator> TUserJPEGSegment::GetEnumerator()
{
    if (!HasAdobeHeader())
        return std::make_shared<TAdobeResBlockEnumerator>();
    FData.SetPosition(FAdobeHeaderSize);
    // The enumerator reads this segment's own buffer, not a copy, so the segment must outlive it.
    return std::make_shared<TAdobeResBlockEnumerator>(BorrowStream(FData));
}

bool TUserJPEGSegment::IsIPTCBlock(bool checkID)
{
    for (const auto& block : Enumerate(GetEnumerator()))
        if (block->IsIPTCBlock(checkID))
            return true;
    return false;
}

// A segment as it stands in a stream (ISO/IEC 10918-1, B.1.1.2):
//   offset  size   field
//   0       1      0xFF, possibly behind further 0xFF fill bytes
//   1       1      marker number
//   2       2      length L (counts itself and the data), only for markers
//                  that take parameters
//   4       L - 2  data
void TUserJPEGSegment::LoadFromStream(TStream& stream)
{
    // Emptied before anything is read, so a marker without parameters or an early failure does not
    // keep the previous segment's data.
    FData.SetSize(0);
    std::uint8_t marker = jmMarkerPrefix;
    while (marker == jmMarkerPrefix)
        marker = ReadByte(stream);
    FMarkerNum = marker;
    if (IsParameterlessMarker(marker))
        return;
    const std::uint16_t length = ReadUInt16(stream, TEndianness::BigEndian);
    if (length < JPEGLengthFieldSize)
        throw EInvalidJPEGSegmentLength();
    const std::int64_t dataSize = length - JPEGLengthFieldSize;
    if (dataSize == 0)
        return; // CopyFrom would take a count of 0 as "everything"
    try {
        FData.CopyFrom(stream, dataSize);
    } catch (const EReadError&) {
        // Drops a partly copied segment; the marker number has already changed to the new one by
        // then.
        FData.SetSize(0);
        throw;
    }
    FData.SetPosition(0);
}

void TUserJPEGSegment::SaveToStream(TStream& stream)
{
    WriteSegment(stream, *this);
}

bool TUserJPEGSegment::Empty()
{
    return FData.Size() == 0;
}

// --- TFoundJPEGSegment -------------------------------------------------------

TFoundJPEGSegment::TFoundJPEGSegment(std::uint8_t markerNum, std::uint16_t dataSize, TStream& source)
    : TUserJPEGSegment(markerNum), FDataSize(IsParameterlessMarker(markerNum) ? 0 : dataSize)
{
    // Taken before the data is copied, which moves the source. At position 24 a segment with a
    // length field began at 20; a parameterless one at position 22 also began at 20.
    const std::int64_t position = source.Position();
    FOffset = position - (IsParameterlessMarker(markerNum) ? 2 : 4);
    if (FDataSize > 0) {
        FData.CopyFrom(source, FDataSize);
        FData.SetPosition(0);
    }
}

int TFoundJPEGSegment::TotalSize()
{
    // The length field counts itself but not the two marker bytes: a length of 16 means 14 data
    // bytes and a total of 18.
    return IsParameterlessMarker(FMarkerNum) ? 2 : FDataSize + 4;
}

} // namespace qm
