#include "inspector/Commands.h"

#include "description/PacketRecord.h"
#include "inspector/Json.h"
#include "metadata/ExifData.h"
#include "metadata/JpegHeaderParser.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

#include <optional>
#include <cstdio>
#include <vector>

namespace qm::inspector {

namespace {

// Every marker with a length field or without, EOI excepted: asking for EOI
// would send the walk through the compressed data to find it.
TJPEGMarkers MarkersBeforeCompressedData()
{
    TJPEGMarkers markers;
    for (int marker = 0; marker <= 0xFF; ++marker)
        markers.Include(static_cast<std::uint8_t>(marker));
    markers.Exclude(jmEOI);
    return markers;
}

} // namespace

void ListSegments(const std::string& fileName, std::ostream& out)
{
    TFileStream stream(fileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, MarkersBeforeCompressedData()))) {
        char marker[3];
        std::snprintf(marker, sizeof marker, "%02X", segment->MarkerNum());
        out << marker << ' ' << segment->Offset() << ' ' << segment->TotalSize();
        if (segment->IsExifBlock(true))
            out << " exif";
        else if (segment->IsXMPBlock(true))
            out << " xmp";
        out << '\n';
    }
}

void PrintXMP(const std::string& fileName, std::ostream& out)
{
    TExifData container;
    container.LoadFromGraphic(fileName);
    const std::string& text = container.XMPPacket().RawXML();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteXMP(const std::string& fileName, const std::string& packetFileName)
{
    TExifData container;
    {
        // Read as the packet text is set: by the packet reader, which refuses
        // a text too large to parse before reading it. An empty file, like an
        // empty text, leaves the packet empty.
        TFileStream packet(packetFileName, TFileStream::TFileMode::fmOpenReadDenyWrite);
        if (packet.Size() > 0)
            container.XMPPacket().LoadFromStream(packet);
    }
    container.SaveToGraphic(fileName);
}

void PrintRecord(const std::string& fileName, std::ostream& out)
{
    TExifData container;
    container.LoadFromGraphic(fileName);
    // Read as the window reads it: the decimal separator does not matter,
    // the items are printed as stored.
    const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(container.XMPPacket().RawXML(), ".");
    TJsonObjectWriter json(out);
    if (record) {
        if (record->Caption)
            json.String("caption", *record->Caption);
        if (!record->Items.empty())
            json.StringArray("items", record->Items);
    }
    json.Close();
    out << '\n';
}

} // namespace qm::inspector
