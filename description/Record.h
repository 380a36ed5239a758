#pragma once
// The description record: the caption and the layout settings that a saved
// picture carries in its XMP packet, so that the bar can be cut off again
// and the caption edited, and what the photo said of itself before its
// first caption, so that taking the caption off gives that back.
//
// Where it stands, by namespace and in whichever rdf:Description holds each
// property (see RdfTree.h); a save writes each part back where it was found:
//   dc:description > rdf:Alt > rdf:li     the caption, plain text with line
//                                         feeds: the x-default item, else the first
//   dc:subject > rdf:Bag > rdf:li         one "key=value" settings item each
//   qm:PhotoDescription, qm:PhotoImageDescription, qm:PhotoCaptionAbstract
//                                         the photo's own XMP, Exif and IPTC
//                                         descriptions, each only when it had one
//   qm:CaptionEmpty="True"                the caption is empty, and
//                                         dc:description holds the photo's own again
// Everything else in the packet is left as it is.

#include "description/ItemList.h"
#include "description/Settings.h"
#include "platform/Exceptions.h"
#include "platform/XmlNode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kSoftwareName = "Quillmark v0.0.0.2b";
inline constexpr std::string_view kProductUrl = "https://quillmark.app";
// The namespace of the properties this program adds beside the record.
inline constexpr std::string_view kQuillmarkNamespace = "https://quillmark.app/ns/record/1.0/";

// Settings keys, in the order the record writes them.
inline constexpr std::string_view kKeySoftware = "software";
inline constexpr std::string_view kKeyUrl = "url";
inline constexpr std::string_view kKeyPosition = "pos";
inline constexpr std::string_view kKeyBarRatio = "barratio";
inline constexpr std::string_view kKeyOriginalHeight = "originalheight";
inline constexpr std::string_view kKeyTextAlign = "textalign";
inline constexpr std::string_view kKeyScale = "scale";
inline constexpr std::string_view kKeyMargins = "margins";

// Fractions are stored multiplied by this factor.
inline constexpr double kSettingsScale = 100000.0;


// What a photo says of itself in each of its three places; each is there
// only when the photo has it.
struct TOwnDescriptions {
    std::optional<std::string> Xmp;  // dc:description, the default language's
    std::optional<std::string> Exif; // ImageDescription
    std::optional<std::string> Iptc; // Caption-Abstract
};

// A packet the record cannot be written into: its top element is no XMP
// wrapper, or a part of the record holds more than text.
class ERecordNotPlaced : public Exception {
public:
    explicit ERecordNotPlaced(const std::string& why)
        : Exception("The caption record cannot be placed in the picture's XMP packet: " + why)
    {
    }
};

// Where the picture starts below a bar of barHeight rows (H x ratio in
// single precision). A save that kept the photo's blocks stored a ratio
// whose product lands within rounding of a whole row: that row. Any other
// height is taken as it is, as files written before were cut.
float StoredPictureTop(float barHeight);

// The eight settings items in record order, numbers in their text forms.
TItemList BuildSettingsItems(const DescriptionSettings& settings);

// Whether an item is one of the record's own: "key=value" with a key of the
// record. A photo's keywords are not.
bool IsRecordItem(std::string_view item);

// Reading, from a parsed packet's document node. Parts that are missing
// give nothing; a part that holds more than text raises xml::EXmlError.

// The rdf:li that holds the caption, or null.
xml::NodePtr FindCaptionItem(const xml::NodePtr& documentNode);
// The caption with its lines joined by carriage return and line feed, as
// the caption document holds it. Entity text that older saves escaped it
// with ("&amp;", "&#xD;", "&lt;", "&gt;", "-amp;") is decoded.
std::optional<std::string> ReadCaption(const xml::NodePtr& documentNode);
// The texts of the rdf:li items of the dc:subject bag; null without items.
std::unique_ptr<TItemList> ReadSettingsItems(const xml::NodePtr& documentNode);
TOwnDescriptions ReadOwnDescriptions(const xml::NodePtr& documentNode);

// Writes the record: the caption, the settings items (each updating the
// first item of its key, or appended), and on the first caption, when the
// packet holds no record yet, the photo's own descriptions: its XMP one from
// the packet, its Exif and IPTC ones as given. An empty caption puts the
// photo's own XMP description back. Gives the photo's own descriptions as
// the packet keeps them. Raises ERecordNotPlaced, or xml::EXmlError for a
// caption or setting the XML cannot hold.
TOwnDescriptions WriteDescriptionRecord(const xml::NodePtr& documentNode, std::string_view caption,
                                        const DescriptionSettings& settings, const TOwnDescriptions& photo);

// Takes the record out: the settings items go (with a bag left empty), the
// caption gives way to the photo's own XMP description, and the photo's own
// descriptions are given back for its Exif and IPTC.
TOwnDescriptions RemoveDescriptionRecord(const xml::NodePtr& documentNode);

// A key's value converted as the record stores it; nothing when the key is
// missing or its text does not convert.
std::optional<std::int32_t> ReadIntegerSetting(const TItemList& items, std::string_view key);
// "barratio": read at full precision, divided, rounded to single precision.
std::optional<float> ReadBarRatio(const TItemList& items);
// "scale" and "margins": read in single precision, divided, rounded again.
std::optional<float> ReadTrackBarSetting(const TItemList& items, std::string_view key);

} // namespace qm
