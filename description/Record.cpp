#include "description/Record.h"

#include "description/Escape.h"
#include "description/Namespaces.h"
#include "description/NumberText.h"
#include "description/TreeHelpers.h"
#include "platform/XmlNode.h"

#include <cmath>
#include <limits>

namespace qm {
namespace {

constexpr std::string_view kDescriptionPath = "x:xmpmeta>rdf:RDF>rdf:Description";
constexpr std::string_view kCaptionPath = "dc:description>rdf:Alt>rdf:li";
constexpr std::string_view kBagPath = "dc:subject>rdf:Bag";
constexpr std::string_view kDescriptionName = "rdf:Description";
constexpr std::string_view kItemName = "rdf:li";

std::string Item(std::string_view key, std::string_view value)
{
    return std::string(key) + "=" + std::string(value);
}

std::string Scaled(float value, std::string_view decimalSeparator)
{
    // The product of a float and 100000 is exact in double precision.
    return FormatGeneralNumber(static_cast<double>(value) * kSettingsScale, decimalSeparator);
}

} // namespace

TItemList BuildSettingsItems(const DescriptionSettings& settings, std::string_view decimalSeparator)
{
    return TItemList{
        Item(kKeySoftware, kSoftwareName),
        Item(kKeyUrl, kProductUrl),
        Item(kKeyPosition, FormatDecimalInteger(settings.BarPosition)),
        Item(kKeyBarRatio, Scaled(settings.BarRatio, decimalSeparator)),
        Item(kKeyOriginalHeight, FormatDecimalInteger(settings.OriginalHeight)),
        Item(kKeyTextAlign, FormatDecimalInteger(settings.TextAlign)),
        Item(kKeyScale, Scaled(settings.TextScale, decimalSeparator)),
        Item(kKeyMargins, Scaled(settings.Margins, decimalSeparator)),
    };
}

void WriteDescriptionRecord(const xml::NodePtr& documentNode, std::string_view caption,
                            const DescriptionSettings& settings, std::string_view decimalSeparator)
{
    const xml::NodePtr description = FindOrCreatePath(documentNode, kDescriptionPath);
    description->SetAttribute("xmlns:dc", ns::kDublinCore);
    const xml::NodePtr item = FindOrCreatePath(description, kCaptionPath);
    // An alternative-language item made here is the default language's,
    // which is where readers look for the description.
    if (!item->HasChildNodes() && !item->HasAttribute("xml:lang"))
        item->SetAttribute("xml:lang", "x-default");
    item->SetText(EscapeDescriptionText(caption, EscapeDirection::Encode));
    const TItemList items = BuildSettingsItems(settings, decimalSeparator);
    UpdateBagItems(FindOrCreatePath(description, kBagPath), kItemName, items);
}

float StoredPictureTop(float barHeight)
{
    constexpr float kWholeRowTolerance = 1e-3f;
    const float whole = std::nearbyint(barHeight);
    return std::fabs(barHeight - whole) < kWholeRowTolerance ? whole : barHeight;
}

xml::NodePtr FindDescriptionElement(const xml::NodePtr& documentNode)
{
    return FindNodeDeep(documentNode, kDescriptionName);
}

std::optional<std::string> ReadCaption(const xml::NodePtr& description)
{
    const xml::NodePtr group = FindNodeDeep(description, kCaptionGroupName);
    if (!group)
        return std::nullopt;
    const xml::NodePtr element = FindNodeDeep(group, kItemName);
    if (!element)
        return std::nullopt;
    return EscapeDescriptionText(element->Text(), EscapeDirection::Decode);
}

std::unique_ptr<TItemList> ReadSettingsItems(const xml::NodePtr& description)
{
    const xml::NodePtr subject = FindNodeDeep(description, kSubjectName);
    if (!subject)
        return nullptr;
    const xml::NodePtr bag = FindNodeDeep(subject, kBagName);
    if (!bag)
        return nullptr;
    return CollectChildValues(bag, kItemName);
}

std::optional<std::int32_t> ReadIntegerSetting(const TItemList& items, std::string_view key)
{
    return ParseDecimalInteger(items.Values(key));
}

std::optional<float> ReadBarRatio(const TItemList& items, std::string_view decimalSeparator)
{
    const std::optional<double> stored = ParseGeneralNumber(items.Values(kKeyBarRatio), decimalSeparator);
    // A quotient beyond the float range fails like a text that is no number.
    if (!stored || std::fabs(*stored / kSettingsScale) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*stored / kSettingsScale);
}

std::optional<float> ReadTrackBarSetting(const TItemList& items, std::string_view key,
                                         std::string_view decimalSeparator)
{
    const std::optional<float> stored = ParseGeneralNumberSingle(items.Values(key), decimalSeparator);
    if (!stored)
        return std::nullopt;
    return static_cast<float>(static_cast<double>(*stored) / kSettingsScale);
}

} // namespace qm
