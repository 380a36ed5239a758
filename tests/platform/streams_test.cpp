/*
 * Checks how the in-memory streams grow, shrink, seek, move and refuse changes, and how bytes are
 * copied from one stream to another. Two helpers turn text and stream content into byte vectors,
 * so that whole contents compare in one step. The copy tests set memory sources against one that
 * gives up its bytes in small pieces, and expect the same result from both. A write leaves the
 * position behind the last byte written, so the tests set it back before they read or copy. Each
 * test builds its own streams and shares none with another.
 */
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    // The braces hold two iterators, which do not convert to bytes, so this picks the vector's
    // range constructor and not a list of two elements.
    return {text.begin(), text.end()};
}

// Copies the whole buffer through Memory() instead of Read, so the stream's position does not
// matter and is not moved.
std::vector<std::uint8_t> Content(TCustomMemoryStream& stream)
{
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// A stream that is not in memory and hands out at most a few bytes per
// Read, as a pipe may: callers must not take a short Read for the end.
class TTrickleStream : public TStream {
public:
    explicit TTrickleStream(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes)) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        // The smallest of what is asked for, three, and what is left: with 10 bytes, position 9
        // and a count of 8 this gives 1. The inner min keeps the unsigned subtraction from
        // wrapping round to a huge number when the position lies beyond the end.
        const std::size_t n = std::min<std::size_t>({count, 3, FBytes.size() - std::min(FBytes.size(), FPos)});
        std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos), n, static_cast<std::uint8_t*>(buffer));
        FPos += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { throw EStreamError(); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        // The offset counts from the start, the position or the end: with 10 bytes, -2 from soEnd
        // lands on 8.
        const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                                  : origin == TSeekOrigin::soCurrent ? static_cast<std::int64_t>(FPos)
                                                                      : static_cast<std::int64_t>(FBytes.size());
        FPos = static_cast<std::size_t>(base + offset);
        return static_cast<std::int64_t>(FPos);
    }
    void SetSize(std::int64_t) override { throw EStreamError(); }

private:
    std::vector<std::uint8_t> FBytes;
    std::size_t FPos = 0;
};

TEST(MemoryStream, WritesPastTheEndGrowAndZeroTheGap)
{
    TMemoryStream stream;
    stream.WriteBuffer("ab", 2);
    // Position 5 lies three bytes beyond the size of 2. The next write has to extend the stream to
    // 5 + 2 = 7 bytes and fill bytes 2 to 4 with zeros, not with whatever the new memory held.
    stream.SetPosition(5);
    stream.WriteBuffer("cd", 2);
    EXPECT_EQ(stream.Size(), 7);
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_EQ(Content(stream), (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 'c', 'd'}));
}

TEST(MemoryStream, ManySmallWritesKeepEveryByte)
{
    // Growth reallocates the buffer several times; no byte may get lost.
    TMemoryStream stream;
    for (int i = 0; i < 100000; ++i) {
        // Since 7 is odd, the low byte of i * 7 takes all 256 values before it repeats, so a block
        // that is lost or shifted by fewer than 256 bytes shows up as a wrong value.
        const auto byte = static_cast<std::uint8_t>(i * 7);
        stream.WriteBuffer(&byte, 1);
    }
    ASSERT_EQ(stream.Size(), 100000);
    // Looks at 101 samples, from byte 0 to byte 99700; the stride of 997 makes each fall on a
    // different place in the 256-byte pattern.
    for (int i = 0; i < 100000; i += 997)
        ASSERT_EQ(stream.Memory()[i], static_cast<std::uint8_t>(i * 7));
}

TEST(MemoryStream, SetSizeZeroesGrowthAndPullsThePositionBack)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    // Shrinking pulls the position from 6 back to 3, while growing again leaves it there. The
    // regained bytes 3 and 4 must read as zero and not as the old "de".
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    stream.SetSize(5);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(Content(stream), (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0}));
}

TEST(MemoryStream, ReadsAreShortAtTheEndAndEmptyPastIt)
{
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    char buffer[8] = {};
    stream.SetPosition(1);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    // Seven bytes past the end is a position the stream accepts. Remaining() then answers 0 and
    // not -7.
    stream.SetPosition(10);
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(stream.Remaining(), 0);
}

TEST(MemoryStream, SeeksFromEveryOriginAndRefusesNegativePositions)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soBeginning), 2);
    EXPECT_EQ(stream.Seek(3, TSeekOrigin::soCurrent), 5);
    EXPECT_EQ(stream.Seek(-6, TSeekOrigin::soEnd), 0);
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soCurrent), ESeekError);
    // The end is at 6, so adding INT64_MAX would overflow a signed 64-bit number. The seek has to
    // refuse it, and neither refused seek may move the position from 0.
    EXPECT_THROW(stream.Seek(INT64_MAX, TSeekOrigin::soEnd), ESeekError);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, ReadBufferRaisesStreamReadErrorOnAShortRead)
{
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(0);
    char buffer[4];
    try {
        stream.ReadBuffer(buffer, 4);
        FAIL() << "no error";
    } catch (const EReadError& error) {
        EXPECT_STREQ(error.what(), "Stream read error");
    }
}

TEST(MemoryStream, ClearDropsEverything)
{
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, MovingTakesTheBufferAndLeavesTheSourceEmpty)
{
    TMemoryStream source;
    source.WriteBuffer("abc", 3);
    // Remembered before the move: finding the same address in the target shows that the buffer was
    // handed over and not copied.
    const std::uint8_t* buffer = source.Memory();
    TMemoryStream moved(std::move(source));
    EXPECT_EQ(moved.Memory(), buffer);
    EXPECT_EQ(moved.Position(), 3);
    EXPECT_EQ(Content(moved), Bytes("abc"));
    EXPECT_EQ(source.Size(), 0); // NOLINT(bugprone-use-after-move): left empty on purpose
    source.WriteBuffer("z", 1);  // and usable

    TMemoryStream assigned;
    assigned.WriteBuffer("old", 3);
    assigned = std::move(moved);
    EXPECT_EQ(Content(assigned), Bytes("abc"));
    EXPECT_EQ(moved.Size(), 0); // NOLINT(bugprone-use-after-move)
}

TEST(DataStream, DisabledChangesRefuseEveryChangeAndKeepTheBytes)
{
    // SetSize is tried both below and above the current 3 bytes, since shrinking and growing must
    // both be refused.
    const std::vector<std::function<void(TDataStream&)>> changes = {
        [](TDataStream& s) { s.WriteBuffer("x", 1); },
        [](TDataStream& s) { s.SetSize(1); },
        [](TDataStream& s) { s.SetSize(10); },
        [](TDataStream& s) { s.Clear(); },
        [](TDataStream& s) {
            TUserMemoryStream source("xyz", 3);
            // A count of 0 stands for the whole source, so this tries to add three bytes, not
            // none.
            s.CopyFrom(source, 0);
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A fresh stream for each change, because the last step of the round really alters it.
        TDataStream stream;
        stream.WriteBuffer("abc", 3);
        stream.DisableChanges(true);
        try {
            changes[i](stream);
            ADD_FAILURE() << "change " << i << " was allowed";
        } catch (const EStreamError& error) {
            EXPECT_STREQ(error.what(), "Stream is read-only");
        }
        EXPECT_EQ(Content(stream), Bytes("abc")) << "change " << i;
        stream.DisableChanges(false);
        changes[i](stream); // allowed again
    }
}

TEST(UserMemoryStream, ReadsForeignMemoryAndRefusesChanges)
{
    // Both strings have to outlive the stream, which points into their memory and makes no copy,
    // as the address check at the end shows.
    const std::string first = "hello";
    const std::string second = "world!";
    TUserMemoryStream stream(first.data(), first.size());
    char buffer[8] = {};
    stream.ReadBuffer(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_THROW(stream.WriteBuffer("x", 1), EStreamError);
    EXPECT_THROW(stream.SetSize(1), EStreamError);

    stream.ChangeMemory(second.data(), second.size());
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Memory(), reinterpret_cast<const std::uint8_t*>(second.data()));
}

// One copy and its outcome. A count of 0 or less rewinds the source and takes all of it, whatever
// startPosition says: from 7 with count 0, all ten digits arrive and the source ends at 10. A
// positive count starts at the position: from 2 with count 5 gives "23456" and ends at 7.
struct CopyCase {
    const char* name;
    std::int64_t startPosition;
    std::int64_t count;
    std::string expected;
    std::int64_t sourceEnd; // the source's position afterwards
};

class CopyFromTest : public ::testing::TestWithParam<CopyCase> {};

// Every pairing of memory and non-memory streams takes its own road through
// CopyFrom; all must agree.
TEST_P(CopyFromTest, CopiesFromThePositionOrTheWholeSource)
{
    const CopyCase& c = GetParam();
    const std::string text = "0123456789";
    const std::vector<std::function<std::unique_ptr<TStream>()>> sources = {
        [&] { return std::make_unique<TUserMemoryStream>(text.data(), text.size()); },
        [&] { return std::make_unique<TTrickleStream>(Bytes(text)); },
    };
    for (const auto& makeSource : sources) {
        auto source = makeSource();
        source->SetPosition(c.startPosition);
        TMemoryStream memoryTarget;
        // The result is the number of bytes really copied, so it is 10 for the counts 0 and -1.
        EXPECT_EQ(memoryTarget.CopyFrom(*source, c.count), static_cast<std::int64_t>(c.expected.size()));
        EXPECT_EQ(Content(memoryTarget), Bytes(c.expected));

        // The first copy has moved the source, so it is put back before the second.
        source->SetPosition(c.startPosition);
        TMemoryStream plainTarget;
        // The qualified name calls the base class's CopyFrom directly, so the general road is
        // tested with a memory stream as the target too.
        plainTarget.TStream::CopyFrom(*source, c.count);
        EXPECT_EQ(Content(plainTarget), Bytes(c.expected));
        EXPECT_EQ(source->Position(), c.sourceEnd);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyFromTest,
                         ::testing::Values(CopyCase{"Part", 2, 5, "23456", 7}, CopyCase{"Rest", 4, 6, "456789", 10},
                                           CopyCase{"WholeFromStart", 7, 0, "0123456789", 10},
                                           CopyCase{"NegativeMeansWhole", 3, -1, "0123456789", 10}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CopyFrom, RefusesToCopyMoreThanTheSourceHoldsWithoutGrowingTheTarget)
{
    const std::string text = "0123456789";
    TUserMemoryStream memorySource(text.data(), text.size());
    TTrickleStream trickleSource(Bytes(text));
    // The casts give both pointers one type; without them the braced list has no common element
    // type to loop over.
    for (TStream* source : {static_cast<TStream*>(&memorySource), static_cast<TStream*>(&trickleSource)}) {
        source->SetPosition(8);
        TMemoryStream target;
        target.WriteBuffer("ab", 2);
        // A claim of 2 GB must fail before room is made for it.
        EXPECT_THROW(target.CopyFrom(*source, std::int64_t{1} << 31), EReadError);
        // Position 8 of 10 leaves two bytes, so three is one too many. The two that are there must
        // not reach the target either.
        EXPECT_THROW(target.CopyFrom(*source, 3), EReadError);
        EXPECT_EQ(Content(target), Bytes("ab"));
    }
}

TEST(BorrowStream, SharesWithoutOwning)
{
    // The unique_ptr stays the owner. If the borrowed pointer deleted the stream at the end of its
    // scope, the size check would read freed memory and the stream would be deleted twice.
    auto stream = std::make_unique<TMemoryStream>();
    {
        std::shared_ptr<TStream> borrowed = BorrowStream(*stream);
        borrowed->WriteBuffer("a", 1);
    }
    EXPECT_EQ(stream->Size(), 1); // still alive after the borrower let go
}

} // namespace
} // namespace qm
