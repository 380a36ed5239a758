/*
 * Checks that JPEG segments are written and read back byte for byte: marker, length, data.
 * Expected output is put together by hand with Header and Cat and compared with the whole output
 * stream through Content, so a stray or missing byte shows. Sources come both as memory streams
 * and as TPlainStream, and the two must give the same result. Tests of refusals also look at the
 * output's size, because an error raised after the header went out would leave a broken picture.
 * Loading is checked from a table of inputs, then joined with saving in a round trip.
 */
#include "metadata/JpegSegment.h"
#include "metadata/JpegWriter.h"
#include "metadata/MetadataErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "text_persist.h"

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the stream from its first byte to its size, wherever its position is, so tests need not
// rewind after writing.
Bytes Content(TCustomMemoryStream& stream)
{
    // Pointers do not convert to bytes, so these braces pick the vector's range constructor and
    // not a list of two elements.
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

Bytes Header(std::uint8_t marker, std::size_t dataSize)
{
    // The length field counts its own two bytes but not the marker: 3 bytes of data give 5,
    // written as 00 05.
    const std::size_t length = dataSize + 2;
    // High byte first. The casts keep 16 bits, so the result is right only for data of up to 65533
    // bytes.
    return {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Takes its first argument by value and appends to that copy, so a named buffer passed in stays as
// it was.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Holds its bytes in memory but is not a memory stream, so that writers take
// the road of other streams.
class TPlainStream : public TStream {
public:
    // FInner is built before FBytes, in the order of the members below, so it starts with no
    // memory and is pointed at the bytes once they are in place.
    explicit TPlainStream(Bytes bytes) : FBytes(std::move(bytes)) { FInner.ChangeMemory(FBytes.data(), FBytes.size()); }
    std::size_t Read(void* buffer, std::size_t count) override { return FInner.Read(buffer, count); }
    // Writing and resizing throw, so a writer that altered its source would fail the test.
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
    void SetSize(std::int64_t) override { throw EStreamError(); }

private:
    TUserMemoryStream FInner{nullptr, 0};
    Bytes FBytes;
};

using test::TTextPersist;

TEST(WriteSegment, BytesFormWritesHeaderAndData)
{
    TMemoryStream out;
    WriteSegment(out, 0xE1, "abc", 3);
    // A null pointer is accepted with a count of 0 and gives a bare header of length 2; with a
    // count of 3, below, it is an error.
    WriteSegment(out, 0xE2, nullptr, 0);
    EXPECT_EQ(Content(out), (Bytes{0xFF, 0xE1, 0x00, 0x05, 'a', 'b', 'c', 0xFF, 0xE2, 0x00, 0x02}));
    EXPECT_THROW(WriteSegment(out, 0xE1, nullptr, 3), std::invalid_argument);
}

TEST(WriteSegment, StreamFormTakesTheWholeSourceOrCountedBytesFromItsPosition)
{
    const Bytes source = {'0', '1', '2', '3', '4', '5'};
    struct Case {
        std::int64_t position;
        std::size_t dataSize;
        Bytes expected;
        std::int64_t sourceEnd;
    };
    const Case cases[] = {
        {4, 0, Cat(Header(0xE1, 6), source), 6},             // 0 = all of it, from the start
        {1, 3, Cat(Header(0xE1, 3), {'1', '2', '3'}), 4},    // counted, from the position
        {0, 6, Cat(Header(0xE1, 6), source), 6},
    };
    for (const Case& c : cases) {
        TUserMemoryStream memory(source.data(), source.size());
        TPlainStream plain(source);
        for (TStream* from : {static_cast<TStream*>(&memory), static_cast<TStream*>(&plain)}) {
            // Set anew for each stream, since position decides where a counted copy starts.
            from->SetPosition(c.position);
            TMemoryStream out;
            WriteSegment(out, 0xE1, *from, c.dataSize);
            EXPECT_EQ(Content(out), c.expected);
            // The source is left just after the last byte taken: from position 1 with 3 bytes, at
            // 4.
            EXPECT_EQ(from->Position(), c.sourceEnd);
        }
    }
}

TEST(WriteSegment, EmptyBufferWritesTheBareHeader)
{
    TUserJPEGSegment segment(0xE1);
    TMemoryStream out;
    WriteSegment(out, segment);
    // Appends to the same output, so both ways of writing a segment must give the same four bytes.
    segment.SaveToStream(out);
    EXPECT_EQ(Content(out), (Bytes{0xFF, 0xE1, 0x00, 0x02, 0xFF, 0xE1, 0x00, 0x02}));
}

TEST(WriteSegment, SegmentFormWritesTheWholeBufferWhereverItsPositionIs)
{
    TTextPersist text("payload");
    TUserJPEGSegment segment(0xED, &text);
    EXPECT_EQ(segment.Data().Position(), 0);
    // A writer that began at the position would put out only "oad" here, with a length of 5 in
    // place of 9.
    segment.Data().SetPosition(4);
    TMemoryStream out;
    WriteSegment(out, segment);
    EXPECT_EQ(Content(out), Cat(Header(0xED, 7), {'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
}

TEST(WriteSegment, TheLargestDataFitsAndOneByteMoreIsRefusedBeforeAnythingIsWritten)
{
    // 65533 + 2 = 65535, the most a 16-bit length can say.
    const Bytes largest(65533, 0x5A);
    TMemoryStream out;
    WriteSegment(out, 0xE1, largest.data(), largest.size());
    EXPECT_EQ(Content(out), Cat(Header(0xE1, 65533), largest));
    EXPECT_EQ(out.Memory()[2], 0xFF); // length field 65535
    EXPECT_EQ(out.Memory()[3], 0xFF);

    // 65534 + 2 = 65536 needs a 17th bit; cut to 16 bits the length would read 0.
    const Bytes tooLarge(65534, 0x5A);
    // The same excess through each way in: plain bytes, a memory stream taken whole, another kind
    // of stream with a count, and a segment's own buffer. Each lambda makes its own source, so
    // none depends on where another left a position.
    const std::vector<std::function<void(TStream&)>> forms = {
        [&](TStream& o) { WriteSegment(o, 0xE1, tooLarge.data(), tooLarge.size()); },
        [&](TStream& o) {
            TUserMemoryStream source(tooLarge.data(), tooLarge.size());
            WriteSegment(o, 0xE1, source, 0);
        },
        [&](TStream& o) {
            TPlainStream source(tooLarge);
            WriteSegment(o, 0xE1, source, tooLarge.size());
        },
        [&](TStream& o) {
            TUserJPEGSegment segment(0xE1);
            segment.Data().WriteBuffer(tooLarge.data(), tooLarge.size());
            WriteSegment(o, segment);
        },
    };
    for (const auto& form : forms) {
        TMemoryStream refused;
        EXPECT_THROW(form(refused), EJPEGSegmentTooLarge);
        // The size has to be checked before the header is written, or four bytes would already
        // stand here.
        EXPECT_EQ(refused.Size(), 0);
    }
}

TEST(WriteSegment, ShortSourceRaisesReadErrorBeforeAnythingIsWritten)
{
    const Bytes source = {'a', 'b'};
    TUserMemoryStream memory(source.data(), source.size());
    TPlainStream plain(source);
    // Two bytes are there and three are asked for. The shortage must be noticed before the header
    // goes out, since its length would promise data that never follows.
    for (TStream* from : {static_cast<TStream*>(&memory), static_cast<TStream*>(&plain)}) {
        TMemoryStream out;
        EXPECT_THROW(WriteSegment(out, 0xE1, *from, 3), EReadError);
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST(WriteJPEGStart, WritesSOI)
{
    TMemoryStream out;
    WriteJPEGStart(out);
    EXPECT_EQ(Content(out), (Bytes{0xFF, 0xD8}));
}

// One input and its outcome. When error is set, marker and data are not looked at.
struct LoadCase {
    const char* name;
    Bytes input;
    std::uint8_t marker;      // expected marker (when no error)
    std::string data;         // expected data (when no error)
    std::string error;        // expected message, empty for success
};

class SegmentLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SegmentLoadTest, ReadsOneSegment)
{
    const LoadCase& c = GetParam();
    TUserMemoryStream stream(c.input.data(), c.input.size());
    TUserJPEGSegment segment(0x00);
    // Old content that must go in either outcome: replaced by a successful load, dropped by a
    // failed one. Without it, the check for an empty segment after an error would prove nothing.
    segment.Data().WriteBuffer("old", 3);
    try {
        segment.LoadFromStream(stream);
        // Reached only when the load did not throw. If an error was expected, the test fails and
        // returns here before comparing the placeholder marker.
        ASSERT_TRUE(c.error.empty()) << "no error";
        EXPECT_EQ(segment.MarkerNum(), c.marker);
        // Built with an explicit size, so bytes left over from "old" or a zero byte in the data
        // would show up in the comparison.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment.Data().Memory()),
                              static_cast<std::size_t>(segment.Data().Size())),
                  c.data);
        EXPECT_EQ(segment.Empty(), c.data.empty());
    } catch (const Exception& error) {
        EXPECT_EQ(error.what(), c.error);
        EXPECT_TRUE(segment.Empty());
    }
}

// A length of 5 covers itself and three bytes, so the 'x' after "abc" stays out. Marker D0 has no
// length field, and the 00 05 behind it must not be taken for one. Lengths 0 and 1 cannot even
// cover the field itself and get their own message, while input that ends early, as with length 7
// and three of five bytes there, is a read error.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentLoadTest,
    ::testing::Values(
        LoadCase{"Plain", {0xFF, 0xE1, 0x00, 0x05, 'a', 'b', 'c', 'x'}, 0xE1, "abc", ""},
        LoadCase{"LeadingFFIsOptional", {0xE1, 0x00, 0x05, 'a', 'b', 'c'}, 0xE1, "abc", ""},
        LoadCase{"FillBytes", {0xFF, 0xFF, 0xFF, 0xED, 0x00, 0x03, 'z'}, 0xED, "z", ""},
        LoadCase{"Parameterless", {0xFF, 0xD0, 0x00, 0x05}, 0xD0, "", ""},
        LoadCase{"EmptyData", {0xFF, 0xE1, 0x00, 0x02, 'n', 'o', 't'}, 0xE1, "", ""},
        LoadCase{"NothingThere", {}, 0, "", "Stream read error"},
        LoadCase{"OnlyFillBytes", {0xFF, 0xFF}, 0, "", "Stream read error"},
        LoadCase{"CutInTheLength", {0xFF, 0xE1, 0x00}, 0, "", "Stream read error"},
        LoadCase{"CutInTheData", {0xFF, 0xE1, 0x00, 0x07, 'a', 'b', 'c'}, 0, "", "Stream read error"},
        LoadCase{"LengthZero", {0xFF, 0xE1, 0x00, 0x00, 'a'}, 0, "", "JPEG segment length is not valid"},
        LoadCase{"LengthOne", {0xFF, 0xE1, 0x00, 0x01, 'a'}, 0, "", "JPEG segment length is not valid"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(UserJPEGSegment, SaveAndLoadRoundTrip)
{
    // No data, one byte, and the most a segment can hold.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65533}}) {
        TUserJPEGSegment original(0xE1);
        const Bytes data(size, 0x3C);
        original.Data().WriteBuffer(data.data(), data.size());
        TMemoryStream written;
        original.SaveToStream(written);
        // Saving leaves the position at the end, where a load would find nothing.
        written.SetPosition(0);
        // Made without a marker, so the 0xE1 checked below has to come from the stream.
        TUserJPEGSegment copy;
        copy.LoadFromStream(written);
        EXPECT_EQ(copy.MarkerNum(), 0xE1);
        EXPECT_EQ(Content(copy.Data()), data) << size;
        // Loading must stop exactly at the segment's end, or whatever follows it in a file would
        // be read from the wrong place.
        EXPECT_EQ(written.Position(), written.Size()) << size;
    }
}

} // namespace
} // namespace qm
