/*
 * Reads and writes fixed-size integers in either byte order and compares signatures at a stream's
 * position. Reading goes through ReadExact, which takes the full count or puts the position back,
 * so a caller can try something else at the same place. The Try functions report a short read as
 * false; the Read functions wrap them and turn that into EReadError through Require.
 */
#include "metadata/StreamIO.h"

#include <cstring>

namespace qm {

namespace {

template <typename T>
bool TryReadUnsigned(TStream& stream, TEndianness endianness, T& value)
{
    std::uint8_t bytes[sizeof(T)];
    if (!ReadExact(stream, bytes, sizeof(T)))
        return false;
    // Assigned only once the bytes are complete, so a failed read leaves the caller's value as it
    // was.
    value = LoadUnsigned<T>(bytes, endianness);
    return true;
}

template <typename T>
void WriteUnsigned(TStream& stream, TEndianness endianness, T value)
{
    std::uint8_t bytes[sizeof(T)];
    StoreUnsigned(bytes, value, endianness);
    stream.WriteBuffer(bytes, sizeof(T));
}

void Require(bool ok)
{
    if (!ok)
        throw EReadError();
}

} // namespace

bool ReadExact(TStream& stream, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        // Read may deliver fewer bytes than asked for, so the loop goes on until the count is
        // reached or a zero marks the end.
        const std::size_t n = stream.Read(bytes + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got == count)
        return true;
    // Steps back over the bytes actually taken: when 4 are wanted and 3 are left, it seeks by -3.
    if (got != 0)
        stream.Seek(-static_cast<std::int64_t>(got), TSeekOrigin::soCurrent);
    return false;
}

bool MatchSignature(TStream& stream, const void* signature, std::size_t length, bool alwaysRewind)
{
    std::uint8_t bytes[255];
    // A signature longer than the buffer counts as no match, and the stream is not read.
    if (length > sizeof bytes)
        return false;
    if (!ReadExact(stream, bytes, length))
        return false;
    const bool match = std::memcmp(bytes, signature, length) == 0;
    // A match leaves the position behind the signature unless alwaysRewind is set. A mismatch
    // restores it, so several signatures can be tried in turn.
    if (alwaysRewind || !match)
        stream.Seek(-static_cast<std::int64_t>(length), TSeekOrigin::soCurrent);
    return match;
}

bool MatchSignature(TStream& stream, std::string_view signature, bool alwaysRewind)
{
    return MatchSignature(stream, signature.data(), signature.size(), alwaysRewind);
}

bool TryReadByte(TStream& stream, std::uint8_t& value)
{
    return ReadExact(stream, &value, 1);
}

bool TryReadUInt16(TStream& stream, TEndianness endianness, std::uint16_t& value)
{
    return TryReadUnsigned(stream, endianness, value);
}

bool TryReadUInt32(TStream& stream, TEndianness endianness, std::uint32_t& value)
{
    return TryReadUnsigned(stream, endianness, value);
}

bool TryReadInt32(TStream& stream, TEndianness endianness, std::int32_t& value)
{
    std::uint32_t raw = 0;
    if (!TryReadUnsigned(stream, endianness, raw))
        return false;
    // Keeps the bits and changes their meaning: big-endian FF FF FF FE is read as 4294967294 and
    // becomes -2.
    value = static_cast<std::int32_t>(raw);
    return true;
}

std::uint8_t ReadByte(TStream& stream)
{
    std::uint8_t value = 0;
    // Throws on a short read, so the initial 0 is never returned in place of missing data.
    Require(TryReadByte(stream, value));
    return value;
}

std::uint16_t ReadUInt16(TStream& stream, TEndianness endianness)
{
    std::uint16_t value = 0;
    Require(TryReadUInt16(stream, endianness, value));
    return value;
}

std::uint32_t ReadUInt32(TStream& stream, TEndianness endianness)
{
    std::uint32_t value = 0;
    Require(TryReadUInt32(stream, endianness, value));
    return value;
}

std::int32_t ReadInt32(TStream& stream, TEndianness endianness)
{
    std::int32_t value = 0;
    Require(TryReadInt32(stream, endianness, value));
    return value;
}

void WriteByte(TStream& stream, std::uint8_t value)
{
    stream.WriteBuffer(&value, 1);
}

void WriteUInt16(TStream& stream, TEndianness endianness, std::uint16_t value)
{
    WriteUnsigned(stream, endianness, value);
}

void WriteUInt32(TStream& stream, TEndianness endianness, std::uint32_t value)
{
    WriteUnsigned(stream, endianness, value);
}

void WriteInt32(TStream& stream, TEndianness endianness, std::int32_t value)
{
    // The reverse of TryReadInt32: -2 becomes 4294967294, written big-endian as FF FF FF FE.
    WriteUnsigned(stream, endianness, static_cast<std::uint32_t>(value));
}

} // namespace qm
