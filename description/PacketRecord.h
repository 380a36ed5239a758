#pragma once
// The description record read from and written into packet text. Both sides
// parse the text once; the caller keeps the text itself, as the template of
// the next save.

#include "description/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// What a packet's record holds. A setting is there only when its item is
// there and converts; what the values mean for a picture is the caller's to
// judge.
struct TDescriptionRecord {
    std::optional<std::string> Caption;     // decoded
    std::vector<std::string> Items;         // the settings items as stored
    std::optional<std::int32_t> BarPosition; // as stored, not checked
    std::optional<float> BarRatio;
    std::optional<std::int32_t> OriginalHeight;
    std::optional<std::int32_t> TextAlign;   // as stored, not checked
    std::optional<float> TextScale;
    std::optional<float> Margins;
};

// Packet bytes as text: every byte sequence that is not UTF-8 becomes one
// U+FFFD, and zero bytes, which some writers leave behind a packet, become
// blanks. Text that is already clean comes back as it was.
std::string PacketTextFromBytes(std::string_view bytes);

// The record of the first "rdf:Description" of the packet, or nothing when
// the packet has none. The text is cleaned as above first. Raises
// xml::EParseError for text that is not well-formed and xml::EXmlError for a
// caption or settings item that holds more than text.
std::optional<TDescriptionRecord> ReadRecordFromPacket(std::string_view packetText,
                                                       std::string_view decimalSeparator);

// The packet with the record written into it (WriteDescriptionRecord) and
// serialised again; everything else in it is kept. An x:xmpmeta element
// without rdf:RDF gets one. Raises xml::EParseError for text that is not
// well-formed, xml::EXmlError when the record cannot be placed (another
// top-level element than x:xmpmeta, a bag item holding more than text).
std::string WriteRecordIntoPacket(std::string_view packetText, std::string_view caption,
                                  const DescriptionSettings& settings, std::string_view decimalSeparator);

// The packet without the record: the caption element and the settings
// items go, and a settings bag left empty goes with its element; the rest of
// the packet is kept. A packet without a record comes back serialised as it
// was. Raises xml::EParseError for text that is not well-formed.
std::string RemoveRecordFromPacket(std::string_view packetText);

} // namespace qm
