#include "files/PngMetadata.h"

#include "files/PngChunks.h"

#include "platform/XmlDocument.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm {
namespace {

const std::string_view kSignature{reinterpret_cast<const char*>(kPNGSignature.data()), kPNGSignature.size()};
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr qsizetype kChunkFrame = 12; // length, type, CRC
constexpr std::string_view kXmpKeyword{"XML:com.adobe.xmp"};

constexpr std::array<std::string_view, 5> kColourChunks = {"iCCP", "sRGB", "gAMA", "cHRM", "cICP"};
// Chunks the source keeps whatever the picture became.
constexpr std::array<std::string_view, 3> kSingleChunks = {"pHYs", "eXIf", "tIME"};
constexpr std::array<std::string_view, 3> kTextChunks = {"tEXt", "zTXt", "iTXt"};
// Chunks that describe the old pixels' encoding.
constexpr std::array<std::string_view, 5> kPixelChunks = {"tRNS", "bKGD", "sBIT", "hIST", "sPLT"};

template <std::size_t N>
bool IsOneOf(std::string_view type, const std::array<std::string_view, N>& types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

struct TChunk {
    std::string Type;
    QByteArray Data;
    QByteArray Whole; // length, type, data and CRC as they stood

    // Ancillary chunks have a lower-case first letter, safe-to-copy ones a
    // lower-case fourth.
    bool Critical() const { return (Type[0] & 0x20) == 0; }
    bool SafeToCopy() const { return (Type[3] & 0x20) != 0; }
    // The keyword of a text chunk: its data up to the first zero byte.
    QByteArray Keyword() const { return Data.left(Data.indexOf('\0')); }
    bool IsXmp() const { return Type == "iTXt" && Keyword() == QByteArray(kXmpKeyword.data(), kXmpKeyword.size()); }
};

std::uint32_t BigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool IsPng(const QByteArray& bytes) { return StartsWithPNGSignature(bytes.constData(), std::size_t(bytes.size())); }

// The chunks up to and including IEND, their types stored in the array.
std::vector<TChunk> ReadChunks(const QByteArray& png, const std::string& which)
{
    if (!IsPng(png))
        throw EInvalidPngData(which + " is no PNG");
    std::vector<TChunk> chunks;
    qsizetype pos = kSignature.size();
    while (true) {
        const qsizetype left = png.size() - pos;
        if (left < kChunkFrame)
            throw EInvalidPngData(which + " ends at byte " + std::to_string(png.size()) + " without its IEND chunk");
        const std::uint32_t length = BigEndian32(png.constData() + pos);
        if (length > kMaxChunkLength || qsizetype(length) > left - kChunkFrame)
            throw EInvalidPngData("the chunk at byte " + std::to_string(pos) + " of " + which + " claims " +
                                  std::to_string(length) + " bytes of data, but only " +
                                  std::to_string(left - kChunkFrame) + " follow");
        TChunk chunk;
        chunk.Whole = png.mid(pos, kChunkFrame + length);
        chunk.Type.assign(chunk.Whole.constData() + 4, 4);
        chunk.Data = chunk.Whole.mid(8, length);
        pos += kChunkFrame + length;
        chunks.push_back(std::move(chunk));
        if (chunks.back().Type == "IEND")
            return chunks;
    }
}

QByteArray MakeChunk(std::string_view type, const QByteArray& data)
{
    QByteArray chunk;
    const auto length = static_cast<std::uint32_t>(data.size());
    for (const int shift : {24, 16, 8, 0})
        chunk.append(char(length >> shift));
    chunk.append(type.data(), 4);
    chunk.append(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4));
    for (const int shift : {24, 16, 8, 0})
        chunk.append(char(crc >> shift));
    return chunk;
}

// iTXt: keyword, NUL, compression flag, method, language tag, NUL,
// translated keyword, NUL, text.
QByteArray XmpChunk(const std::string& packetText)
{
    QByteArray data(kXmpKeyword.data(), kXmpKeyword.size());
    data.append('\0').append('\0').append('\0').append('\0').append('\0');
    data.append(packetText.data(), qsizetype(packetText.size()));
    return MakeChunk("iTXt", data);
}

bool KeptFromSource(const TChunk& chunk, bool newHasColour)
{
    if (chunk.Critical() || chunk.IsXmp() || IsOneOf(chunk.Type, kPixelChunks))
        return false;
    if (IsOneOf(chunk.Type, kColourChunks))
        return !newHasColour;
    return IsOneOf(chunk.Type, kSingleChunks) || IsOneOf(chunk.Type, kTextChunks) || chunk.SafeToCopy();
}

std::string Inflate(const QByteArray& compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw EInvalidPngData("the PNG's XMP chunk cannot be inflated");
    std::string text;
    std::array<char, 65536> buffer;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer.data(), buffer.size() - stream.avail_out);
        if (text.size() > xml::kMaxTextSize)
            status = Z_MEM_ERROR;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw EInvalidPngData(text.size() > xml::kMaxTextSize
                                  ? "the PNG's XMP chunk inflates beyond " + std::to_string(xml::kMaxTextSize) + " bytes"
                                  : "the PNG's XMP chunk is not valid compressed data");
    return text;
}

} // namespace

QByteArray SplicePngMetadata(const QByteArray& newPng, const QByteArray& sourcePng, const std::string& packetText)
{
    const std::vector<TChunk> fresh = ReadChunks(newPng, "the new PNG");
    if (fresh.front().Type != "IHDR")
        throw EInvalidPngData("the new PNG does not begin with its IHDR chunk");
    const std::vector<TChunk> source = IsPng(sourcePng) ? ReadChunks(sourcePng, "the opened PNG") : std::vector<TChunk>{};
    const bool newHasColour = std::any_of(fresh.begin(), fresh.end(),
                                          [](const TChunk& chunk) { return IsOneOf(chunk.Type, kColourChunks); });

    QByteArray out(kSignature.data(), kSignature.size());
    out.append(fresh.front().Whole);
    std::vector<std::string> keptSingles;
    std::vector<QByteArray> keptKeywords;
    for (const TChunk& chunk : source) {
        if (!KeptFromSource(chunk, newHasColour))
            continue;
        if (IsOneOf(chunk.Type, kSingleChunks))
            keptSingles.push_back(chunk.Type);
        if (IsOneOf(chunk.Type, kTextChunks))
            keptKeywords.push_back(chunk.Keyword());
        out.append(chunk.Whole);
    }
    if (!packetText.empty())
        out.append(XmpChunk(packetText));
    for (auto chunk = fresh.begin() + 1; chunk != fresh.end(); ++chunk) {
        const bool replaced = chunk->IsXmp() ||
                              std::find(keptSingles.begin(), keptSingles.end(), chunk->Type) != keptSingles.end() ||
                              (IsOneOf(chunk->Type, kTextChunks) &&
                               std::find(keptKeywords.begin(), keptKeywords.end(), chunk->Keyword()) != keptKeywords.end());
        if (!replaced)
            out.append(chunk->Whole);
    }
    return out;
}

std::optional<std::string> ReadPngXmpPacket(const QByteArray& png)
{
    for (const TChunk& chunk : ReadChunks(png, "the PNG")) {
        if (!chunk.IsXmp())
            continue;
        // Behind the keyword's NUL: flag, method, then two NUL-ended texts.
        qsizetype pos = qsizetype(kXmpKeyword.size()) + 1;
        if (chunk.Data.size() < pos + 2)
            throw EInvalidPngData("the PNG's XMP chunk ends inside its header");
        const bool compressed = chunk.Data[pos] != 0;
        pos += 2;
        for (int field = 0; field < 2; ++field) {
            const qsizetype end = chunk.Data.indexOf('\0', pos);
            if (end < 0)
                throw EInvalidPngData("the PNG's XMP chunk ends inside its header");
            pos = end + 1;
        }
        const QByteArray text = chunk.Data.mid(pos);
        if (compressed)
            return Inflate(text);
        return std::string(text.constData(), std::size_t(text.size()));
    }
    return std::nullopt;
}

} // namespace qm
