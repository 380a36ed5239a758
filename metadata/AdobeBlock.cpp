/*
 * Turns one image resource block into fields held in memory and back into bytes. Loading clears
 * the block, then fills the fields in stream order and returns at the first one that falls short,
 * so the clean flag is raised only at the very end. TotalSize and SaveToStream apply the same cut
 * of the name and the same two padding rules, and have to be changed together.
 */
#include "metadata/AdobeBlock.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

constexpr std::size_t MaxNameLength = 255;

// A short text is filled up, so "8B" becomes "8B" and two spaces, and an empty one four spaces.
// SaveToStream relies on finding exactly four characters here.
std::string NormalisedSignature(const std::string& value)
{
    std::string signature = value.substr(0, AdobeSignatureSize);
    signature.resize(AdobeSignatureSize, ' ');
    return signature;
}

} // namespace

TAdobeBlock::TAdobeBlock() : FSignature(AdobeSignatureSize, ' ') {}

TAdobeBlock::TAdobeBlock(TStream& stream) : TAdobeBlock()
{
    LoadFromStream(stream);
}

TAdobeBlock::TAdobeBlock(const std::string& signature, std::uint16_t typeID, const std::string& name,
                         IStreamPersist* dataSource)
    : TMetadataBlock(dataSource), FSignature(NormalisedSignature(signature)), FTypeID(typeID), FName(name)
{
}

void TAdobeBlock::SetSignature(const std::string& value)
{
    FSignature = NormalisedSignature(value);
}

bool TAdobeBlock::HasExifID()
{
    return FTypeID == AdobeExifTypeID;
}

bool TAdobeBlock::HasIPTCID()
{
    return FTypeID == AdobeIPTCTypeID;
}

bool TAdobeBlock::HasXMPID()
{
    return FTypeID == AdobeXMPTypeID;
}

std::int64_t TAdobeBlock::TotalSize()
{
    const std::int64_t nameLength = static_cast<std::int64_t>(std::min(FName.size(), MaxNameLength));
    const std::int64_t dataSize = FData.Size();
    // The fixed parts are signature, type ID, length byte and data size. With no name and 3 data
    // bytes this gives 4 + 2 + 1 + 0 + 1 + 4 + 3 + 1 = 16.
    return 4 + 2 + 1 + nameLength + (nameLength % 2 == 0 ? 1 : 0) + 4 + dataSize + (dataSize % 2);
}

void TAdobeBlock::Reset()
{
    FSignature.assign(AdobeSignatureSize, ' ');
    FTypeID = 0;
    FName.clear();
    FData.SetSize(0);
}

void TAdobeBlock::LoadFromStream(TStream& stream)
{
    Reset();
    // Lowered before the first read, so that each early return below reports a block not loaded
    // cleanly.
    FLoadedCleanly = false;
    std::uint8_t head[7];
    if (!ReadExact(stream, head, sizeof head))
        return;
    // Stored before the name is read: a block that breaks off later still shows its signature and
    // type.
    FSignature.assign(reinterpret_cast<const char*>(head), AdobeSignatureSize);
    FTypeID = BigEndianUInt16(head + 4);
    const std::uint8_t nameLength = head[6];
    std::string name(nameLength, '\0');
    if (!ReadExact(stream, name.data(), nameLength))
        return;
    FName = std::move(name);
    std::uint8_t pad = 0;
    if (nameLength % 2 == 0 && !TryReadByte(stream, pad))
        return;
    std::int32_t dataSize = 0;
    if (!TryReadInt32(stream, TEndianness::BigEndian, dataSize) || dataSize < 0)
        return;
    if (dataSize > 0) {
        // A claimed size is only believed once the bytes are known to exist.
        if (dataSize > stream.Remaining())
            return;
        FData.CopyFrom(stream, dataSize);
        FData.SetPosition(0);
        // When only the final pad byte is missing, the data stays in the buffer but the block does
        // not count as clean.
        if (dataSize % 2 != 0 && !TryReadByte(stream, pad))
            return;
    }
    FLoadedCleanly = true;
}

void TAdobeBlock::SaveToStream(TStream& stream)
{
    const std::int64_t dataSize = FData.Size();
    if (dataSize > std::numeric_limits<std::int32_t>::max())
        throw EAdobeBlockTooLarge();
    stream.WriteBuffer(FSignature.data(), AdobeSignatureSize);
    WriteUInt16(stream, TEndianness::BigEndian, FTypeID);
    // The cut has to come before the cast: a name of 300 characters gives 255, where the cast
    // alone would wrap to 44.
    const auto nameLength = static_cast<std::uint8_t>(std::min(FName.size(), MaxNameLength));
    WriteByte(stream, nameLength);
    stream.WriteBuffer(FName.data(), nameLength);
    if (nameLength % 2 == 0)
        WriteByte(stream, 0);
    WriteInt32(stream, TEndianness::BigEndian, static_cast<std::int32_t>(dataSize));
    stream.WriteBuffer(FData.Memory(), static_cast<std::size_t>(dataSize));
    if (dataSize % 2 != 0)
        WriteByte(stream, 0);
}

} // namespace qm
