#include "metadata/JpegHeaderParser.h"

#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qm {

IJPEGHeaderParser::~IJPEGHeaderParser() = default;

TJPEGHeaderParser::TJPEGHeaderParser(std::shared_ptr<TStream> stream, const TJPEGMarkers& markersToLookFor)
    : FStream(std::move(stream)), FMarkersToLookFor(markersToLookFor)
{
    FStartPos = FStream->Position();
    std::uint8_t start[sizeof JPEGStart];
    FStream->ReadBuffer(start, sizeof start);
    if (std::memcmp(start, JPEGStart, sizeof start) != 0)
        throw EInvalidJPEGHeader();
    FSavedPos = FStartPos + static_cast<std::int64_t>(sizeof JPEGStart);
}

TJPEGHeaderParser::~TJPEGHeaderParser() = default;

namespace {

// Reads the few bytes of a marker and its length field through a small
// window, so that a segment header costs one read of the stream rather than
// one per byte. Sync() puts the stream where byte-wise reading would have
// left it.
class THeaderReader {
public:
    explicit THeaderReader(TStream& stream) : FStream(stream), FStart(stream.Position()), FBase(FStart) {}

    // EReadError when the stream has no further byte.
    std::uint8_t Next()
    {
        if (FAt == FLength) {
            FBase += static_cast<std::int64_t>(FLength);
            FLength = FStream.Read(FWindow, sizeof FWindow);
            FAt = 0;
            if (FLength == 0)
                throw EReadError();
        }
        return FWindow[FAt++];
    }

    void Sync() { FStream.SetPosition(FBase + static_cast<std::int64_t>(FAt)); }
    // Puts the stream back where the reader started, as if nothing was read.
    void Unread() { FStream.SetPosition(FStart); }

private:
    TStream& FStream;
    const std::int64_t FStart;
    std::int64_t FBase;
    std::uint8_t FWindow[16] = {};
    std::size_t FLength = 0;
    std::size_t FAt = 0;
};

} // namespace

bool TJPEGHeaderParser::MoveNext()
{
    FCurrent.reset();
    if (!FStream || FLastMarker == jmEOI)
        return false;
    TStream& stream = *FStream;
    stream.SetPosition(FSavedPos);
    for (;;) {
        THeaderReader header(stream);
        const bool prefix = header.Next() == jmMarkerPrefix;
        if (!prefix) {
            header.Sync();
            break; // the first byte of the compressed data, normally
        }
        if (FLastMarker == jmSOS) {
            // The compressed data holds no segment, even where a damaged or
            // empty scan starts with 0xFF: its bytes are left to the search
            // for EOI, never walked (nor cut or moved by a rewrite).
            header.Unread();
            break;
        }
        std::uint8_t marker = jmMarkerPrefix;
        while (marker == jmMarkerPrefix)
            marker = header.Next();
        FLastMarker = marker;
        std::uint16_t dataSize = 0;
        if (!IsParameterlessMarker(marker)) {
            const std::uint8_t field[2] = {header.Next(), header.Next()};
            const std::uint16_t length = BigEndianUInt16(field);
            if (length < JPEGLengthFieldSize)
                throw EInvalidJPEGSegmentLength();
            dataSize = static_cast<std::uint16_t>(length - JPEGLengthFieldSize);
        }
        header.Sync();
        if (FMarkersToLookFor.Contains(marker)) {
            FCurrent = std::make_shared<TFoundJPEGSegment>(marker, dataSize, stream);
            FSavedPos = stream.Position();
            return true;
        }
        if (marker == jmEOI)
            break;
        if (dataSize != 0)
            stream.Seek(dataSize, TSeekOrigin::soCurrent);
    }
    if (FLastMarker == jmSOS && FMarkersToLookFor.Contains(jmEOI) && SearchEndOfImage())
        return true;
    FStream.reset();
    return false;
}

namespace {

// Index of the first FF D9 pair in bytes[0, count), or count when there is
// none. A fill byte may stand before a marker, so FF FF D9 counts too.
std::size_t FindEndOfImage(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i + 1 < count;) {
        const void* hit = std::memchr(bytes + i, jmMarkerPrefix, count - 1 - i);
        if (!hit)
            break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
        if (bytes[i + 1] == jmEOI)
            return i;
        ++i;
    }
    return count;
}

} // namespace

// The entropy-coded data behind SOS holds no marker but RSTn (and FF 00 for
// a data byte FF), so the first FF D9 in it ends the picture. A memory
// stream is scanned in place; any other stream in chunks, so that a huge
// file does not need a buffer of its size.
bool TJPEGHeaderParser::SearchEndOfImage()
{
    TStream& stream = *FStream;
    FSavedPos = stream.Position();
    std::int64_t hit = -1;
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
        const auto count = static_cast<std::size_t>(stream.Remaining());
        const std::uint8_t* bytes = memory->Memory() + FSavedPos;
        const std::size_t index = FindEndOfImage(bytes, count);
        if (index < count)
            hit = FSavedPos + static_cast<std::int64_t>(index);
    } else {
        const auto chunkSize =
            static_cast<std::size_t>(std::clamp<std::int64_t>(stream.Remaining(), 2, TStream::CopyChunkSize));
        std::vector<std::uint8_t> chunk(chunkSize);
        std::int64_t chunkStart = FSavedPos;
        for (;;) {
            const std::size_t count = stream.Read(chunk.data(), chunk.size());
            const std::size_t index = FindEndOfImage(chunk.data(), count);
            if (index < count) {
                hit = chunkStart + static_cast<std::int64_t>(index);
                break;
            }
            if (count < 2)
                break;
            // The last byte may be the FF of a pair that the next chunk ends.
            chunkStart += static_cast<std::int64_t>(count - 1);
            stream.SetPosition(chunkStart);
        }
    }
    if (hit < 0) {
        stream.Seek(0, TSeekOrigin::soEnd);
        return false;
    }
    stream.SetPosition(hit + 2);
    FCurrent = std::make_shared<TFoundJPEGSegment>(jmEOI, 0, stream);
    FLastMarker = jmEOI;
    FSavedPos = stream.Position();
    return true;
}

std::shared_ptr<IJPEGHeaderParser> ParseJPEGSegments(TStream& stream, const TJPEGMarkers& markersToLookFor)
{
    return std::make_shared<TJPEGHeaderParser>(BorrowStream(stream), markersToLookFor);
}

std::shared_ptr<IJPEGHeaderParser> ParseJPEGSegments(std::unique_ptr<TStream> stream,
                                                     const TJPEGMarkers& markersToLookFor)
{
    return std::make_shared<TJPEGHeaderParser>(std::shared_ptr<TStream>(std::move(stream)), markersToLookFor);
}

bool IsJPEGStream(TStream& stream)
{
    return MatchSignature(stream, JPEGStart, sizeof JPEGStart, true);
}

bool IsJPEGData(const std::uint8_t* data, std::size_t size)
{
    return size >= sizeof JPEGStart && std::memcmp(data, JPEGStart, sizeof JPEGStart) == 0;
}

TJPEGMarkers MarkersBeforeCompressedData()
{
    TJPEGMarkers markers;
    for (int marker = 0; marker <= 0xFF; ++marker)
        markers.Include(static_cast<std::uint8_t>(marker));
    markers.Exclude(jmEOI);
    return markers;
}

} // namespace qm
