/*
 * Splits a PNG into checked chunks, finds the XMP packet among them and builds new chunks.
 * ReadPngChunks walks from the signature to IEND; PngXmpPacket takes the resulting list and copies
 * the packet out, inflating it when its flag says so. In the other direction MakePngXmpChunk lays
 * out the text chunk's data and leaves length and checksum to MakePngChunk. Both directions share
 * ChunkCrc, so they run the checksum over the same bytes.
 */
#include "metadata/PngChunks.h"

#include "platform/XmlDocument.h"

#include <zlib.h>

#include <cstring>

namespace qm {
namespace {

constexpr std::size_t kChunkFrame = 12; // length, type, CRC

std::uint32_t BigEndian32(const char* bytes)
{
    // Read as unsigned char, since a plain char of 0x80 or more may be negative and would spill
    // sign bits into the higher bytes.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

void AppendBigEndian32(std::string& out, std::uint32_t value)
{
    // The cast keeps the low eight bits of each shift: 258 is appended as 00 00 01 02.
    for (const int shift : {24, 16, 8, 0})
        out += char(value >> shift);
}

// The CRC covers the type and the data, not the length (ISO/IEC 15948, 5.3).
std::uint32_t ChunkCrc(std::string_view typeAndData)
{
    return std::uint32_t(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(typeAndData.data()), typeAndData.size()));
}

std::string Inflate(std::string_view compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw EInvalidPngData("the PNG's XMP chunk cannot be inflated");
    std::string text;
    std::array<char, 65536> buffer;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    int status = Z_OK;
    // Truncated data ends the loop too: with its input used up, inflate makes no progress and
    // returns Z_BUF_ERROR, which is refused below.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer.data(), buffer.size() - stream.avail_out);
        // Checked after each piece, so the text outgrows the limit by at most one buffer. The
        // status only serves to leave the loop, and it replaces even Z_STREAM_END, so a packet
        // that finishes over the limit is refused as well.
        if (text.size() > xml::kMaxTextSize)
            status = Z_MEM_ERROR;
    }
    // Comes before the throw, which would otherwise skip it and leak zlib's state.
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw EInvalidPngData(text.size() > xml::kMaxTextSize
                                  ? "the PNG's XMP chunk inflates beyond " + std::to_string(xml::kMaxTextSize) + " bytes"
                                  : "the PNG's XMP chunk is not valid compressed data");
    return text;
}

} // namespace

bool StartsWithPNGSignature(const void* data, std::size_t size)
{
    return size >= kPNGSignature.size() && std::memcmp(data, kPNGSignature.data(), kPNGSignature.size()) == 0;
}

std::vector<TPngChunk> ReadPngChunks(std::string_view png, const std::string& which)
{
    if (!StartsWithPNGSignature(png.data(), png.size()))
        throw EInvalidPngData(which + " is no PNG");
    std::vector<TPngChunk> chunks;
    std::size_t pos = kPNGSignature.size();
    while (true) {
        // Cannot wrap: each length is checked before pos moves on, so pos stays within the PNG.
        const std::size_t left = png.size() - pos;
        if (left < kChunkFrame)
            throw EInvalidPngData(which + " ends at byte " + std::to_string(png.size()) + " without its IEND chunk");
        const std::uint32_t length = BigEndian32(png.data() + pos);
        // Compared by subtraction, which the check above keeps from wrapping. With 20 bytes left a
        // chunk may claim at most 8.
        if (length > kMaxPngChunkLength || std::size_t(length) > left - kChunkFrame)
            throw EInvalidPngData("the chunk at byte " + std::to_string(pos) + " of " + which + " claims " +
                                  std::to_string(length) + " bytes of data, but only " +
                                  std::to_string(left - kChunkFrame) + " follow");
        TPngChunk chunk;
        // For a length of 13 the chunk takes 25 bytes: type at 4, data at 8, CRC at 21.
        chunk.Whole = png.substr(pos, kChunkFrame + length);
        chunk.Type = chunk.Whole.substr(4, 4);
        chunk.Data = chunk.Whole.substr(8, length);
        if (ChunkCrc(chunk.Whole.substr(4, 4 + length)) != BigEndian32(chunk.Whole.data() + 8 + length))
            throw EInvalidPngData("the " + std::string(chunk.Type) + " chunk at byte " + std::to_string(pos) + " of " +
                                  which + " does not match its checksum");
        pos += kChunkFrame + length;
        chunks.push_back(chunk);
        // Bytes behind IEND are neither checked nor returned.
        if (chunk.Type == "IEND")
            return chunks;
    }
}

std::optional<std::string> PngXmpPacket(const std::vector<TPngChunk>& chunks)
{
    for (const TPngChunk& chunk : chunks) {
        if (!chunk.IsXmp())
            continue;
        // Behind the keyword's NUL: flag, method, then two NUL-ended texts
        // (language tag and translated keyword).
        std::size_t pos = kPngXmpKeyword.size() + 1;
        // The keyword has 17 characters, so the flag is at 18 and the method at 19, and 20 bytes
        // are needed. A keyword without its NUL passes IsXmp but stops here.
        if (chunk.Data.size() < pos + 2)
            throw EInvalidPngData("the PNG's XMP chunk ends inside its header");
        const bool compressed = chunk.Data[pos] != 0;
        pos += 2;
        for (int field = 0; field < 2; ++field) {
            const std::size_t end = chunk.Data.find('\0', pos);
            if (end == std::string_view::npos)
                throw EInvalidPngData("the PNG's XMP chunk ends inside its header");
            // With both texts empty, pos goes from 20 to 21 to 22, where the packet begins.
            pos = end + 1;
        }
        const std::string_view text = chunk.Data.substr(pos);
        if (compressed)
            return Inflate(text);
        return std::string(text);
    }
    return std::nullopt;
}

std::string MakePngChunk(std::string_view type, std::string_view data)
{
    std::string chunk;
    chunk.reserve(kChunkFrame + data.size());
    AppendBigEndian32(chunk, std::uint32_t(data.size()));
    // The type must supply four characters, because the data is looked for at offset 8.
    chunk.append(type.substr(0, 4));
    chunk.append(data);
    AppendBigEndian32(chunk, ChunkCrc(std::string_view(chunk).substr(4)));
    return chunk;
}

// iTXt: keyword, NUL, compression flag, method, language tag, NUL,
// translated keyword, NUL, text.
std::string MakePngXmpChunk(std::string_view packet)
{
    std::string data(kPngXmpKeyword);
    // The five zeros are the keyword's NUL, flag 0 for uncompressed, method 0, and the NULs of an
    // empty language tag and translated keyword.
    data.append(5, '\0');
    data.append(packet);
    return MakePngChunk("iTXt", data);
}

} // namespace qm
