#include "metadata/MetadataBlock.h"

#include "metadata/FormatConstants.h"
#include "metadata/StreamIO.h"

#include <cstring>
#include <string_view>

namespace qm {

namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t size, std::size_t at, std::string_view what)
{
    return at <= size && size - at >= what.size() && std::memcmp(bytes + at, what.data(), what.size()) == 0;
}

bool IsXMLBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipBlanks(std::string_view& text)
{
    while (!text.empty() && IsXMLBlank(text.front()))
        text.remove_prefix(1);
}

} // namespace

bool OpensAsXMPPacket(std::string_view text)
{
    if (text.starts_with(UTF8ByteOrderMark))
        text.remove_prefix(UTF8ByteOrderMark.size());
    SkipBlanks(text);
    if (text.starts_with(XMLDeclarationStart)) {
        const auto end = text.find("?>");
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix(end + 2);
        SkipBlanks(text);
    }
    return text.starts_with(XMPPacketStart) || text.starts_with(XMPMetaStart) || text.starts_with(RDFStart);
}

IMetadataBlock::~IMetadataBlock() = default;

TMetadataBlock::TMetadataBlock(IStreamPersist* dataSource)
{
    if (dataSource)
        dataSource->SaveToStream(FData);
}

TMetadataBlock::TMetadataBlock(TStream& dataSource, std::int64_t bytesToRead)
{
    if (bytesToRead > 0) {
        FData.CopyFrom(dataSource, bytesToRead);
        FData.SetPosition(0);
    }
}

TMetadataBlock::~TMetadataBlock() = default;

bool TMetadataBlock::HasExifID()
{
    return false;
}

bool TMetadataBlock::HasIPTCID()
{
    return false;
}

bool TMetadataBlock::HasXMPID()
{
    return false;
}

// Exif data is a TIFF structure, optionally behind "Exif\0\0":
//   offset  size  field
//   0       2     byte-order mark "II" or "MM"
//   2       2     42, as 2A 00 or 00 2A (either, whatever the mark says)
bool TMetadataBlock::IsExifBlock(bool checkID)
{
    if (checkID && !HasExifID())
        return false;
    const std::uint8_t* bytes = FData.Memory();
    const auto size = static_cast<std::size_t>(FData.Size());
    if (size < 8)
        return false;
    const std::size_t start = StartsWith(bytes, size, 0, ExifHeader) ? ExifHeader.size() : 0;
    if (!StartsWith(bytes, size, start, TiffLittleEndianMark) && !StartsWith(bytes, size, start, TiffBigEndianMark))
        return false;
    if (size - start < 4)
        return false;
    const std::uint8_t* magic = bytes + start + 2;
    return (magic[0] == TiffMagicNumber && magic[1] == 0) || (magic[0] == 0 && magic[1] == TiffMagicNumber);
}

// XMP data is the packet text, optionally behind the 29-byte namespace
// signature. The signature alone marks the standard packet of a JPEG file,
// whatever its text looks like. Without it (a Photoshop resource, a TIFF
// tag), the text must open as a packet does: after a byte-order mark, blanks
// and an XML declaration, the xpacket instruction or the x:xmpmeta or
// rdf:RDF element.
bool TMetadataBlock::IsXMPBlock(bool checkID)
{
    if (checkID && !HasXMPID())
        return false;
    const std::uint8_t* bytes = FData.Memory();
    const auto size = static_cast<std::size_t>(FData.Size());
    if (size < MinXMPBlockSize)
        return false;
    if (StartsWith(bytes, size, 0, XMPSignature))
        return true;
    return OpensAsXMPPacket(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

bool TMetadataBlock::IsIPTCBlock(bool checkID)
{
    FData.SetPosition(0);
    if (checkID && !HasIPTCID())
        return false;
    return HasIPTCDatasetHeader(FData);
}

// An IPTC dataset header (IIM 4.2, section 1.5):
//   offset  size  field
//   0       1     tag marker 0x1C
//   1       1     record number, 1 to 9
//   2       1     dataset number
//   3       2     data size; with the top bit set, FF FC, FF FE or FF FF
//                 announce a further size field of 4, 2 or 1 bytes
bool HasIPTCDatasetHeader(TStream& stream)
{
    const std::int64_t start = stream.Position();
    std::uint8_t header[5];
    if (!ReadExact(stream, header, sizeof header))
        return false;
    bool valid = header[0] == IPTCTagMarker && header[1] >= IPTCMinRecord && header[1] <= IPTCMaxRecord;
    if (valid) {
        const std::uint16_t size = BigEndianUInt16(header + 3);
        if (size & 0x8000) {
            std::size_t extended = 0;
            switch (size) {
            case 0xFFFC: extended = 4; break;
            case 0xFFFE: extended = 2; break;
            case 0xFFFF: extended = 1; break;
            default: break;
            }
            std::uint8_t longSize[4];
            valid = extended != 0 && ReadExact(stream, longSize, extended);
        }
    }
    stream.SetPosition(start);
    return valid;
}

} // namespace qm
