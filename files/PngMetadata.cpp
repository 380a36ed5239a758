/*
 * Builds the saved PNG by copying whole chunks, without decoding a pixel: the new picture's
 * signature and IHDR, the chunks kept from the source, the XMP packet, then the rest of the new
 * picture. What passes KeptFromSource is remembered by type or keyword, so that the last loop can
 * leave out the new picture's counterparts.
 */
#include "files/PngMetadata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm {
namespace {

const std::string_view kSignature{reinterpret_cast<const char*>(kPNGSignature.data()), kPNGSignature.size()};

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

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

void Append(QByteArray& out, std::string_view bytes) { out.append(bytes.data(), qsizetype(bytes.size())); }

bool IsPng(const QByteArray& bytes) { return StartsWithPNGSignature(bytes.constData(), std::size_t(bytes.size())); }

bool KeptFromSource(const TPngChunk& chunk, bool newHasColour)
{
    // Tested before the text chunks, since an XMP chunk is an iTXt and would otherwise be kept as
    // ordinary text beside the new packet.
    if (chunk.Critical() || chunk.IsXmp() || IsOneOf(chunk.Type, kPixelChunks))
        return false;
    // All or nothing: a lone sRGB in the new PNG drops every colour chunk of the source, so that
    // two descriptions of colour never mix.
    if (IsOneOf(chunk.Type, kColourChunks))
        return !newHasColour;
    return IsOneOf(chunk.Type, kSingleChunks) || IsOneOf(chunk.Type, kTextChunks) || chunk.SafeToCopy();
}

} // namespace

QByteArray SplicePngMetadata(const QByteArray& newPng, const QByteArray& sourcePng, const std::string& packetText)
{
    const std::vector<TPngChunk> fresh = ReadPngChunks(View(newPng), "the new PNG");
    if (fresh.front().Type != "IHDR")
        throw EInvalidPngData("the new PNG does not begin with its IHDR chunk");
    // A source that is no PNG gives an empty list instead of an exception, and the loop over it
    // adds nothing.
    const std::vector<TPngChunk> source =
        IsPng(sourcePng) ? ReadPngChunks(View(sourcePng), "the opened PNG") : std::vector<TPngChunk>{};
    const bool newHasColour = std::any_of(fresh.begin(), fresh.end(),
                                          [](const TPngChunk& chunk) { return IsOneOf(chunk.Type, kColourChunks); });

    QByteArray out(kSignature.data(), kSignature.size());
    Append(out, fresh.front().Whole);
    std::vector<std::string_view> keptSingles;
    std::vector<std::string_view> keptKeywords;
    for (const TPngChunk& chunk : source) {
        if (!KeptFromSource(chunk, newHasColour))
            continue;
        if (IsOneOf(chunk.Type, kSingleChunks))
            keptSingles.push_back(chunk.Type);
        if (IsOneOf(chunk.Type, kTextChunks))
            keptKeywords.push_back(chunk.Keyword());
        Append(out, chunk.Whole);
    }
    if (!packetText.empty())
        Append(out, MakePngXmpChunk(packetText));
    // Starts at the second chunk because IHDR is already written. With pHYs and a tEXt "Title"
    // kept from the source, a new pHYs and a new iTXt "Title" are left out, while a new "Author"
    // stays: keywords are compared across the three text types. A new XMP chunk goes even when
    // packetText is empty.
    for (auto chunk = fresh.begin() + 1; chunk != fresh.end(); ++chunk) {
        const bool replaced = chunk->IsXmp() ||
                              std::find(keptSingles.begin(), keptSingles.end(), chunk->Type) != keptSingles.end() ||
                              (IsOneOf(chunk->Type, kTextChunks) &&
                               std::find(keptKeywords.begin(), keptKeywords.end(), chunk->Keyword()) != keptKeywords.end());
        if (!replaced)
            Append(out, chunk->Whole);
    }
    return out;
}

std::optional<std::string> ReadPngXmpPacket(const QByteArray& png)
{
    return PngXmpPacket(ReadPngChunks(View(png), "the PNG"));
}

} // namespace qm
