/*
 * Translates between the known namespace kinds and their URI and preferred prefix through one
 * constant table whose row number is the enum value. Lookups by kind index straight into it, while
 * a lookup by URI scans the rows and turns the matching row number back into a kind. The returned
 * views point at static text and stay valid.
 */
#include "metadata/XMPNamespaces.h"

#include <array>

namespace qm {

namespace {

struct TKnownNamespace {
    std::string_view Prefix;
    std::string_view URI;
};

// Indexed by TXMPNamespace; entry 0 stands for xsUnknown. The Colorant and
// Microsoft Photo URIs have no final slash: that is how their schemas publish
// them.
constexpr std::array<TKnownNamespace, 26> KnownNamespaces{{
    {"", ""},
    {"rdf", ns::kRdf},
    {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {"xmpG", "http://ns.adobe.com/xap/1.0/g"},
    {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
    {"dc", ns::kDublinCore},
    {"stFnt", "http://ns.adobe.com/xap/1.0/sType/Font#"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"stJob", "http://ns.adobe.com/xap/1.0/sType/Job#"},
    {"MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"photoshop", ns::kPhotoshop},
    {"stEvt", ns::kResourceEvent},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"xmpGImg", "http://ns.adobe.com/xap/1.0/g/img/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#"},
    {"xmp", ns::kXmpBasic},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"xmpMM", ns::kXmpMediaManagement},
    {"mediapro", "http://ns.iview-multimedia.com/mediapro/1.0/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
}};

// xsXMPRights has the value 25, so 26 rows are required. Only the count is checked: two swapped
// rows would still compile and give each kind the other's strings.
static_assert(KnownNamespaces.size() == static_cast<std::size_t>(LastKnownNamespace) + 1);

const TKnownNamespace& Entry(TXMPNamespace kind)
{
    // A negative kind becomes a huge index in this cast, so the single upper bound test catches it
    // as well.
    const auto index = static_cast<std::size_t>(kind);
    return index < KnownNamespaces.size() ? KnownNamespaces[index] : KnownNamespaces[0];
}

} // namespace

std::string_view KnownNamespaceURI(TXMPNamespace kind)
{
    return Entry(kind).URI;
}

std::string_view KnownNamespacePrefix(TXMPNamespace kind)
{
    return Entry(kind).Prefix;
}

TXMPNamespace FindKnownNamespace(std::string_view uri)
{
    if (uri.empty())
        return TXMPNamespace::xsUnknown;
    // Starts at 1 to skip the placeholder row. The tiff URI matches at row 17 and gives xsTIFF;
    // without its final slash it matches no row.
    for (std::size_t i = 1; i < KnownNamespaces.size(); ++i)
        if (KnownNamespaces[i].URI == uri)
            return static_cast<TXMPNamespace>(i);
    return TXMPNamespace::xsUnknown;
}

} // namespace qm
