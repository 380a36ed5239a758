// Arbitrary bytes as a picture: loaded into a metadata container, then
// rewritten in memory, once with what was loaded and once with a new packet.
// Errors are fine; crashes, leaks, hangs and broken promises are not.

#include "metadata/ExifData.h"
#include "metadata/JpegHeaderParser.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string NewPacket =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>fuzz</dc:format></rdf:Description></rdf:RDF>"
    "</x:xmpmeta><?xpacket end=\"w\"?>";

using TSegments = std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>;

// The segments in front of the picture data but APP0 (which a rewrite moves
// to the front) and XMP (which it replaces), in order, as far as the walk
// gets; and whether it got to the picture data (SOS or EOI).
struct TWalk {
    TSegments Segments;
    bool ReachedData = false;
};

TWalk OtherSegments(qm::TStream& jpeg)
{
    qm::TJPEGMarkers all;
    for (int marker = 0; marker <= 0xFF; ++marker)
        all.Include(static_cast<std::uint8_t>(marker));
    TWalk walk;
    try {
        jpeg.SetPosition(0);
        for (const auto& segment : qm::Enumerate(qm::ParseJPEGSegments(jpeg, all))) {
            const std::uint8_t marker = segment->MarkerNum();
            walk.ReachedData = walk.ReachedData || marker == qm::jmSOS || marker == qm::jmEOI;
            if (marker == qm::jmAPP0 || segment->IsXMPBlock(true))
                continue;
            auto& data = segment->Data();
            walk.Segments.emplace_back(marker, std::vector<std::uint8_t>(data.Memory(), data.Memory() + data.Size()));
        }
    } catch (const qm::Exception&) {
    }
    return walk;
}

void Fill(qm::TMemoryStream& stream, const std::uint8_t* data, std::size_t size)
{
    if (size > 0)
        stream.WriteBuffer(data, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qm::TExifData loaded;
    bool inputLoads = true;
    try {
        qm::TUserMemoryStream source(data, size);
        loaded.LoadFromGraphic(source);
    } catch (const qm::Exception&) {
        inputLoads = false;
    }
    (void)loaded.XMPPacket().RawXML();
    (void)loaded.XMPPacket().SchemaCount();
    try {
        qm::TMemoryStream picture;
        Fill(picture, data, size);
        loaded.SaveToGraphic(picture);
    } catch (const qm::Exception&) {
    }

    qm::TExifData fresh;
    fresh.XMPPacket().SetRawXML(NewPacket);
    qm::TMemoryStream picture;
    Fill(picture, data, size);
    try {
        fresh.SaveToGraphic(picture);
    } catch (const qm::Exception&) {
        // A failed rewrite leaves the picture as it was.
        if (static_cast<std::size_t>(picture.Size()) != size ||
            (size > 0 && std::memcmp(picture.Memory(), data, size) != 0))
            __builtin_trap();
        return 0;
    }
    // A rewritten JPEG gives the new packet back. Its segment stands right
    // behind SOI, APP0 and Exif, so a malformed tail further on (which the
    // input may have had) does not hide it; only an Exif segment that the
    // engine cannot read, and so refuses in the input too, stops the load
    // before the packet.
    picture.SetPosition(0);
    if (qm::IsJPEGStream(picture)) {
        qm::TExifData reloaded;
        bool reloads = true;
        try {
            reloaded.LoadFromGraphic(picture);
        } catch (const qm::Exception&) {
            reloads = false;
        }
        if (reloaded.XMPPacket().RawXML() != NewPacket + " " && (reloads || inputLoads))
            __builtin_trap();
        // Nothing but the XMP changes: every other segment stays, in order.
        // Fill bytes that stood before a cut segment stay where it was: when
        // the input's walk ended there in stray bytes, before any picture
        // data, they make the first of those read as a marker, and the walk
        // of the rewrite goes on where the input's stopped.
        qm::TUserMemoryStream source(data, size);
        const TWalk before = OtherSegments(source);
        const TWalk after = OtherSegments(picture);
        const std::size_t count = before.Segments.size();
        if (after.Segments.size() < count ||
            !std::equal(before.Segments.begin(), before.Segments.end(), after.Segments.begin()) ||
            (before.ReachedData && after.Segments.size() != count))
            __builtin_trap();
    }
    return 0;
}
