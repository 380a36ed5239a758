#pragma once
// The caption given with --text: literal text with fields that each photo
// fills in. Fields are written in braces:
//   {filename} {title} {description} {date} {date:FORMAT} {camera} {lens}
//   {exposure} {fnumber} {focal} {iso} {gps} {city} {country}
//   {exif:TagName} {exif:TagName#} {xmp:prefix:name}
// FORMAT is a strftime format, written in the language LC_TIME names. "\n" is a line break, "\\" a backslash,
// "\{" and "\}" literal braces.

#include "batch/PhotoFields.h"
#include "platform/Exceptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A text whose fields do not parse; the message names the field.
class ECaptionTextError : public Exception {
public:
    using Exception::Exception;
};

// A field that the photo lacks, under --strict.
class EMissingField : public Exception {
public:
    using Exception::Exception;
};

class TCaptionText {
public:
    // Raises ECaptionTextError for an unknown or unclosed field, an unknown
    // Exif tag name, an xmp field without prefix or name, or a date format
    // with a conversion strftime does not know.
    static TCaptionText Parse(std::string_view text);

    // The caption for one photo, lines separated by line feeds. A field the
    // photo lacks expands to nothing, or raises EMissingField when strict.
    std::string Expand(const TPhotoFields& fields, std::string_view fileName, bool strict) const;

    // True when no field needs the photo's metadata.
    bool NeedsMetadata() const;

private:
    enum class TKind {
        Literal, FileName, Title, Description, Date, Camera, Lens, Exposure, FNumber, Focal, Iso, Gps, City,
        Country, Exif, ExifNumber, Xmp
    };
    struct TPiece {
        TKind Kind;
        std::string Text;   // the literal text, the date format, the tag or property name
        std::string Prefix; // of an xmp property
        std::string Field;  // the field as written, for messages
    };
    static TPiece ParseField(std::string_view field);

    std::vector<TPiece> FPieces;
};

} // namespace qm
