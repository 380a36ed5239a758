#include "metadata/PsdHeader.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"

#include <stdexcept>
#include <string_view>

namespace qm {

namespace {

constexpr std::int64_t SectionLengthSize = 4;

// A section length (the colour mode data's too): present and not negative,
// else the header is not valid.
std::int64_t ReadSectionLength(TStream& stream)
{
    std::int32_t length = 0;
    if (!TryReadInt32(stream, TEndianness::BigEndian, length) || length < 0)
        throw EInvalidPSDHeader();
    return length;
}

} // namespace

TAdobeResBlockParser::TAdobeResBlockParser(std::shared_ptr<TStream> stream)
    : TAdobeResBlockEnumerator(std::move(stream))
{
    if (!Stream())
        throw std::invalid_argument("TAdobeResBlockParser needs a stream");
    TStream& source = *Stream();
    std::uint8_t fixed[26];
    source.ReadBuffer(fixed, sizeof fixed);
    if (std::string_view(reinterpret_cast<const char*>(fixed), PSDSignature.size()) != PSDSignature)
        throw EInvalidPSDHeader();
    TPSDHeaderInfo& header = FInfo.Header;
    header.Channels = BigEndianUInt16(fixed + 12);
    header.Height = BigEndianUInt32(fixed + 14);
    header.Width = BigEndianUInt32(fixed + 18);
    header.Depth = BigEndianUInt16(fixed + 22);
    header.ColorMode = BigEndianUInt16(fixed + 24);

    const std::int64_t paletteLength = ReadSectionLength(source);
    // The palette is only allocated once its bytes are known to be there.
    if (paletteLength > source.Remaining())
        throw EReadError();
    header.PaletteData.resize(static_cast<std::size_t>(paletteLength));
    source.ReadBuffer(header.PaletteData.data(), header.PaletteData.size());

    const std::int64_t resourceLength = ReadSectionLength(source);
    const std::int64_t resourceStart = source.Position();
    FInfo.ResourceSectionSize = resourceLength + SectionLengthSize;
    // The layer section's length stands behind the resources; when the
    // resources run past the end of the stream it is missing.
    if (resourceLength > source.Remaining())
        throw EInvalidPSDHeader();
    source.SetPosition(resourceStart + resourceLength);
    FInfo.LayersSectionSize = ReadSectionLength(source) + SectionLengthSize;

    source.SetPosition(resourceStart);
    SetRange(resourceStart, resourceStart + resourceLength);
}

bool IsPSDStream(TStream& stream)
{
    return MatchSignature(stream, PSDSignature, true);
}

} // namespace qm
