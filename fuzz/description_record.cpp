// Reads the description record out of arbitrary packet text, then writes a
// record into the same text: both sides of the record API, as the window and
// quillmark-meta use them.

#include "description/PacketRecord.h"
#include "platform/XmlError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string caption = "caption & <more>\r\nline -amp;";
    try {
        if (const auto record = qm::ReadRecordFromPacket(text); record && record->Caption)
            caption = *record->Caption;
    } catch (const qm::xml::EXmlError&) {
    }
    try {
        const auto written = qm::WriteRecordIntoPacket(text, caption, qm::DescriptionSettings{});
        (void)qm::RemoveRecordFromPacket(written.Packet);
    } catch (const qm::xml::EXmlError&) {
    } catch (const qm::ERecordNotPlaced&) {
    }
    return 0;
}
