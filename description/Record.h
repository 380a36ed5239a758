#pragma once
// The description record: the caption and the layout settings that a saved
// picture carries in its XMP packet, so that the bar can be cut off again and
// the caption edited.
//
// Where it lies in the packet:
//   x:xmpmeta > rdf:RDF > rdf:Description (the first one, declaring dc)
//     dc:description > rdf:Alt > rdf:li   the caption, escaped
//     dc:subject > rdf:Bag > rdf:li       one "key=value" settings item each
// Elements are matched by their written names, letter case of ASCII letters
// ignored; everything else in the packet is left as it is.
//
// These functions know nothing of the window: the caller passes the caption
// (lines joined by carriage return and line feed), the settings and the
// locale's decimal separator, and applies what it reads back itself.

#include "description/ItemList.h"
#include "platform/XmlNode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kSoftwareName = "Quillmark v0.0.0.2b";
inline constexpr std::string_view kProductUrl = "https://quillmark.app";

// Settings keys, in the order the record writes them.
inline constexpr std::string_view kKeySoftware = "software";
inline constexpr std::string_view kKeyUrl = "url";
inline constexpr std::string_view kKeyPosition = "pos";
inline constexpr std::string_view kKeyBarRatio = "barratio";
inline constexpr std::string_view kKeyOriginalHeight = "originalheight";
inline constexpr std::string_view kKeyTextAlign = "textalign";
inline constexpr std::string_view kKeyScale = "scale";
inline constexpr std::string_view kKeyMargins = "margins";

// The elements that hold the record under the description element.
inline constexpr std::string_view kCaptionGroupName = "dc:description";
inline constexpr std::string_view kSubjectName = "dc:subject";
inline constexpr std::string_view kBagName = "rdf:Bag";

// Fractions are stored multiplied by this factor.
inline constexpr double kSettingsScale = 100000.0;

struct DescriptionSettings {
    std::int32_t BarPosition = 0;    // 0 bar below the picture, 1 above
    float BarRatio = 0.2f;           // bar height over picture height
    std::int32_t OriginalHeight = 0; // picture height without the bar, pixels
    std::int32_t TextAlign = 0;      // 0 left, 1 centre, 2 right
    float TextScale = 50.0f;         // the text scale track bar's value
    float Margins = 2.0f;            // the margin track bar's value
};

// Where the picture starts below a bar of barHeight rows (H x ratio in
// single precision). A save that kept the photo's blocks stored a ratio
// whose product lands within rounding of a whole row: that row. Any other
// height is taken as it is, as files written before were cut.
float StoredPictureTop(float barHeight);

// The eight settings items in record order, numbers in their text forms.
TItemList BuildSettingsItems(const DescriptionSettings& settings, std::string_view decimalSeparator);

// Writes the record into a parsed packet: finds or creates the description
// element under the document node, declares dc on it, sets the caption
// element's text to the escaped caption, and updates or appends the settings
// items in the bag. Errors of the document layer (a bag item holding more
// than text, a second top-level element) stop it where they arise.
void WriteDescriptionRecord(const xml::NodePtr& documentNode, std::string_view caption,
                            const DescriptionSettings& settings, std::string_view decimalSeparator);

// The first "rdf:Description" anywhere under the document node, or null: a
// packet without one holds no record.
xml::NodePtr FindDescriptionElement(const xml::NodePtr& documentNode);

// The decoded caption: the text of the first "rdf:li" under the first
// "dc:description" under the description element; nothing when either is
// missing. Raises xml::EXmlError when that element holds more than text.
std::optional<std::string> ReadCaption(const xml::NodePtr& description);

// The texts of the direct "rdf:li" children of the first "rdf:Bag" under the
// first "dc:subject" under the description element; null without a subject,
// a bag, or items. Raises xml::EXmlError when an item holds more than text.
std::unique_ptr<TItemList> ReadSettingsItems(const xml::NodePtr& description);

// A key's value converted as the record stores it; nothing when the key is
// missing or its text does not convert.
std::optional<std::int32_t> ReadIntegerSetting(const TItemList& items, std::string_view key);
// "barratio": read at full precision, divided, rounded to single precision.
std::optional<float> ReadBarRatio(const TItemList& items, std::string_view decimalSeparator);
// "scale" and "margins": read in single precision, divided, rounded again.
std::optional<float> ReadTrackBarSetting(const TItemList& items, std::string_view key,
                                         std::string_view decimalSeparator);

} // namespace qm
