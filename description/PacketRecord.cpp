/*
 * Turns packet text into a record and back. Each of the three packet operations cleans the bytes,
 * parses them into a tree of its own and lets the functions of description/Record.h read or change
 * that tree; writing and removing then serialise it again. Nothing is kept between calls, so a
 * throw leaves no half-written packet behind: the changed tree ends with the call and the caller's
 * text is untouched. Values are handed over as stored; only Bar() puts several together and fills
 * in a position.
 */
#include "description/PacketRecord.h"

#include "description/RdfTree.h"
#include "platform/Utf8.h"
#include "platform/XmlDocument.h"

#include <algorithm>

namespace qm {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

xml::Document Parsed(std::string_view packetText)
{
    xml::Document document;
    document.LoadFromXML(PacketTextFromBytes(packetText));
    return document;
}

} // namespace

bool TDescriptionRecord::HasSettings() const
{
    return std::any_of(Items.begin(), Items.end(), [](const std::string& item) { return IsRecordItem(item); });
}

std::optional<TStoredBar> TDescriptionRecord::Bar() const
{
    // The ratio decides: without it there is no bar to describe, while a missing or unknown
    // position becomes below and a missing height is passed on as missing.
    if (!HasSettings() || !BarRatio)
        return std::nullopt;
    const EBarPosition position =
        BarPosition ? BarPositionFromStored(*BarPosition).value_or(EBarPosition::Below) : EBarPosition::Below;
    return TStoredBar{position, *BarRatio, OriginalHeight};
}

std::string PacketTextFromBytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = Utf8SequenceLength(bytes, at);
        // A negative length counts the bytes of a bad sequence: -2 adds one replacement character
        // and moves on by two bytes.
        if (length < 0) {
            text += kReplacementCharacter;
            at += std::size_t(-length);
        } else if (bytes[at] == '\0') {
            text += ' ';
            ++at;
        } else {
            text.append(bytes.substr(at, std::size_t(length)));
            at += std::size_t(length);
        }
    }
    return text;
}

std::optional<TDescriptionRecord> ReadRecordFromPacket(std::string_view packetText)
{
    const xml::Document document = Parsed(packetText);
    const xml::NodePtr& tree = document.DocumentNode();
    if (!FindRdf(tree))
        return std::nullopt;
    TDescriptionRecord record;
    record.Caption = ReadCaption(tree);
    record.Own = ReadOwnDescriptions(tree);
    // The caption and the photo's own descriptions are already in the record here, so a packet
    // without dc:subject items still returns them.
    const std::unique_ptr<TItemList> items = ReadSettingsItems(tree);
    if (!items)
        return record;
    record.Items = items->Items();
    record.BarPosition = ReadIntegerSetting(*items, kKeyPosition);
    record.BarRatio = ReadBarRatio(*items);
    record.OriginalHeight = ReadIntegerSetting(*items, kKeyOriginalHeight);
    record.TextAlign = ReadIntegerSetting(*items, kKeyTextAlign);
    record.TextScale = ReadTrackBarSetting(*items, kKeyScale);
    record.Margins = ReadTrackBarSetting(*items, kKeyMargins);
    return record;
}

TRecordedPacket WriteRecordIntoPacket(std::string_view packetText, std::string_view caption,
                                      const DescriptionSettings& settings, const TOwnDescriptions& photo)
{
    xml::Document document = Parsed(packetText);
    TRecordedPacket recorded;
    try {
        recorded.Own = WriteDescriptionRecord(document.DocumentNode(), caption, settings, photo);
    } catch (const xml::EParseError&) {
        // Passed on unchanged, before the handler below can turn it into ERecordNotPlaced.
        throw;
    } catch (const xml::EXmlError& e) {
        throw ERecordNotPlaced(e.what());
    }
    recorded.Packet = document.XML();
    return recorded;
}

TRecordedPacket RemoveRecordFromPacket(std::string_view packetText)
{
    xml::Document document = Parsed(packetText);
    TRecordedPacket restored;
    restored.Own = RemoveDescriptionRecord(document.DocumentNode());
    restored.Packet = document.XML();
    return restored;
}

TDescriptionCopies DescriptionCopiesFor(std::string_view caption, const TOwnDescriptions& own)
{
    if (caption.empty())
        return {own.Exif, own.Iptc};
    return {std::string(caption), std::string(caption)};
}

} // namespace qm
