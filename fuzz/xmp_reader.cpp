// Reads arbitrary bytes as an XMP packet, directly and as a lazily loaded
// block, and writes what was read back out. No exception may come out of a
// read, the written text must read again wherever the document depth allows
// and the xml-prefixed element cut leaves it alone, and from the second
// round on, writing and reading must give the same text.

#include "metadata/MetadataBlock.h"
#include "metadata/XMPPacket.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace qm;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

int Depth(const IXMPPropertyCollection& list)
{
    int depth = 0;
    for (int i = 0; i < list.PropertyCount(); ++i)
        depth = std::max(depth, 1 + Depth(list.Properties(i)));
    return depth;
}

int Depth(TXMPPacket& packet)
{
    int depth = 0;
    for (int i = 0; i < packet.SchemaCount(); ++i)
        depth = std::max(depth, Depth(packet.Schemas(i)));
    return depth;
}

bool Read(TXMPPacket& packet, const std::string& text)
{
    TUserMemoryStream stream(text.data(), text.size());
    return packet.TryLoadFromStream(stream);
}

std::string Written(TXMPPacket& packet)
{
    packet.ResetRawXMLCache();
    return packet.RawXML();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TXMPPacket packet;
    TUserMemoryStream stream(data, size);
    if (!packet.TryLoadFromStream(stream)) {
        Check(packet.Empty());
        return 0;
    }
    TMemoryStream saved;
    packet.SaveToStream(saved);
    Check(saved.Size() >= static_cast<std::int64_t>(packet.RawXML().size()));

    // The same bytes as a file's block, read on first use.
    TXMPPacket lazy;
    auto block = std::make_shared<TMetadataBlock>();
    block->Data().WriteBuffer(data, size);
    lazy.SetDataToLazyLoad(block);
    Check(lazy.SchemaCount() == packet.SchemaCount());

    // Each level of the model takes at most two elements in the written text.
    const std::string first = Written(packet);
    if (Depth(packet) > 450 || first.find("<xml:") != std::string::npos)
        return 0;
    TXMPPacket second;
    Check(Read(second, first));
    // An empty language item reads as a structure holding its xml:lang,
    // which is written as an xml-prefixed element and so cut on the next read.
    const std::string secondText = Written(second);
    if (secondText.find("<xml:") != std::string::npos)
        return 0;
    TXMPPacket third;
    Check(Read(third, secondText));
    Check(Written(third) == secondText);
    return 0;
}
