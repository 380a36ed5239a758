#include "platform/XmlNames.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace qm::xml {
namespace {

struct ParserDeleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

struct NameProbe {
    std::string_view wanted;
    bool matched = false;
};

void XMLCALL ProbeStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* probe = static_cast<NameProbe*>(data);
    probe->matched = probe->wanted == name && attributes[0] == nullptr;
}

// Whether the document parser takes the text as an element name: the
// characters allowed in names differ between editions of XML 1.0, and the
// only set that matters is the one our own parser applies.
bool ParserAcceptsName(std::string_view name)
{
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        return false;
    NameProbe probe{name};
    XML_SetUserData(parser.get(), &probe);
    XML_SetStartElementHandler(parser.get(), ProbeStart);
    const std::string text = "<" + std::string(name) + "/>";
    return XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK &&
           probe.matched;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is
// malformed, overlong, a surrogate or beyond U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1Fu;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0Fu;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool IsAsciiNameStart(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsAsciiNameChar(char c) noexcept
{
    return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The rules for ASCII names are the same in every edition of XML 1.0.
bool IsAsciiNcName(std::string_view part) noexcept
{
    return !part.empty() && IsAsciiNameStart(part.front()) && std::all_of(part.begin(), part.end(), IsAsciiNameChar);
}

} // namespace

bool IsQualifiedName(std::string_view name)
{
    if (name.empty())
        return false;
    const auto colons = std::count(name.begin(), name.end(), ':');
    if (colons > 1 || name.front() == ':' || name.back() == ':')
        return false;
    // Characters that end a name in a tag; rejecting them here keeps the
    // probe below from reading a different tag than the one asked about.
    if (name.find_first_of(" \t\r\n<>&'\"/=?!") != std::string_view::npos)
        return false;
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto colon = name.find(':');
        return colon == std::string_view::npos
                   ? IsAsciiNcName(name)
                   : IsAsciiNcName(name.substr(0, colon)) && IsAsciiNcName(name.substr(colon + 1));
    }
    return IsXmlText(name) && ParserAcceptsName(name);
}

bool IsXmlText(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, i, cp);
        if (length == 0)
            return false;
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (!allowed)
            return false;
        i += length;
    }
    return true;
}

bool IsXmlWhitespace(std::string_view text) noexcept
{
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

std::string_view PrefixOf(std::string_view qualifiedName) noexcept
{
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
}

std::string_view LocalPartOf(std::string_view qualifiedName) noexcept
{
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

} // namespace qm::xml
