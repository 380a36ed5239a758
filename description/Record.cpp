/*
 * Keeps a caption, its settings and the photo's earlier descriptions in the packet's tree, and
 * takes them out again. The caption goes into dc:description, the settings become key=value items
 * among the dc:subject keywords, and the earlier descriptions go into properties of our own
 * namespace. The settings items mark a packet as holding a record, so writing looks for them
 * before it adds its own: without them it saves the photo's descriptions, with them it keeps those
 * already saved. Reading and writing choose the caption's item through the same function, so both
 * meet the same text.
 */
#include "description/Record.h"

#include "description/LineEnds.h"

#include "description/Escape.h"
#include "description/Namespaces.h"
#include "description/NameCompare.h"
#include "description/NumberText.h"
#include "description/RdfTree.h"
#include "platform/XmlConstants.h"
#include "platform/Utf8.h"
#include "platform/XmlError.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {
namespace {

constexpr TRdfName kXmpWrapper{ns::kXmpMeta, "xmpmeta", "x"};
constexpr TRdfName kRdfElement{ns::kRdf, "RDF", "rdf"};
constexpr TRdfName kDescriptionElement{ns::kRdf, "Description", "rdf"};
constexpr TRdfName kAbout{ns::kRdf, "about", "rdf"};
constexpr TRdfName kAlt{ns::kRdf, "Alt", "rdf"};
constexpr TRdfName kBag{ns::kRdf, "Bag", "rdf"};
constexpr TRdfName kItem{ns::kRdf, "li", "rdf"};
constexpr TRdfName kCaptionProperty{ns::kDublinCore, "description", "dc"};
constexpr TRdfName kSubjectProperty{ns::kDublinCore, "subject", "dc"};
constexpr TRdfName kOwnXmp{kQuillmarkNamespace, "PhotoDescription", "qm"};
constexpr TRdfName kOwnExif{kQuillmarkNamespace, "PhotoImageDescription", "qm"};
constexpr TRdfName kOwnIptc{kQuillmarkNamespace, "PhotoCaptionAbstract", "qm"};
constexpr TRdfName kCaptionEmpty{kQuillmarkNamespace, "CaptionEmpty", "qm"};
// The older wrapper name of the XMP specification's first versions.
constexpr std::string_view kOldWrapperName = "xapmeta";
constexpr std::string_view kDefaultLanguage = "x-default";
constexpr std::string_view kTrue = "True";

std::string Item(std::string_view key, std::string_view value)
{
    return std::string(key) + "=" + std::string(value);
}

// The float nearest to 0.2 is about 0.200000002980232, so it is stored as "20000.0002980232" and
// not as "20000".
std::string Scaled(float value)
{
    // The product of a float and 100000 is exact in double precision.
    return FormatGeneralNumber(static_cast<double>(value) * kSettingsScale);
}

bool IsDefaultLanguage(const xml::Node& item)
{
    const xml::Attribute* language = item.FindAttributeNS(xml::kXmlNamespace, "lang");
    return language && SameNameIgnoringAsciiCase(language->Value, kDefaultLanguage);
}

// The default language's item of an alternative, else its first.
xml::NodePtr ItemOfAlternative(const xml::NodePtr& alternative)
{
    // Null only when the alternative has no rdf:li at all. With a single "en" item that one is
    // used, so a write replaces its text too.
    const std::vector<xml::NodePtr> items = ChildrenNamed(alternative, kItem);
    for (const xml::NodePtr& item : items)
        if (IsDefaultLanguage(*item))
            return item;
    return items.empty() ? nullptr : items.front();
}

bool HoldsElements(const xml::Node& node)
{
    const auto& children = node.ChildNodes();
    return std::any_of(children.begin(), children.end(),
                       [](const xml::NodePtr& child) { return child->Type() == xml::NodeType::Element; });
}

std::optional<std::string> TextOf(const TFoundProperty& property)
{
    if (!property)
        return std::nullopt;
    if (property.Attribute)
        return property.Attribute->Value;
    // An element with child elements is structured, not simple text, and counts as having no value
    // here.
    if (HoldsElements(*property.Element))
        return std::nullopt;
    return property.Element->Text();
}

// The caption text as stored, before any decoding.
std::optional<std::string> StoredCaptionText(const xml::NodePtr& rdf)
{
    const TFoundProperty caption = FindProperty(rdf, kCaptionProperty);
    if (caption.Element)
        if (const xml::NodePtr alternative = FirstChildNamed(caption.Element, kAlt)) {
            // An rdf:Alt without items gives nothing, while an empty item gives an empty string.
            // There is no falling back to the simple form once an rdf:Alt is found.
            const xml::NodePtr item = ItemOfAlternative(alternative);
            return item ? std::optional<std::string>(item->Text()) : std::nullopt;
        }
    return TextOf(caption);
}

void RemoveProperty(const TFoundProperty& property)
{
    // A property that was not found is left alone, so callers need not test first. The attribute's
    // name is copied because the attribute it is read from goes away during the call.
    if (property.Element)
        property.Holder->RemoveChild(property.Element);
    else if (property.Attribute)
        property.Holder->RemoveAttribute(std::string(property.Attribute->QualifiedName));
}

// Sets a simple property where it stands, else as an attribute of holder;
// nothing removes it.
void SetSimpleProperty(const xml::NodePtr& rdf, const xml::NodePtr& holder, const TRdfName& name,
                       const std::optional<std::string>& value)
{
    // `holder` is used only when a value is to be written and the property is nowhere yet, so it
    // may be null as long as `value` is empty.
    const TFoundProperty found = FindProperty(rdf, name);
    if (!value)
        RemoveProperty(found);
    else if (found.Element)
        found.Element->SetText(*value);
    else
        SetAttributeNamed(found ? found.Holder : holder, name, *value);
}

// A property's element where it stands, made from its attribute form or
// added to holder; its simple text, when it had one, comes back in
// `previous` and is taken out of the element.
xml::NodePtr PropertyElement(const xml::NodePtr& rdf, const xml::NodePtr& holder, const TRdfName& name,
                             std::optional<std::string>& previous)
{
    const TFoundProperty found = FindProperty(rdf, name);
    if (found.Element) {
        if (!HoldsElements(*found.Element) && found.Element->HasChildNodes()) {
            previous = found.Element->Text();
            // A copy of the child list, since RemoveChild changes the list that would otherwise be
            // walked.
            const std::vector<xml::NodePtr> text = found.Element->ChildNodes();
            for (const xml::NodePtr& node : text)
                found.Element->RemoveChild(node);
        }
        return found.Element;
    }
    if (found.Attribute) {
        // The value is taken before the attribute is removed, and the attribute is removed before
        // the element is added, so that the property never stands in both forms at once.
        previous = found.Attribute->Value;
        RemoveProperty(found);
        return AddElementNamed(found.Holder, name);
    }
    return AddElementNamed(holder, name);
}

// The container of a property's element, kept when it is there; a simple
// value it had becomes its first item.
xml::NodePtr ContainerOf(const xml::NodePtr& rdf, const xml::NodePtr& holder, const TRdfName& property,
                         const TRdfName& container, bool defaultLanguage)
{
    std::optional<std::string> previous;
    const xml::NodePtr element = PropertyElement(rdf, holder, property, previous);
    // An element with a container holds elements, so `previous` is unset here and returning early
    // loses no text.
    if (const xml::NodePtr existing = FirstChildNamed(element, container))
        return existing;
    // For example a dc:description with an rdf:Bag where an rdf:Alt is needed. Adding a second
    // container beside it would give the property two values, so the write is given up instead.
    if (HoldsElements(*element))
        throw ERecordNotPlaced("its " + element->NodeName() + " holds something else than a " +
                               std::string(container.LocalName) + " of text items");
    const xml::NodePtr made = AddElementNamed(element, container);
    // A dc:subject that was just "beach" becomes a bag with "beach" as its first item, so the
    // keyword survives the settings being added. A simple caption becomes the x-default item in
    // the same way.
    if (previous && !previous->empty()) {
        const xml::NodePtr item = AddElementNamed(made, kItem);
        if (defaultLanguage)
            item->SetAttribute("xml:lang", kDefaultLanguage);
        item->SetText(*previous);
    }
    return made;
}

void SetCaptionText(const xml::NodePtr& rdf, const xml::NodePtr& holder, std::string_view text)
{
    // This may turn a simple caption into an item, whose text is then overwritten below. Whoever
    // needs the old text has to read it before this call. Items in other languages stay as they
    // are.
    const xml::NodePtr alternative = ContainerOf(rdf, holder, kCaptionProperty, kAlt, true);
    xml::NodePtr item = ItemOfAlternative(alternative);
    if (!item) {
        item = AddElementNamed(alternative, kItem);
        item->SetAttribute("xml:lang", kDefaultLanguage);
    }
    item->SetText(text);
}

void RemoveCaptionText(const xml::NodePtr& rdf)
{
    const TFoundProperty caption = FindProperty(rdf, kCaptionProperty);
    const xml::NodePtr alternative = caption.Element ? FirstChildNamed(caption.Element, kAlt) : nullptr;
    // A caption without an rdf:Alt, whether attribute or plain text, has no languages to keep and
    // goes as a whole.
    if (!alternative) {
        RemoveProperty(caption);
        return;
    }
    // Only the item that a read would return is removed. The property goes too once no item is
    // left, but with "x-default" and "de" items the "de" one remains.
    if (const xml::NodePtr item = ItemOfAlternative(alternative))
        alternative->RemoveChild(item);
    if (ChildrenNamed(alternative, kItem).empty())
        RemoveProperty(caption);
}

// Each item updates the first item of its key, letter case ignored, or is
// appended; the bag's other items, a photo's keywords, stay as they are.
void UpdateSettingsItems(const xml::NodePtr& bag, const TItemList& items)
{
    for (const std::string& item : items.Items()) {
        xml::NodePtr target;
        for (const xml::NodePtr& child : ChildrenNamed(bag, kItem)) {
            const std::string text = child->Text();
            // Text without "=" is a plain keyword and is not overwritten, even when it spells the
            // same as a key.
            if (text.find('=') != std::string::npos &&
                SameNameIgnoringAsciiCase(TItemList::NameOf(text), TItemList::NameOf(item))) {
                target = child;
                break;
            }
        }
        if (!target)
            target = AddElementNamed(bag, kItem);
        target->SetText(item);
    }
}

// The packet's rdf:RDF, made inside its wrapper or as the whole packet when
// there is none.
xml::NodePtr RdfForRecord(const xml::NodePtr& documentNode)
{
    if (xml::NodePtr rdf = FindRdf(documentNode))
        return rdf;
    xml::NodePtr root;
    // Reached only when no rdf:RDF stands anywhere in the tree. A document without any element
    // gets a new wrapper; a top element from another format is refused, since an rdf:RDF put into
    // it would not be an XMP packet.
    for (const xml::NodePtr& child : documentNode->ChildNodes())
        if (child->Type() == xml::NodeType::Element)
            root = child;
    if (!root) {
        root = documentNode->AddChild("x:xmpmeta");
        root->SetAttribute("xmlns:x", ns::kXmpMeta);
    } else if (root->NamespaceURI() != kXmpWrapper.Namespace ||
               (root->LocalName() != kXmpWrapper.LocalName && root->LocalName() != kOldWrapperName)) {
        throw ERecordNotPlaced("its top element " + root->NodeName() + " is no XMP wrapper");
    }
    // Declared on itself, where XMP writers declare it.
    const xml::NodePtr rdf = root->AddChild(std::string(kRdfElement.Prefix) + ":" + std::string(kRdfElement.LocalName));
    rdf->SetAttribute("xmlns:" + std::string(kRdfElement.Prefix), kRdfElement.Namespace);
    return rdf;
}

// Where a record part not yet in the packet goes: beside the other part,
// else where Dublin Core properties are, else into the first description,
// else into a new one.
xml::NodePtr HolderForRecord(const xml::NodePtr& rdf)
{
    // The order keeps the record together: a packet that already has keywords in one description
    // gets its caption there, not in another one.
    if (const TFoundProperty caption = FindProperty(rdf, kCaptionProperty))
        return caption.Holder;
    if (const TFoundProperty subject = FindProperty(rdf, kSubjectProperty))
        return subject.Holder;
    if (xml::NodePtr withDc = DescriptionWithNamespace(rdf, ns::kDublinCore))
        return withDc;
    if (const xml::NodePtr first = FirstChildNamed(rdf, kDescriptionElement))
        return first;
    const xml::NodePtr made = AddElementNamed(rdf, kDescriptionElement);
    // An empty rdf:about says that the description is about the very picture that carries the
    // packet.
    SetAttributeNamed(made, kAbout, "");
    return made;
}

bool CaptionIsEmpty(const xml::NodePtr& rdf)
{
    // A missing flag, a structured one or any text other than "True" in whatever letter case means
    // that the caption stands as stored.
    const std::optional<std::string> flag = TextOf(FindProperty(rdf, kCaptionEmpty));
    return flag && SameNameIgnoringAsciiCase(*flag, kTrue);
}

std::unique_ptr<TItemList> SettingsItemsOf(const xml::NodePtr& rdf)
{
    const TFoundProperty subject = FindProperty(rdf, kSubjectProperty);
    if (!subject)
        return nullptr;
    auto items = std::make_unique<TItemList>();
    // The list holds the photo's keywords as well as the settings, in bag order. A dc:subject
    // written as an attribute or as plain text counts as one item, and blank text as none.
    if (const xml::NodePtr bag = subject.Element ? FirstChildNamed(subject.Element, kBag) : nullptr) {
        for (const xml::NodePtr& item : ChildrenNamed(bag, kItem))
            items->Add(item->Text());
    } else if (const std::optional<std::string> single = TextOf(subject); single && !single->empty()) {
        items->Add(*single);
    }
    // No items and no dc:subject look the same to callers: a null pointer, never an empty list.
    return items->Count() ? std::move(items) : nullptr;
}

bool HoldsRecord(const xml::NodePtr& rdf)
{
    // Keywords alone do not count. The answer changes as soon as the settings are written, so
    // WriteDescriptionRecord has to ask before that.
    const std::unique_ptr<TItemList> items = SettingsItemsOf(rdf);
    return items && std::any_of(items->Items().begin(), items->Items().end(), IsRecordItem);
}

TOwnDescriptions OwnDescriptionsOf(const xml::NodePtr& rdf)
{
    return {TextOf(FindProperty(rdf, kOwnXmp)), TextOf(FindProperty(rdf, kOwnExif)),
            TextOf(FindProperty(rdf, kOwnIptc))};
}

// Text from Exif or IPTC as XML can hold it: the control characters it
// cannot go, and so does what is not UTF-8.
std::optional<std::string> Storable(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string out;
    for (std::size_t at = 0; at < text->size();) {
        const int length = Utf8SequenceLength(*text, at);
        const unsigned char c = static_cast<unsigned char>((*text)[at]);
        // Testing the first byte is enough, because a control character below 0x20 is a single
        // byte in UTF-8. "A", 0x01, "B" gives "AB"; a text of nothing but such bytes gives an
        // empty string, not a missing one.
        if (length > 0 && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r'))
            out.append(*text, at, std::size_t(length));
        at += std::size_t(length < 0 ? -length : length);
    }
    return out;
}

void SetOwnDescriptions(const xml::NodePtr& rdf, const xml::NodePtr& holder, const TOwnDescriptions& own)
{
    // A missing text removes its property, so an empty TOwnDescriptions clears all three and then
    // needs no holder.
    SetSimpleProperty(rdf, holder, kOwnXmp, own.Xmp);
    SetSimpleProperty(rdf, holder, kOwnExif, own.Exif);
    SetSimpleProperty(rdf, holder, kOwnIptc, own.Iptc);
}

// Our namespace's declarations, once its properties are gone.
void RemoveDeclarations(const xml::NodePtr& rdf, std::string_view namespaceURI)
{
    for (const xml::NodePtr& description : Descriptions(rdf)) {
        // The names are collected first because RemoveAttribute changes the list being walked.
        // Only declarations on the rdf:Description elements themselves are looked at.
        std::vector<std::string> names;
        for (const xml::Attribute& attribute : description->Attributes())
            if (attribute.NamespaceURI == xml::kXmlnsNamespace && attribute.Value == namespaceURI)
                names.push_back(attribute.QualifiedName);
        for (const std::string& name : names)
            description->RemoveAttribute(name);
    }
}

} // namespace

TItemList BuildSettingsItems(const DescriptionSettings& settings)
{
    // The list order shows only where items are appended to a bag; a key that is already there is
    // updated in its place. The ratio, scale and margins are scaled numbers, the others plain
    // integers or text.
    return TItemList{
        Item(kKeySoftware, kSoftwareName),
        Item(kKeyUrl, kProductUrl),
        Item(kKeyPosition, FormatDecimalInteger(StoredBarPosition(settings.BarPosition))),
        Item(kKeyBarRatio, Scaled(settings.BarRatio)),
        Item(kKeyOriginalHeight, FormatDecimalInteger(settings.OriginalHeight)),
        Item(kKeyTextAlign, FormatDecimalInteger(settings.TextAlign)),
        Item(kKeyScale, Scaled(settings.TextScale)),
        Item(kKeyMargins, Scaled(settings.Margins)),
    };
}

bool IsRecordItem(std::string_view item)
{
    if (item.find('=') == std::string_view::npos)
        return false;
    const std::string_view key = TItemList::NameOf(item);
    // These have to be the same keys that BuildSettingsItems writes. One missing here would stay
    // in the bag among the photo's keywords when the record is removed.
    for (const std::string_view known : {kKeySoftware, kKeyUrl, kKeyPosition, kKeyBarRatio, kKeyOriginalHeight,
                                         kKeyTextAlign, kKeyScale, kKeyMargins})
        if (SameNameIgnoringAsciiCase(key, known))
            return true;
    return false;
}

float StoredPictureTop(float barHeight)
{
    constexpr float kWholeRowTolerance = 1e-3f;
    // A height of 120.0004 gives 120, while 120.4 stays as it is. Halves are far outside the
    // tolerance, so the rounding mode that nearbyint follows makes no difference.
    const float whole = std::nearbyint(barHeight);
    return std::fabs(barHeight - whole) < kWholeRowTolerance ? whole : barHeight;
}

xml::NodePtr FindCaptionItem(const xml::NodePtr& documentNode)
{
    // Gives the node only for a caption inside an rdf:Alt. One written as an attribute or as plain
    // text gives null here, although ReadCaption returns its text.
    const xml::NodePtr rdf = FindRdf(documentNode);
    const TFoundProperty caption = rdf ? FindProperty(rdf, kCaptionProperty) : TFoundProperty{};
    const xml::NodePtr alternative = caption.Element ? FirstChildNamed(caption.Element, kAlt) : nullptr;
    return alternative ? ItemOfAlternative(alternative) : nullptr;
}

std::optional<std::string> ReadCaption(const xml::NodePtr& documentNode)
{
    const xml::NodePtr rdf = FindRdf(documentNode);
    if (!rdf)
        return std::nullopt;
    // Asked first, because with the flag set dc:description may hold the photo's own text, which
    // must not pass for the caption. An empty string thus means an empty caption, and nothing
    // means none at all.
    if (CaptionIsEmpty(rdf))
        return std::string();
    const std::optional<std::string> stored = StoredCaptionText(rdf);
    if (!stored)
        return std::nullopt;
    // Line ends are set after decoding, so that breaks which appear only in the decoded text are
    // made alike too.
    return WithLineEnds(DecodeDescriptionText(*stored), kRecordLineEnd);
}

std::unique_ptr<TItemList> ReadSettingsItems(const xml::NodePtr& documentNode)
{
    const xml::NodePtr rdf = FindRdf(documentNode);
    return rdf ? SettingsItemsOf(rdf) : nullptr;
}

TOwnDescriptions ReadOwnDescriptions(const xml::NodePtr& documentNode)
{
    const xml::NodePtr rdf = FindRdf(documentNode);
    return rdf ? OwnDescriptionsOf(rdf) : TOwnDescriptions{};
}

TOwnDescriptions WriteDescriptionRecord(const xml::NodePtr& documentNode, std::string_view caption,
                                        const DescriptionSettings& settings, const TOwnDescriptions& photo)
{
    const xml::NodePtr rdf = RdfForRecord(documentNode);
    const xml::NodePtr holder = HolderForRecord(rdf);
    TOwnDescriptions own = OwnDescriptionsOf(rdf);
    if (!HoldsRecord(rdf)) {
        // The first write to this photo. The old caption is read here, undecoded, because
        // SetCaptionText below overwrites it. On later writes `photo` is not used: its texts may
        // by then be copies of our caption, and the saved ones stay.
        own = {StoredCaptionText(rdf), Storable(photo.Exif), Storable(photo.Iptc)};
        SetOwnDescriptions(rdf, holder, own);
    }
    if (caption.empty()) {
        // dc:description goes back to the photo's own text for other programs to show, and the
        // flag tells ReadCaption that the user's caption is empty. A later caption with text
        // clears the flag again.
        SetSimpleProperty(rdf, holder, kCaptionEmpty, std::string(kTrue));
        if (own.Xmp)
            SetCaptionText(rdf, holder, *own.Xmp);
        else
            RemoveCaptionText(rdf);
    } else {
        SetSimpleProperty(rdf, holder, kCaptionEmpty, std::nullopt);
        SetCaptionText(rdf, holder, WithLineEnds(caption, kTypedLineEnd));
    }
    // Throws when dc:subject holds something other than a bag. Caption and saved texts are already
    // changed by then, so the tree must not be used after a throw.
    const xml::NodePtr bag = ContainerOf(rdf, holder, kSubjectProperty, kBag, false);
    UpdateSettingsItems(bag, BuildSettingsItems(settings));
    return own;
}

TOwnDescriptions RemoveDescriptionRecord(const xml::NodePtr& documentNode)
{
    const xml::NodePtr rdf = FindRdf(documentNode);
    if (!rdf)
        return {};
    // Copied out of the tree now, since the properties are deleted further down and the texts are
    // still needed as the result.
    const TOwnDescriptions own = OwnDescriptionsOf(rdf);
    const TFoundProperty subject = FindProperty(rdf, kSubjectProperty);
    if (const xml::NodePtr bag = subject.Element ? FirstChildNamed(subject.Element, kBag) : nullptr) {
        // ChildrenNamed returns a list of its own, so items can be taken out of the bag while it
        // is walked. An item holding more than text is skipped before Text() is asked for it.
        for (const xml::NodePtr& item : ChildrenNamed(bag, kItem))
            if (item->IsTextElement() && IsRecordItem(item->Text()))
                bag->RemoveChild(item);
        // Looks for elements rather than child nodes: white space between the removed items may
        // remain and should not keep an empty dc:subject in the packet.
        if (!HoldsElements(*bag))
            RemoveProperty(subject);
    }
    if (!CaptionIsEmpty(rdf)) {
        if (own.Xmp)
            SetCaptionText(rdf, HolderForRecord(rdf), *own.Xmp);
        else
            RemoveCaptionText(rdf);
    }
    // Null holders are fine here because empty values only remove.
    SetOwnDescriptions(rdf, nullptr, {});
    SetSimpleProperty(rdf, nullptr, kCaptionEmpty, std::nullopt);
    // Has to come last: as long as a property of the namespace stands in a description, its prefix
    // needs the declaration.
    RemoveDeclarations(rdf, kQuillmarkNamespace);
    return own;
}

std::optional<std::int32_t> ReadIntegerSetting(const TItemList& items, std::string_view key)
{
    // Text that is empty or does not fit gives nothing: "3000000000" is beyond the 32-bit signed
    // range.
    return ParseDecimalInteger(items.Values(key));
}

std::optional<float> ReadBarRatio(const TItemList& items)
{
    const std::optional<double> stored = ParseGeneralNumber(items.Values(kKeyBarRatio));
    // A quotient beyond the float range fails like a text that is no number.
    if (!stored || std::fabs(*stored / kSettingsScale) > std::numeric_limits<float>::max())
        return std::nullopt;
    // Kept in double until here, so that the text is rounded to a float once, after the division.
    return static_cast<float>(*stored / kSettingsScale);
}

std::optional<float> ReadTrackBarSetting(const TItemList& items, std::string_view key)
{
    const std::optional<float> stored = ParseGeneralNumberSingle(items.Values(key));
    if (!stored)
        return std::nullopt;
    // No range check is needed: the stored value is already a float, and dividing by the scale
    // only makes it smaller.
    return static_cast<float>(static_cast<double>(*stored) / kSettingsScale);
}

} // namespace qm
