#pragma once
// Exact reads, signature matches and fixed-width integers on byte streams.
// The readers answer false instead of raising, and a failed read moves the
// stream back by what it consumed, so a caller can probe for a structure and
// stay where it was.

#include "platform/Endian.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

// Reads exactly count bytes. When fewer arrive, moves the stream back by the
// number that did and answers false.
bool ReadExact(TStream& stream, void* buffer, std::size_t count);

// Reads signature.size() bytes (at most 255) and answers true when all
// arrived and equal the signature. Moves the stream back by what it read
// when alwaysRewind is set or the answer is false.
bool MatchSignature(TStream& stream, std::string_view signature, bool alwaysRewind);
bool MatchSignature(TStream& stream, const void* signature, std::size_t length, bool alwaysRewind);

bool TryReadByte(TStream& stream, std::uint8_t& value);
bool TryReadUInt16(TStream& stream, TEndianness endianness, std::uint16_t& value);
bool TryReadUInt32(TStream& stream, TEndianness endianness, std::uint32_t& value);
bool TryReadInt32(TStream& stream, TEndianness endianness, std::int32_t& value);

// The same, raising EReadError "Stream read error" on a short read.
std::uint8_t ReadByte(TStream& stream);
std::uint16_t ReadUInt16(TStream& stream, TEndianness endianness);
std::uint32_t ReadUInt32(TStream& stream, TEndianness endianness);
std::int32_t ReadInt32(TStream& stream, TEndianness endianness);

void WriteByte(TStream& stream, std::uint8_t value);
void WriteUInt16(TStream& stream, TEndianness endianness, std::uint16_t value);
void WriteUInt32(TStream& stream, TEndianness endianness, std::uint32_t value);
void WriteInt32(TStream& stream, TEndianness endianness, std::int32_t value);

} // namespace qm
