#include "description/PacketRecord.h"

#include "description/Namespaces.h"
#include "description/TreeHelpers.h"
#include "platform/AsciiCase.h"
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

// The wrapper and the rdf:RDF element that the record goes into, each with
// its prefix declared when it had to be made (another program's packet may
// hold an x:xmpmeta without rdf:RDF), so that XMP readers find the record.
void PrepareRdf(const xml::NodePtr& documentNode)
{
    const xml::NodePtr meta = FindOrCreatePath(documentNode, "x:xmpmeta");
    if (meta->LookupNamespaceURI("x").empty())
        meta->SetAttribute("xmlns:x", ns::kXmpMeta);
    const xml::NodePtr rdf = FindOrCreatePath(meta, "rdf:RDF");
    if (rdf->LookupNamespaceURI("rdf").empty())
        rdf->SetAttribute("xmlns:rdf", ns::kRdf);
}

// A settings item that this program writes: "key=value" with one of its keys.
bool IsRecordItem(std::string_view item)
{
    const std::string_view key = item.substr(0, item.find('='));
    if (key.size() == item.size())
        return false;
    for (const std::string_view known : {kKeySoftware, kKeyUrl, kKeyPosition, kKeyBarRatio, kKeyOriginalHeight,
                                         kKeyTextAlign, kKeyScale, kKeyMargins})
        if (EqualsIgnoringAsciiCase(key, known))
            return true;
    return false;
}

} // namespace

std::string PacketTextFromBytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = Utf8SequenceLength(bytes, at);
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

std::optional<TDescriptionRecord> ReadRecordFromPacket(std::string_view packetText,
                                                       std::string_view decimalSeparator)
{
    const xml::Document document = Parsed(packetText);
    const xml::NodePtr description = FindDescriptionElement(document.DocumentNode());
    if (!description)
        return std::nullopt;
    TDescriptionRecord record;
    record.Caption = ReadCaption(description);
    const std::unique_ptr<TItemList> items = ReadSettingsItems(description);
    if (!items)
        return record;
    record.Items = items->Items();
    record.BarPosition = ReadIntegerSetting(*items, kKeyPosition);
    record.BarRatio = ReadBarRatio(*items, decimalSeparator);
    record.OriginalHeight = ReadIntegerSetting(*items, kKeyOriginalHeight);
    record.TextAlign = ReadIntegerSetting(*items, kKeyTextAlign);
    record.TextScale = ReadTrackBarSetting(*items, kKeyScale, decimalSeparator);
    record.Margins = ReadTrackBarSetting(*items, kKeyMargins, decimalSeparator);
    return record;
}

std::string WriteRecordIntoPacket(std::string_view packetText, std::string_view caption,
                                  const DescriptionSettings& settings, std::string_view decimalSeparator)
{
    xml::Document document = Parsed(packetText);
    PrepareRdf(document.DocumentNode());
    WriteDescriptionRecord(document.DocumentNode(), caption, settings, decimalSeparator);
    return document.XML();
}

std::string RemoveRecordFromPacket(std::string_view packetText)
{
    xml::Document document = Parsed(packetText);
    const xml::NodePtr description = FindDescriptionElement(document.DocumentNode());
    if (!description)
        return document.XML();
    if (const xml::NodePtr caption = FindNodeDeep(description, kCaptionGroupName))
        caption->ParentNode()->RemoveChild(caption);
    const xml::NodePtr subject = FindNodeDeep(description, kSubjectName);
    const xml::NodePtr bag = subject ? FindNodeDeep(subject, kBagName) : nullptr;
    if (bag) {
        const std::vector<xml::NodePtr> items = bag->ChildNodes();
        for (const xml::NodePtr& item : items)
            if (item->IsTextElement() && IsRecordItem(item->Text()))
                bag->RemoveChild(item);
        const auto& left = bag->ChildNodes();
        const bool empty = std::none_of(left.begin(), left.end(),
                                        [](const xml::NodePtr& n) { return n->Type() == xml::NodeType::Element; });
        if (empty)
            subject->ParentNode()->RemoveChild(subject);
    }
    return document.XML();
}

} // namespace qm
