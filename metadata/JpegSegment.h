#pragma once
// JPEG marker segments as metadata blocks: a segment knows its marker and
// owns a copy of its data (the bytes behind the length field). A segment
// found by the header parser also knows where it stood in its stream.

#include "metadata/MetadataBlock.h"

#include <cstdint>
#include <memory>

namespace qm {

class IAdobeResBlockEnumerator;

class IJPEGSegment : public virtual IMetadataBlock {
public:
    // The Photoshop image resource blocks of an APP13 segment that starts
    // with a Photoshop header; an empty enumeration for any other segment.
    virtual std::shared_ptr<IAdobeResBlockEnumerator> GetEnumerator() = 0;
    virtual std::uint8_t MarkerNum() = 0;
    // True for an APP13 segment of at least 20 bytes that starts with one of
    // the two Photoshop headers.
    virtual bool HasAdobeHeader() = 0;
};

class IFoundJPEGSegment : public virtual IJPEGSegment {
public:
    // Position of the segment's last 0xFF before the marker number.
    virtual std::int64_t Offset() = 0;
    // Offset() + 4, whatever the marker.
    virtual std::int64_t DataOffset() = 0;
    // Bytes from Offset() to the end of the segment: data + 4, or 2 for a
    // marker without a length field.
    virtual int TotalSize() = 0;
};

class TUserJPEGSegment : public TMetadataBlock, public virtual IJPEGSegment, public IStreamPersistEx {
public:
    // When source is given, it saves itself into the buffer, which is then
    // rewound.
    explicit TUserJPEGSegment(std::uint8_t markerNum = 0, IStreamPersist* source = nullptr);

    std::shared_ptr<IAdobeResBlockEnumerator> GetEnumerator() override;
    std::uint8_t MarkerNum() override { return FMarkerNum; }
    bool HasAdobeHeader() override;
    // True when any of its Photoshop resource blocks holds IPTC data.
    bool IsIPTCBlock(bool checkID = true) override;

    // Reads one segment: optional 0xFF bytes, the marker number and, for a
    // marker with a length field, the length and the data. EReadError when
    // the stream ends early (the buffer is then empty);
    // EInvalidJPEGSegmentLength for a length field of 0 or 1.
    void LoadFromStream(TStream& stream) override;
    // Writes the segment: marker, length and the whole buffer.
    void SaveToStream(TStream& stream) override;
    bool Empty() override;

protected:
    bool HasExifID() override;
    bool HasIPTCID() override;
    bool HasXMPID() override;

    std::uint8_t FMarkerNum;
    // Size of the Photoshop header HasAdobeHeader last found: 0, 14 or 19.
    int FAdobeHeaderSize = 0;
};

class TFoundJPEGSegment : public TUserJPEGSegment, public IFoundJPEGSegment {
public:
    // source stands just behind the marker number and, for a marker with a
    // length field, behind that field; dataSize bytes are read from there
    // (EReadError when they are not all there).
    TFoundJPEGSegment(std::uint8_t markerNum, std::uint16_t dataSize, TStream& source);

    std::int64_t Offset() override { return FOffset; }
    std::int64_t DataOffset() override { return FOffset + 4; }
    int TotalSize() override;

private:
    std::int64_t FOffset;
    std::uint16_t FDataSize;
};

} // namespace qm
