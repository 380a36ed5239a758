#pragma once
// A look at a PNG file's critical chunks before it is decoded. The PNG codec
// Qt uses reports a damaged file by printing libpng's own message on the
// console and then failing with a vague one; damage found here is told once,
// in words that say what is wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// Why the PNG file cannot be decoded: a critical chunk (IHDR, PLTE, IDAT,
// IEND) whose checksum does not match its bytes, or a file that ends before
// its IEND chunk. Nothing for a file that is no PNG, and for one whose every
// critical chunk is whole; chunk lengths are RefusePNGChunkLengths's to
// judge.
std::optional<std::string> PNGDamageOf(const std::uint8_t* data, std::size_t size);

} // namespace qm
