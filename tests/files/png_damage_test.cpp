// PNG files whose critical chunks are damaged are told apart before the
// codec sees them; what the codec would only warn about is left to it.

#include "files/PngDamage.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qm {
namespace {

// Builds small PNG files chunk by chunk, spoils a byte or leaves the end off, and checks the exact
// message PNGDamageOf returns, or that it returns none. Chunk frames type and data with their
// length and a matching CRC, Flipped then changes one bit of the finished chunk, and the cases
// join such pieces behind the signature.
std::string BigEndian32(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string Chunk(const std::string& type, const std::string& data)
{
    const std::string typeAndData = type + data;
    // The CRC covers type and data but not the length, so the length is put in front afterwards.
    const auto crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size())));
    return BigEndian32(std::uint32_t(data.size())) + typeAndData + BigEndian32(crc);
}

std::string Flipped(std::string chunk, std::size_t at)
{
    chunk[at] = char(chunk[at] ^ 0x01);
    return chunk;
}

const std::string kSignature("\x89PNG\r\n\x1A\n", 8);
const std::string kHeader = Chunk("IHDR", BigEndian32(1) + BigEndian32(1) + std::string("\x08\x00\0\0\0", 5));
// These 15 bytes are no zlib stream, yet the Whole case expects no damage: framing and checksums
// count here, not the rows.
const std::string kData = Chunk("IDAT", "compressed rows");
const std::string kText = Chunk("tEXt", std::string("Comment\0hello", 13));
const std::string kEnd = Chunk("IEND", "");

struct DamageCase {
    const char* Name;
    std::string Bytes;
    std::optional<std::string> Damage;
};

class PngDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PngDamage, IsFoundInCriticalChunksOnly)
{
    const std::string& bytes = GetParam().Bytes;
    EXPECT_EQ(PNGDamageOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), GetParam().Damage);
}

// Byte 33 is the 8-byte signature plus the 25 bytes of IHDR (4 length, 4 type, 13 data, 4 CRC).
// Flipped counts from the chunk's length field: 9 hits the second data byte of IDAT, 22 the second
// CRC byte of IHDR.
INSTANTIATE_TEST_SUITE_P(
    Files, PngDamage,
    ::testing::Values(
        DamageCase{"NoPng", "\xFF\xD8\xFF\xE0 a JPEG", std::nullopt},
        DamageCase{"Whole", kSignature + kHeader + kText + kData + kEnd, std::nullopt},
        DamageCase{"BytesBehindTheEnd", kSignature + kHeader + kData + kEnd + "trailing", std::nullopt},
        // The codec warns about an ancillary chunk and goes on without it.
        DamageCase{"AncillaryChunkAgainstItsChecksum", kSignature + kHeader + Flipped(kText, 10) + kData + kEnd,
                   std::nullopt},
        DamageCase{"DataAgainstItsChecksum", kSignature + kHeader + Flipped(kData, 9) + kEnd,
                   "the PNG file is damaged: its IDAT chunk at byte 33 does not match its checksum"},
        DamageCase{"ChecksumItselfDamaged", kSignature + Flipped(kHeader, 22) + kData + kEnd,
                   "the PNG file is damaged: its IHDR chunk at byte 8 does not match its checksum"},
        DamageCase{"NoEnd", kSignature + kHeader + kData,
                   "the PNG file is damaged: it ends before its last chunk; it was cut short"},
        DamageCase{"CutInsideTheData", kSignature + kHeader + kData.substr(0, 12),
                   "the PNG file is damaged: it ends before its last chunk; it was cut short"}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

} // namespace
} // namespace qm
