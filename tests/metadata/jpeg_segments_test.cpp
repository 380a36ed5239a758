/*
 * Builds small JPEG streams byte by byte and checks which segments the parser reports, at which
 * offsets, and how a walk ends. The table-driven cases go through Walk twice, once over a memory
 * stream and once over a counting stream that can only be read and sought, and both must give the
 * same result. Walk pulls segments until MoveNext returns false or throws, and turns the ending
 * into an End value. The separate tests cover what a table can't show: the stream's position, the
 * bytes read, who owns the stream and how long a segment lives. Expected offsets are sums of the
 * lengths of the pieces, so changing a helper such as SOS shifts them.
 */
#include "metadata/JpegHeaderParser.h"
#include "metadata/MetadataErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace std::string_literals;

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Takes the whole string by its length, so zero bytes inside it are kept.
Bytes Text(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A segment with a length field that agrees with its data.
Bytes Seg(std::uint8_t marker, const std::string& data)
{
    // The length field counts its own two bytes but not the marker: "abc" gives 5, written as 00
    // 05. The longest data that fits is 65533 bytes, which gives 65535; anything longer would lose
    // its upper bits in the casts.
    const std::size_t length = data.size() + 2;
    return Cat({{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}, Text(data)});
}

const Bytes SOI = {0xFF, 0xD8};
const Bytes EOI = {0xFF, 0xD9};
// The s suffix is needed because the text holds zero bytes; as a plain literal it would end after
// two. With six data bytes the whole segment has 10, a number that returns in many offsets below.
const Bytes SOS = Seg(0xDA, "\x01\x01\x00\x00\x3F\x00"s);

// A stream that is not a memory stream, so that the walk takes the road of
// files: reads and seeks through the interface, and counts the bytes read.
class TCountingStream : public TStream {
public:
    explicit TCountingStream(Bytes bytes) : FBytes(std::move(bytes)) {}
    ~TCountingStream() override
    {
        // Tells the test the moment the stream is freed; the flag lives in the test and must
        // outlive the stream.
        if (FDestroyed)
            *FDestroyed = true;
    }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        // Gives fewer bytes than asked for near the end, and 0 at or behind it. The comparison
        // comes first because Seek can leave FPos beyond the size, where the unsigned subtraction
        // would wrap.
        const std::size_t n = FPos < FBytes.size() ? std::min(count, FBytes.size() - FPos) : 0;
        std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos), n, static_cast<std::uint8_t*>(buffer));
        FPos += n;
        BytesRead += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                                  : origin == TSeekOrigin::soCurrent ? static_cast<std::int64_t>(FPos)
                                                                      : static_cast<std::int64_t>(FBytes.size());
        // Only a position before the start is refused. Seeking past the end succeeds, as with
        // files, so a parser that skips a segment by its length can't rely on the seek to notice
        // that the data is cut.
        if (base + offset < 0)
            throw ESeekError();
        FPos = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(FPos);
    }
    void SetSize(std::int64_t) override { throw EStreamError(); }

    // Counts bytes delivered by Read, not bytes passed over by Seek.
    std::size_t BytesRead = 0;
    // Null when the test does not care about the stream's lifetime.
    bool* FDestroyed = nullptr;

private:
    Bytes FBytes;
    std::size_t FPos = 0;
};

struct Found {
    std::uint8_t marker;
    std::int64_t offset;
    int totalSize;
    std::string data;
    bool operator==(const Found&) const = default;
};

// GoogleTest prints mismatches with this. The marker is cast to int because a std::uint8_t would
// come out as a character.
std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << "{marker " << int(f.marker) << ", offset " << f.offset << ", total " << f.totalSize << ", data \""
               << f.data << "\"}";
}

// The three ways a walk may end: MoveNext returned false, the stream ran out, or a length field
// was below its minimum of 2.
enum class End { False, ReadError, BadLength };

struct WalkCase {
    const char* name;
    Bytes jpeg;
    TJPEGMarkers wanted;
    std::vector<Found> found;
    End end;
};

// Walks to the end and records what was found and how the walk ended.
std::pair<std::vector<Found>, End> Walk(TStream& stream, const TJPEGMarkers& wanted)
{
    std::vector<Found> found;
    // Created outside the try block, so an error at creation is not mistaken for the end of a
    // walk.
    auto parser = ParseJPEGSegments(stream, wanted);
    try {
        while (parser->MoveNext()) {
            const auto segment = parser->Current();
            TDataStream& data = segment->Data();
            // Asked of every segment, the parameterless ones included, although their TotalSize is
            // only 2.
            EXPECT_EQ(segment->DataOffset(), segment->Offset() + 4);
            // Copied by size and not as a C string, so data with zero bytes is compared in full.
            found.push_back({segment->MarkerNum(), segment->Offset(), segment->TotalSize(),
                             std::string(reinterpret_cast<const char*>(data.Memory()),
                                         static_cast<std::size_t>(data.Size()))});
        }
    } catch (const EReadError& error) {
        EXPECT_STREQ(error.what(), "Stream read error");
        return {found, End::ReadError};
    } catch (const EInvalidJPEGSegmentLength&) {
        return {found, End::BadLength};
    }
    // Asked once more after the end, since a parser that read on from here could find segments in
    // the compressed data.
    EXPECT_FALSE(parser->MoveNext()) << "a finished walk must stay finished";
    return {found, End::False};
}

class JpegWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(JpegWalkTest, FindsTheWantedSegmentsAndEndsAsExpected)
{
    const WalkCase& c = GetParam();
    TUserMemoryStream memory(c.jpeg.data(), c.jpeg.size());
    TCountingStream other(c.jpeg);
    // Both streams start at position 0 and are walked once each.
    for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&other)}) {
        const auto [found, end] = Walk(*stream, c.wanted);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(end, c.end);
    }
}

// Follows the malformed length fields in the table, so that those walks can't end for lack of
// bytes. It stands before the table because constants of one file are initialised in order.
const Bytes FiveK(5000, 0xAB);

// Each case lists the bytes, the wanted markers, the expected segments as marker, offset, total
// size and data, and the ending. An offset points at the FF directly before the marker byte: with
// FF FF FF E1 behind SOI, the fill bytes are at 2 and 3 and the segment starts at 4. In the case
// of the large segment, 2 + 4 + 65533 gives 65539. Lengths 0 and 1 are errors even in unwanted
// segments, because the length is needed to skip them.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegWalkTest,
    ::testing::Values(
        WalkCase{"FillBytesBeforeTheMarker", Cat({SOI, {0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x05, 'a', 'b', 'c'}, SOS, {0x12}}),
                 {jmAPP1}, {{0xE1, 4, 7, "abc"}}, End::False},
        WalkCase{"ParameterlessMarkersArePassedOver",
                 Cat({SOI, {0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD8, 0xFF, 0xD7}, Seg(0xE1, "x"), SOS, {0x12}}), {jmAPP1},
                 {{0xE1, 10, 5, "x"}}, End::False},
        WalkCase{"ParameterlessMarkersCanBeWanted", Cat({SOI, {0xFF, 0xD3}, Seg(0xE1, "x"), EOI}),
                 {0xD3, jmEOI}, {{0xD3, 2, 2, ""}, {0xD9, 9, 2, ""}}, End::False},
        WalkCase{"UnwantedEOIEndsTheWalk", Cat({SOI, Seg(0xE1, "a"), EOI, Seg(0xE1, "b")}), {jmAPP1},
                 {{0xE1, 2, 5, "a"}}, End::False},
        WalkCase{"SegmentsBehindSOSAreNotFound", Cat({SOI, SOS, {0x12, 0x34, 0xFF, 0x00}, Seg(0xE1, "late"), EOI}),
                 {jmAPP1}, {}, End::False},
        WalkCase{"SeveralWantedMarkersInFileOrder",
                 Cat({SOI, Seg(0xE1, "1"), Seg(0xE0, "0"), Seg(0xE2, "2"), Seg(0xE1, "11"), SOS, {0}}),
                 {jmAPP0, jmAPP1}, {{0xE1, 2, 5, "1"}, {0xE0, 7, 5, "0"}, {0xE1, 17, 6, "11"}}, End::False},
        WalkCase{"LargeUnwantedSegmentsAreSkipped",
                 Cat({SOI, Seg(0xE2, std::string(65533, 'z')), Seg(0xE1, "x"), SOS, {0}}), {jmAPP1},
                 {{0xE1, 65539, 5, "x"}}, End::False},
        WalkCase{"EmptyDataSegment", Cat({SOI, {0xFF, 0xE1, 0x00, 0x02}, SOS, {0}}), {jmAPP1}, {{0xE1, 2, 4, ""}},
                 End::False},
        WalkCase{"StreamEndsRightAfterASegment", Cat({SOI, Seg(0xE1, "a")}), {jmAPP1}, {{0xE1, 2, 5, "a"}},
                 End::ReadError},
        WalkCase{"StreamEndsRightAfterSOI", SOI, {jmAPP1}, {}, End::ReadError},
        WalkCase{"StreamEndsBetweenFillBytes", Cat({SOI, {0xFF, 0xFF}}), {jmAPP1}, {}, End::ReadError},
        WalkCase{"StreamEndsInALengthField", Cat({SOI, {0xFF, 0xE1, 0x00}}), {jmAPP1}, {}, End::ReadError},
        WalkCase{"StreamEndsInWantedData", Cat({SOI, {0xFF, 0xE1, 0x00, 0x10, 'a'}}), {jmAPP1}, {}, End::ReadError},
        WalkCase{"UnwantedSegmentRunsPastTheEnd", Cat({SOI, {0xFF, 0xE2, 0x7F, 0xFF, 'a'}}), {jmAPP1}, {},
                 End::ReadError},
        WalkCase{"LengthZeroIsMalformed", Cat({SOI, {0xFF, 0xE1, 0x00, 0x00}, FiveK}), {jmAPP1}, {}, End::BadLength},
        WalkCase{"LengthOneIsMalformedEvenWhenUnwanted", Cat({SOI, {0xFF, 0xE2, 0x00, 0x01}, FiveK}), {jmAPP1}, {},
                 End::BadLength},
        WalkCase{"EOIFoundInTheCompressedData",
                 Cat({SOI, SOS, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}, EOI, {0x77}}), {jmEOI},
                 {{0xD9, 19, 2, ""}}, End::False},
        WalkCase{"EOIRightBehindTheFirstDataByte", Cat({SOI, SOS, {0x12}, EOI}), {jmEOI}, {{0xD9, 13, 2, ""}},
                 End::False},
        WalkCase{"EOIBehindAFillByte", Cat({SOI, SOS, {0x12, 0x13, 0xFF}, EOI}), {jmEOI}, {{0xD9, 15, 2, ""}},
                 End::False},
        WalkCase{"NoEOIInTheCompressedData", Cat({SOI, SOS, {0x12, 0xFF, 0x00, 0xFF}}), {jmEOI}, {}, End::False},
        WalkCase{"EOIMetBeforeSOS", Cat({SOI, Seg(0xE1, "a"), EOI, {0x12}}), {jmAPP1, jmEOI},
                 {{0xE1, 2, 5, "a"}, {0xD9, 7, 2, ""}}, End::False}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(JpegParser, CreationNeedsSOI)
{
    struct Case {
        Bytes bytes;
        std::string message;
    };
    // Fewer than two bytes is a read error; two wrong bytes are a header error. The third case has
    // SOI at position 2, which must not be searched for.
    const Case cases[] = {
        {{}, "Stream read error"},
        {{0xFF}, "Stream read error"},
        {{0xFF, 0xD9, 0xFF, 0xD8}, "JPEG header is not valid"},
        {{0xD8, 0xFF}, "JPEG header is not valid"},
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(c.bytes.data(), c.bytes.size());
        try {
            ParseJPEGSegments(stream, jmsMetadata);
            // Reached only if the parser was created without an exception, which is already wrong
            // for each of these inputs.
            ADD_FAILURE() << "accepted " << c.bytes.size() << " bytes";
        } catch (const Exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(JpegParser, OffsetsAreStreamPositionsOfAnEmbeddedJpeg)
{
    const Bytes bytes = Cat({Text("prefix"), SOI, Seg(0xE1, "a"), SOS, {0x12}, EOI});
    TUserMemoryStream stream(bytes.data(), bytes.size());
    // The length of "prefix"; the JPEG starts wherever the stream stands when the parser is
    // created.
    stream.SetPosition(6);
    auto parser = ParseJPEGSegments(stream, {jmAPP1, jmEOI});
    ASSERT_TRUE(parser->MoveNext());
    // 6 for the prefix and 2 for SOI: counted from the start of the stream, not of the JPEG.
    EXPECT_EQ(parser->Current()->Offset(), 8);
    ASSERT_TRUE(parser->MoveNext());
    // Prefix, SOI, the APP1 segment, the scan header and one data byte put EOI at 24. It takes two
    // bytes, so the stream then stands at 26, its end.
    EXPECT_EQ(parser->Current()->Offset(), 6 + 2 + 5 + 10 + 1);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(bytes.size()));
}

TEST(JpegParser, ResumesBehindTheLastSegmentWhereverTheCallerMovedTheStream)
{
    const Bytes bytes = Cat({SOI, Seg(0xE1, "a"), Seg(0xE1, "b"), SOS, {0}});
    TUserMemoryStream stream(bytes.data(), bytes.size());
    auto parser = ParseJPEGSegments(stream, jmsMetadata);
    ASSERT_TRUE(parser->MoveNext());
    // Moves the stream away between two calls. The parser must remember its own position, or it
    // would read from the start of the file again.
    stream.SetPosition(0);
    ASSERT_TRUE(parser->MoveNext());
    EXPECT_EQ(parser->Current()->Data().Memory()[0], 'b');
    // SOI and two segments of five bytes: the stream is left directly behind the segment just
    // returned.
    EXPECT_EQ(stream.Position(), 12);
}

TEST(JpegParser, WalkWithoutEOIEndsAtTheFirstDataByteAndWithEOIAtTheEnd)
{
    const Bytes bytes = Cat({SOI, SOS, {0x12, 0x34, 0x56}});
    for (const bool wantEOI : {false, true}) {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        auto parser = ParseJPEGSegments(stream, wantEOI ? TJPEGMarkers{jmEOI} : TJPEGMarkers{jmAPP1});
        EXPECT_FALSE(parser->MoveNext());
        // The compressed data starts at 2 + 10 = 12. Without EOI the walk stops after one byte of
        // it, at 13; the search for EOI reads to the end at 15 and finds nothing, which is not an
        // error.
        EXPECT_EQ(stream.Position(), wantEOI ? 15 : 13);
    }
}

// A damaged or empty scan may start with what looks like markers; they are
// compressed data all the same, and only the search for EOI looks at them.
TEST(JpegParser, CompressedDataStartingWithMarkerBytesIsNotWalked)
{
    const Bytes bytes = Cat({SOI, Seg(0xE1, "a"), SOS, Seg(0xE1, "b"), Seg(0xE0, "c"), EOI});
    for (const bool wantEOI : {false, true}) {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        auto parser = ParseJPEGSegments(stream, wantEOI ? TJPEGMarkers{jmAPP0, jmAPP1, jmEOI} : jmsRewrite);
        ASSERT_TRUE(parser->MoveNext());
        EXPECT_EQ(parser->Current()->Data().Memory()[0], 'a');
        // The APP1 and APP0 look-alikes behind the scan header must not be reported. Without EOI
        // the walk is over; with it the next segment is EOI itself.
        EXPECT_EQ(parser->MoveNext(), wantEOI);
        if (wantEOI) {
            EXPECT_EQ(parser->Current()->MarkerNum(), jmEOI);
            EXPECT_FALSE(parser->MoveNext());
        }
    }
}

// An empty scan: the EOI right behind the scan header is found.
TEST(JpegParser, EOIRightBehindTheScanHeaderIsFound)
{
    const Bytes bytes = Cat({SOI, SOS, EOI});
    TUserMemoryStream stream(bytes.data(), bytes.size());
    // With SOS wanted as well, the scan header is returned first, and the search for EOI has to go
    // on from directly behind it.
    auto parser = ParseJPEGSegments(stream, {jmSOS, jmEOI});
    ASSERT_TRUE(parser->MoveNext());
    EXPECT_EQ(parser->Current()->MarkerNum(), jmSOS);
    ASSERT_TRUE(parser->MoveNext());
    EXPECT_EQ(parser->Current()->MarkerNum(), jmEOI);
    // Two bytes of SOI and ten of the scan header; there is no data byte between them and EOI.
    EXPECT_EQ(parser->Current()->Offset(), 12);
}

TEST(JpegParser, ReadsOnlyTheWantedSegments)
{
    const Bytes bytes =
        Cat({SOI, Seg(0xE2, std::string(60000, 'z')), Seg(0xE1, "wanted"), Seg(0xED, std::string(60000, 'y')), SOS,
             Bytes(100000, 0x55), EOI});
    // Only the counting stream is used, because the test is about how much is read and not about
    // what is found.
    TCountingStream stream(bytes);
    const auto [found, end] = Walk(stream, jmsMetadata);
    // Only the "wanted" segment comes back; the large one behind it is skipped like the one
    // before.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(end, End::False);
    // A few bytes around each of five segment headers and the wanted data;
    // nothing of the 220 000 bytes skipped.
    EXPECT_LT(stream.BytesRead, 200u);
}

TEST(JpegParser, EOISearchFindsAPairSplitAcrossReadChunks)
{
    // The scan of a stream that is not in memory goes in 1 MiB chunks; an
    // FF at the end of one chunk and D9 at the start of the next is still
    // one EOI.
    const std::size_t dataStart = SOI.size() + SOS.size();
    Bytes bytes = Cat({SOI, SOS, Bytes(TStream::CopyChunkSize, 0x11)});
    // The walk reads the first data byte by itself, so the first chunk starts one byte behind
    // dataStart and its last byte is at dataStart + 1 + CopyChunkSize - 1. With 12 bytes of
    // headers and chunks of 1 MiB that is 12 + 1048576 = 1048588. If the parser's way of reading
    // changes, this sum has to follow, or the pair no longer lies across the border.
    const std::size_t ffAt = dataStart + 1 + TStream::CopyChunkSize - 1;
    bytes.resize(ffAt + 1, 0x11);
    bytes[ffAt] = 0xFF;
    bytes.push_back(0xD9);
    // One more byte, so that EOI is not found merely by being the last pair of the stream.
    bytes.push_back(0x00);
    TUserMemoryStream memory(bytes.data(), bytes.size());
    TCountingStream other(bytes);
    for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&other)}) {
        const auto [found, end] = Walk(*stream, {jmEOI});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].offset, static_cast<std::int64_t>(ffAt));
    }
}

TEST(JpegParser, FoundSegmentsOutliveTheParserAndTheStream)
{
    std::shared_ptr<IFoundJPEGSegment> segment;
    {
        // The bytes are on the heap and freed at the end of the block, together with the stream
        // and the parser.
        auto bytes = std::make_unique<Bytes>(Cat({SOI, Seg(0xE1, "kept"), SOS, {0}}));
        TUserMemoryStream stream(bytes->data(), bytes->size());
        auto parser = ParseJPEGSegments(stream, jmsMetadata);
        ASSERT_TRUE(parser->MoveNext());
        segment = parser->Current();
    }
    // Only a segment with its own copy of the data can still answer here; one that pointed into
    // the stream's memory would read freed bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment->Data().Memory()), 4), "kept");
}

TEST(JpegParser, AnOwnedStreamIsFreedWhenTheWalkEnds)
{
    bool destroyed = false;
    auto stream = std::make_unique<TCountingStream>(Cat({SOI, Seg(0xE1, "a"), SOS, {0}}));
    // Set before the stream is moved away, because the unique_ptr is empty afterwards.
    stream->FDestroyed = &destroyed;
    // This call takes the stream over, while the other tests pass a reference and keep it.
    auto parser = ParseJPEGSegments(std::move(stream), jmsMetadata);
    ASSERT_TRUE(parser->MoveNext());
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(parser->MoveNext());
    // The last MoveNext frees the stream, not the parser's destructor: the parser still exists
    // here. This lets a caller delete or replace a file while it holds a finished parser.
    EXPECT_TRUE(destroyed);
    // The stream is gone by now, so a finished parser must answer without touching it.
    EXPECT_FALSE(parser->MoveNext());
}

TEST(JpegParser, RangeForWalksLikeMoveNext)
{
    const Bytes bytes = Cat({SOI, Seg(0xE1, "a"), Seg(0xE1, "b"), SOS, {0}});
    TUserMemoryStream stream(bytes.data(), bytes.size());
    std::string seen;
    // The loop must visit the same segments in the same order, and stop where MoveNext would
    // return false.
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, jmsMetadata)))
        seen += static_cast<char>(segment->Data().Memory()[0]);
    EXPECT_EQ(seen, "ab");
}

TEST(JpegStream, IsJPEGStreamLeavesThePositionAlone)
{
    struct Case {
        Bytes bytes;
        std::int64_t position;
        bool expected;
    };
    // Two cases turn on the position: 00 FF D8 FF is a JPEG when read from 1, while FF D8 from 1
    // has only one byte left and is not. Too few bytes must give false, not a read error.
    const Case cases[] = {
        {{0xFF, 0xD8}, 0, true}, {{0x00, 0xFF, 0xD8, 0xFF}, 1, true}, {{0xFF, 0xD9}, 0, false},
        {{0xFF}, 0, false},      {{}, 0, false},                      {{0xFF, 0xD8}, 1, false},
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(c.bytes.data(), c.bytes.size());
        stream.SetPosition(c.position);
        EXPECT_EQ(IsJPEGStream(stream), c.expected);
        // Holds for rejected and too short streams too. Callers may create a parser on the same
        // stream right after the question, and that parser starts at the current position.
        EXPECT_EQ(stream.Position(), c.position);
    }
}

} // namespace
} // namespace qm
