#pragma once
// The description record read from and written into packet text: the one
// reader of the record, for the window, the batch and the inspector. Each
// side parses the text once; the caller keeps the text itself, as the
// template of the next save.

#include "description/Record.h"
#include "metadata/CaptionSave.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The bar a record says was added to its picture: where it lies and how
// the picture without it was.
struct TStoredBar {
    EBarPosition Position = EBarPosition::Below; // a stored value no save writes: below
    float Ratio = 0;
    std::optional<std::int32_t> OriginalHeight;
};

// What a packet's record holds. A setting is there only when its item is
// there and converts; what the values mean for a picture is the caller's to
// judge.
struct TDescriptionRecord {
    std::optional<std::string> Caption;      // decoded, lines joined by CR LF
    std::vector<std::string> Items;          // the dc:subject items as stored
    std::optional<std::int32_t> BarPosition; // as stored, not checked
    std::optional<float> BarRatio;
    std::optional<std::int32_t> OriginalHeight;
    std::optional<std::int32_t> TextAlign; // as stored, not checked
    std::optional<float> TextScale;
    std::optional<float> Margins;
    TOwnDescriptions Own; // what the photo said of itself before its first caption

    // Whether the packet carries a Quillmark record: settings items of the
    // record's keys (a photo's keywords alone are none).
    bool HasSettings() const;
    // The bar to cut off, when the record stores a ratio.
    std::optional<TStoredBar> Bar() const;
};

// Packet bytes as text: every byte sequence that is not UTF-8 becomes one
// U+FFFD, and zero bytes, which some writers leave behind a packet, become
// blanks. Text that is already clean comes back as it was.
std::string PacketTextFromBytes(std::string_view bytes);

// The record of the packet, wherever in it the record stands; nothing when
// the packet holds no rdf:RDF. The text is cleaned as above first. Raises
// xml::EParseError for text that is not well-formed and xml::EXmlError for
// a caption or settings item that holds more than text.
std::optional<TDescriptionRecord> ReadRecordFromPacket(std::string_view packetText);

// A packet with the record written into it or taken out of it, and the
// photo's own descriptions that it keeps.
struct TRecordedPacket {
    std::string Packet;
    TOwnDescriptions Own;
};

// The packet with the record written into it (WriteDescriptionRecord) and
// serialised again; everything else in it is kept. `photo` holds the
// photo's Exif and IPTC descriptions as they are now, kept on its first
// caption. Raises xml::EParseError for text that is not well-formed and
// ERecordNotPlaced when the record cannot be placed.
TRecordedPacket WriteRecordIntoPacket(std::string_view packetText, std::string_view caption,
                                      const DescriptionSettings& settings, const TOwnDescriptions& photo = {});

// The packet without the record (RemoveDescriptionRecord); a packet without
// a record comes back serialised as it was. Raises xml::EParseError for
// text that is not well-formed.
TRecordedPacket RemoveRecordFromPacket(std::string_view packetText);

// What Exif ImageDescription and IPTC Caption-Abstract are to hold beside
// the record: the caption, or with an empty one the photo's own.
TDescriptionCopies DescriptionCopiesFor(std::string_view caption, const TOwnDescriptions& own);

} // namespace qm
