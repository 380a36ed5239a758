#pragma once
// Walking the marker segments of a JPEG stream (ISO/IEC 10918-1, B.1.1):
// the parser hands out the segments whose markers were asked for, in stream
// order, each with its data read, and seeks over all others. It stops at the
// first byte that is not a marker, normally the start of the entropy-coded
// data behind SOS, and never reads past it unless EOI was asked for.

#include "metadata/JpegMarkers.h"
#include "metadata/JpegSegment.h"

#include <cstdint>
#include <memory>

namespace qm {

class IJPEGHeaderParser {
public:
    virtual ~IJPEGHeaderParser();
    // The segment the last successful MoveNext found.
    virtual std::shared_ptr<IFoundJPEGSegment> Current() = 0;
    // Walks to the next wanted segment; false once the walk has ended.
    virtual bool MoveNext() = 0;
};

class TJPEGHeaderParser : public IJPEGHeaderParser {
public:
    // Reads SOI at the stream's position: EReadError when fewer than two
    // bytes are left, EInvalidJPEGHeader when they are not FF D8. The parser
    // lets go of the stream once MoveNext answers false.
    TJPEGHeaderParser(std::shared_ptr<TStream> stream, const TJPEGMarkers& markersToLookFor);
    ~TJPEGHeaderParser() override;

    std::shared_ptr<IFoundJPEGSegment> Current() override { return FCurrent; }
    bool MoveNext() override;

private:
    bool SearchEndOfImage();

    std::shared_ptr<TStream> FStream;
    TJPEGMarkers FMarkersToLookFor;
    std::int64_t FStartPos = 0;
    std::int64_t FSavedPos = 0;
    std::uint8_t FLastMarker = 0;
    std::shared_ptr<IFoundJPEGSegment> FCurrent;
};

// Starts a walk over the stream from its position. A stream passed by
// reference must outlive the walk; one passed by unique_ptr belongs to the
// parser, which frees it when the walk ends.
std::shared_ptr<IJPEGHeaderParser> ParseJPEGSegments(TStream& stream, const TJPEGMarkers& markersToLookFor);

// Every marker with a length field or without, EOI excepted: asking for EOI
// would send the walk through the compressed data to find it.
TJPEGMarkers MarkersBeforeCompressedData();
std::shared_ptr<IJPEGHeaderParser> ParseJPEGSegments(std::unique_ptr<TStream> stream,
                                                     const TJPEGMarkers& markersToLookFor);

// True when the next two bytes are FF D8; the position is unchanged.
bool IsJPEGStream(TStream& stream);
// The same for bytes in memory: the one rule for what is a JPEG.
bool IsJPEGData(const std::uint8_t* data, std::size_t size);

} // namespace qm
