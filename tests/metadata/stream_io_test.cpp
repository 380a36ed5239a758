/*
 * Checks the helpers that read and write on top of a TStream: exact-length reads, signature
 * matching and integers in either byte order. Reads run over fixed bytes in a TUserMemoryStream;
 * writes go to a TMemoryStream that is then rewound and read back. The rule the cases share
 * concerns the stream position: a read that cannot be completed leaves it where it began, so a
 * caller can try something else from the same place.
 */
#include "metadata/StreamIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// From position 2 three bytes remain, so a request for four fails and the position returns to 2,
// not to 0. The same three bytes can then be read, and a request for nothing succeeds even at the
// end.
TEST(ReadExact, ShortReadMovesBackByWhatArrived)
{
    const Bytes bytes = {1, 2, 3, 4, 5};
    TUserMemoryStream stream(bytes.data(), bytes.size());
    stream.SetPosition(2);
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(ReadExact(stream, buffer, 4));
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_TRUE(ReadExact(stream, buffer, 3));
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(buffer[2], 5);
    EXPECT_TRUE(ReadExact(stream, buffer, 0));
}

TEST(MatchSignature, RewindsOnMismatchOrWhenAsked)
{
    const std::string text = "8BPS rest";
    struct Case {
        std::string signature;
        bool alwaysRewind;
        bool expected;
        std::int64_t end;
    };
    const Case cases[] = {
        {"8BPS", false, true, 4},
        {"8BPS", true, true, 0},
        {"8BIM", false, false, 0},
        {"8BIM", true, false, 0},
        {"8BPS rest and more", false, false, 0}, // runs past the end
    };
    for (const Case& c : cases) {
        TUserMemoryStream stream(text.data(), text.size());
        EXPECT_EQ(MatchSignature(stream, c.signature, c.alwaysRewind), c.expected) << c.signature;
        EXPECT_EQ(stream.Position(), c.end) << c.signature;
    }
}

TEST(Integers, BothByteOrdersReadAndWriteTheirBytes)
{
    TMemoryStream stream;
    // 0x1234 is stored as 12 34 in big-endian order and as 34 12 in small-endian order; -2 goes
    // out as its two's complement, FF FF FF FE.
    WriteUInt16(stream, TEndianness::BigEndian, 0x1234);
    WriteUInt16(stream, TEndianness::SmallEndian, 0x1234);
    WriteUInt32(stream, TEndianness::BigEndian, 0x89ABCDEF);
    WriteUInt32(stream, TEndianness::SmallEndian, 0x89ABCDEF);
    WriteInt32(stream, TEndianness::BigEndian, -2);
    WriteByte(stream, 0x7F);
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + stream.Size()),
              (Bytes{0x12, 0x34, 0x34, 0x12, 0x89, 0xAB, 0xCD, 0xEF, 0xEF, 0xCD, 0xAB, 0x89, 0xFF, 0xFF, 0xFF, 0xFE, 0x7F}));

    stream.SetPosition(0);
    EXPECT_EQ(ReadUInt16(stream, TEndianness::BigEndian), 0x1234);
    EXPECT_EQ(ReadUInt16(stream, TEndianness::SmallEndian), 0x1234);
    EXPECT_EQ(ReadUInt32(stream, TEndianness::BigEndian), 0x89ABCDEFu);
    EXPECT_EQ(ReadUInt32(stream, TEndianness::SmallEndian), 0x89ABCDEFu);
    EXPECT_EQ(ReadInt32(stream, TEndianness::BigEndian), -2);
    EXPECT_EQ(ReadByte(stream), 0x7F);
}

TEST(Integers, ShortReadsFailAndLeaveThePosition)
{
    const Bytes bytes = {0xAA, 0xBB, 0xCC};
    TUserMemoryStream stream(bytes.data(), bytes.size());
    stream.SetPosition(1);
    // The 7 is a marker: a failed Try read must leave the caller's variable untouched, while the
    // throwing readers below report the same shortage as EReadError.
    std::uint32_t value32 = 7;
    EXPECT_FALSE(TryReadUInt32(stream, TEndianness::BigEndian, value32));
    EXPECT_EQ(value32, 7u);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_THROW(ReadInt32(stream, TEndianness::BigEndian), EReadError);
    EXPECT_EQ(stream.Position(), 1);
    stream.SetPosition(2);
    EXPECT_THROW(ReadUInt16(stream, TEndianness::SmallEndian), EReadError);
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(ReadByte(stream), 0xCC);
    EXPECT_THROW(ReadByte(stream), EReadError);
}

} // namespace
} // namespace qm
