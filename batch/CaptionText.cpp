/*
 * Turns a caption text with fields in braces into a list of pieces, which can then be filled in
 * for one photo after another. Parsing gathers plain characters into literal pieces and hands what
 * stands between braces to the field parser, which refuses unknown names, date conversions and
 * Exif tags, so such mistakes show before anything is expanded. Expansion only reads the pieces
 * and joins their values in order. A value the photo lacks leaves a gap or raises EMissingField,
 * as the caller chooses.
 */
#include "batch/CaptionText.h"

#include "batch/ExifTags.h"

#include <clocale>
#include <ctime>
#include <locale.h>
#include <optional>

namespace qm {
namespace {

constexpr std::string_view kDefaultDateFormat = "%Y-%m-%d";
// The conversions of C's strftime (with those of POSIX); others would be
// passed through differently by each C library.
constexpr std::string_view kDateConversions = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";

std::string Quoted(std::string_view field)
{
    return "{" + std::string(field) + "}";
}

// Each percent sign must be followed directly by one of the known letters, so flags and widths as
// in "%-d" or "%5d" are refused, and so is a percent sign at the very end.
void CheckDateFormat(std::string_view format, std::string_view field)
{
    if (format.empty())
        throw ECaptionTextError("Field " + Quoted(field) + " has an empty date format");
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 == format.size() || kDateConversions.find(format[i + 1]) == std::string_view::npos)
            throw ECaptionTextError("Field " + Quoted(field) + ": \"%" +
                                    std::string(format.substr(i + 1, 1)) + "\" is not a date conversion");
        // Steps over the conversion letter. Otherwise the second sign of "%%" would be taken for
        // the start of another conversion, and "100%%" would be refused.
        ++i;
    }
}

// The names of months and days in the language the environment's LC_TIME
// (or LC_ALL, or LANG) asks for, whatever locale the program set for itself.
locale_t TimeLocale()
{
    // Made on the first call and kept for the life of the program, so later changes of the
    // environment have no effect. The initialisation of a static local runs once even when several
    // threads arrive together.
    static const locale_t locale = [] {
        const locale_t asked = newlocale(LC_TIME_MASK, "", nullptr);
        // An environment that names a locale the system does not have gives null; the C locale's
        // English names are used then.
        return asked ? asked : newlocale(LC_TIME_MASK, "C", nullptr);
    }();
    return locale;
}

// Tries buffers of 64, 256, 1024 and so on up to 65536 bytes until something is written. The
// default format needs 10 bytes for 2024-05-03 and fits at once. A result still empty at the
// largest size is returned as an empty string.
std::string FormatDate(const std::tm& date, const std::string& format)
{
    // strftime answers 0 both for a result that does not fit and for an
    // empty one; the latter fits any size.
    for (std::size_t size = 64; size <= 64 * 1024; size *= 4) {
        std::string text(size, '\0');
        const std::size_t written = strftime_l(text.data(), size, format.c_str(), &date, TimeLocale());
        if (written > 0 || size >= 64 * 1024) {
            // The count leaves out the terminating zero, so this cuts both it and the unused rest
            // of the buffer.
            text.resize(written);
            return text;
        }
    }
    return {};
}

} // namespace

// Takes the text between the braces and splits it at the first colon only, so "date:%H:%M" keeps
// "%H:%M" as its format. Each piece also carries the field as written, for the message about a
// missing value. A name with an argument it does not take, such as "city:x", ends in the error at
// the bottom, as does "exif" without one.
TCaptionText::TPiece TCaptionText::ParseField(std::string_view field)
{
    const auto colon = field.find(':');
    const std::string_view name = field.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : field.substr(colon + 1);
    const std::string written(field);
    const bool hasArgument = colon != std::string_view::npos;
    if (!hasArgument) {
        if (name == "filename")
            return {TKind::FileName, {}, {}, written};
        if (name == "title")
            return {TKind::Title, {}, {}, written};
        if (name == "description")
            return {TKind::Description, {}, {}, written};
        for (const auto& [known, kind] :
             {std::pair{"camera", TKind::Camera}, std::pair{"lens", TKind::Lens}, std::pair{"exposure", TKind::Exposure},
              std::pair{"fnumber", TKind::FNumber}, std::pair{"focal", TKind::Focal}, std::pair{"iso", TKind::Iso},
              std::pair{"gps", TKind::Gps}, std::pair{"city", TKind::City}, std::pair{"country", TKind::Country}})
            if (name == known)
                return {kind, {}, {}, written};
        if (name == "date")
            return {TKind::Date, std::string(kDefaultDateFormat), {}, written};
    } else if (name == "date") {
        // "date:" with nothing behind it is refused here as an empty format; only "date" without a
        // colon gets the default.
        CheckDateFormat(rest, field);
        return {TKind::Date, std::string(rest), {}, written};
    } else if (name == "exif") {
        // A closing # selects the number form and is not part of the tag name: "exif:FNumber#" is
        // looked up as FNumber.
        const bool number = rest.ends_with('#');
        const std::string_view tagName = number ? rest.substr(0, rest.size() - 1) : rest;
        const std::optional<TExifTagName> tag = FindExifTagName(tagName);
        if (!tag)
            throw ECaptionTextError("Field " + Quoted(field) + ": \"" + std::string(tagName) +
                                    "\" is not an Exif tag name this program knows");
        return {number ? TKind::ExifNumber : TKind::Exif, std::string(tag->Name), {}, written};
    } else if (name == "xmp") {
        const auto second = rest.find(':');
        // "xmp:dc:title" gives the prefix dc and the name title; neither may be empty. Further
        // colons stay in the name.
        if (second == std::string_view::npos || second == 0 || second + 1 == rest.size())
            throw ECaptionTextError("Field " + Quoted(field) + " must name a property as {xmp:prefix:name}");
        return {TKind::Xmp, std::string(rest.substr(second + 1)), std::string(rest.substr(0, second)), written};
    }
    throw ECaptionTextError("Unknown field " + Quoted(field) +
                            " (known: filename, title, description, date, date:FORMAT, camera, lens, exposure, "
                            "fnumber, focal, iso, gps, city, country, exif:TagName, exif:TagName#, xmp:prefix:name)");
}

// The text "At {city}" becomes a literal "At " and a City piece. A closing brace outside a field
// is plain text, while an opening one needs a backslash to be so.
TCaptionText TCaptionText::Parse(std::string_view text)
{
    TCaptionText caption;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            caption.FPieces.push_back({TKind::Literal, std::move(literal), {}, {}});
        // The string was moved from and has no specified content until it is cleared.
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            // A backslash before another character stays as it is, so "a\b" keeps its backslash.
            if (next == 'n' || next == '\\' || next == '{' || next == '}') {
                literal += next == 'n' ? '\n' : next;
                ++i;
                continue;
            }
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        // Looks for either brace, so that a second opening one before the closing one is reported
        // as an unclosed field instead of becoming part of its name.
        const auto close = text.find_first_of("{}", i + 1);
        if (close == std::string_view::npos || text[close] == '{')
            throw ECaptionTextError("Field \"" + std::string(text.substr(i, close == std::string_view::npos ? 20 : close - i)) +
                                    "\" has no closing brace");
        // The plain text before the field has to go in first, as the pieces are joined in list
        // order.
        flush();
        caption.FPieces.push_back(ParseField(text.substr(i + 1, close - i - 1)));
        // The loop's own step then moves past the closing brace.
        i = close;
    }
    flush();
    return caption;
}

// The file name is handed to Expand separately, so a text of literals and {filename} alone needs
// nothing from the photo.
bool TCaptionText::NeedsMetadata() const
{
    for (const TPiece& piece : FPieces)
        if (piece.Kind != TKind::Literal && piece.Kind != TKind::FileName)
            return true;
    return false;
}

std::string TCaptionText::Expand(const TPhotoFields& fields, std::string_view fileName, bool strict) const
{
    std::string text;
    for (const TPiece& piece : FPieces) {
        std::optional<std::string> value;
        switch (piece.Kind) {
        case TKind::Literal:
            text += piece.Text;
            // Goes on to the next piece, past the check for a missing value below.
            continue;
        case TKind::FileName:
            value = std::string(fileName);
            break;
        case TKind::Title:
            value = fields.Title();
            break;
        case TKind::Description:
            value = fields.Description();
            break;
        case TKind::Camera:
            value = fields.Camera();
            break;
        case TKind::Lens:
            value = fields.Lens();
            break;
        case TKind::Exposure:
            value = fields.Exposure();
            break;
        case TKind::FNumber:
            value = fields.FNumber();
            break;
        case TKind::Focal:
            value = fields.Focal();
            break;
        case TKind::Iso:
            value = fields.Iso();
            break;
        case TKind::Gps:
            value = fields.Gps();
            break;
        case TKind::City:
            value = fields.City();
            break;
        case TKind::Country:
            value = fields.Country();
            break;
        case TKind::Exif:
            value = fields.Exif(piece.Text);
            break;
        case TKind::ExifNumber:
            value = fields.ExifNumber(piece.Text);
            break;
        case TKind::Xmp:
            value = fields.Xmp(piece.Prefix, piece.Text);
            break;
        case TKind::Date:
            // Without a date taken, value stays unset and counts as missing; a date that formats
            // to an empty string does not.
            if (const std::optional<std::tm> date = fields.DateTaken())
                value = FormatDate(*date, piece.Text);
            break;
        }
        // When not strict, only the field itself drops out and the text around it stays: "ISO
        // {iso}" becomes "ISO ".
        if (value)
            text += *value;
        else if (strict)
            throw EMissingField("The photo has no value for " + Quoted(piece.Field));
    }
    return text;
}

} // namespace qm
