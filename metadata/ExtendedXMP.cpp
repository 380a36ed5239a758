/*
 * Carries the GUID link of a JPEG's current standard XMP packet over to the packet that is to
 * replace it. FindExtendedXMPLink gathers the GUIDs of the extended segments and returns the
 * standard packet's link only when it matches one of them. LinkToExtendedXMP writes that link into
 * a copy of the new packet, so it has to run while the stream still holds the old one.
 */
#include "metadata/ExtendedXMP.h"

#include "metadata/FormatConstants.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/XMPNamespaces.h"

#include <cstring>
#include <set>

namespace qm {

namespace {

constexpr std::string_view HasExtendedXMP = "HasExtendedXMP";
constexpr std::string_view XMPNotePrefix = "xmpNote";

// An extended XMP segment's data: the signature, then the GUID as 32 ASCII
// hex digits, then the full length and this part's offset (4 bytes each).
std::string ExtendedXMPGUID(IMetadataBlock& segment)
{
    TDataStream& data = segment.Data();
    const auto size = static_cast<std::size_t>(data.Size());
    // 35 signature bytes and 32 digits make 67 bytes the least a block needs; the size is tested
    // first so that memcmp stays within the data.
    if (size < ExtendedXMPSignature.size() + ExtendedXMPGUIDSize ||
        std::memcmp(data.Memory(), ExtendedXMPSignature.data(), ExtendedXMPSignature.size()) != 0)
        return {};
    return std::string(reinterpret_cast<const char*>(data.Memory()) + ExtendedXMPSignature.size(),
                       ExtendedXMPGUIDSize);
}

} // namespace

std::string FindExtendedXMPLink(TStream& jpeg)
{
    const std::int64_t start = jpeg.Position();
    std::shared_ptr<IMetadataBlock> standard;
    std::set<std::string> guids;
    for (const auto& segment : Enumerate(ParseJPEGSegments(jpeg, jmsMetadata))) {
        if (std::string guid = ExtendedXMPGUID(*segment); !guid.empty())
            guids.insert(std::move(guid));
        else if (!standard && segment->IsXMPBlock(true))
            standard = segment;
    }
    jpeg.SetPosition(start);
    if (!standard || guids.empty())
        return {};

    TXMPPacket old;
    old.SetDataToLazyLoad(standard);
    std::string link = old.ReadString(ns::kXmpNote, HasExtendedXMP, "");
    // A link that matches no segment found counts as none, so a dangling GUID is not carried on.
    return guids.contains(link) ? link : std::string();
}

std::unique_ptr<TXMPPacket> LinkToExtendedXMP(TStream& jpeg, TXMPPacket& packet)
{
    if (packet.Empty())
        return nullptr;
    const std::string link = FindExtendedXMPLink(jpeg);
    if (link.empty() || !packet.ReadString(ns::kXmpNote, HasExtendedXMP, "").empty())
        return nullptr;
    auto linked = std::make_unique<TXMPPacket>();
    linked->Assign(&packet);
    TXMPSchema& note = linked->FindOrAddSchema(ns::kXmpNote);
    // A schema that already has a prefix keeps it.
    if (note.NamespaceInfo().Prefix().empty())
        note.NamespaceInfo().SetPrefix(XMPNotePrefix);
    linked->WriteString(ns::kXmpNote, HasExtendedXMP, link);
    return linked;
}

} // namespace qm
