#pragma once
// Fixed-width unsigned integers in memory, in either byte order. Every
// format the program reads or writes (JPEG, Photoshop, TIFF, PNG) stores its
// numbers this way; this is the one place that assembles and splits them.
// The caller guarantees that the bytes exist.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qm {

enum class TEndianness { SmallEndian, BigEndian };

template <typename T>
constexpr T LoadUnsigned(const std::uint8_t* bytes, TEndianness endianness)
{
    static_assert(std::is_unsigned_v<T>);
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t index = endianness == TEndianness::BigEndian ? i : sizeof(T) - 1 - i;
        value = static_cast<T>((value << 8) | bytes[index]);
    }
    return value;
}

template <typename T>
constexpr void StoreUnsigned(std::uint8_t* bytes, T value, TEndianness endianness)
{
    static_assert(std::is_unsigned_v<T>);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const std::size_t index = endianness == TEndianness::BigEndian ? sizeof(T) - 1 - i : i;
        bytes[index] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

constexpr std::uint16_t LoadUInt16(const std::uint8_t* bytes, TEndianness endianness)
{
    return LoadUnsigned<std::uint16_t>(bytes, endianness);
}

constexpr std::uint32_t LoadUInt32(const std::uint8_t* bytes, TEndianness endianness)
{
    return LoadUnsigned<std::uint32_t>(bytes, endianness);
}

constexpr void StoreUInt16(std::uint8_t* bytes, std::uint16_t value, TEndianness endianness)
{
    StoreUnsigned(bytes, value, endianness);
}

constexpr void StoreUInt32(std::uint8_t* bytes, std::uint32_t value, TEndianness endianness)
{
    StoreUnsigned(bytes, value, endianness);
}

constexpr std::uint16_t BigEndianUInt16(const std::uint8_t* bytes)
{
    return LoadUInt16(bytes, TEndianness::BigEndian);
}

constexpr std::uint32_t BigEndianUInt32(const std::uint8_t* bytes)
{
    return LoadUInt32(bytes, TEndianness::BigEndian);
}

} // namespace qm
