#pragma once
// What a photo says about itself, for the fields of a caption: Exif tags by
// name, XMP properties by prefix and name, the IPTC caption, and the few
// values photographers ask for by a short name (title, description, date,
// camera). Reading is forgiving: metadata that is damaged or missing gives
// no value, never an error, since the picture itself may still be fine.

#include "metadata/ExifData.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct TCaptionDocument;

class TPhotoFields {
public:
    // A photo without any fields.
    TPhotoFields();
    // Reads the metadata of a JPEG, Photoshop, TIFF, HEIF or WebP file; any
    // other file (PNG, BMP, or one that cannot be read) has no fields.
    static TPhotoFields ReadFile(const std::string& path);
    static TPhotoFields ReadStream(TStream& stream);
    // The fields of an opened document, from the metadata its open read.
    static TPhotoFields Of(const TCaptionDocument& document);

    TPhotoFields(TPhotoFields&&) noexcept;
    TPhotoFields& operator=(TPhotoFields&&) noexcept;
    ~TPhotoFields();

    // A tag of the table in batch/ExifTags.h as exiftool shows it; nothing
    // when the photo lacks it.
    std::optional<std::string> Exif(std::string_view tagName) const;
    // The same tag as stored: numbers in decimal.
    std::optional<std::string> ExifNumber(std::string_view tagName) const;
    // A property of the packet: prefix as the packet declares it or as the
    // namespace's usual one. A language alternative gives its default item
    // (else its first), an array its items joined by ", ".
    std::optional<std::string> Xmp(std::string_view prefix, std::string_view name) const;
    // dc:title.
    std::optional<std::string> Title() const;
    // The photo's own description, in the Metadata Working Group's order:
    // XMP dc:description, Exif ImageDescription, IPTC Caption-Abstract. A
    // caption that Quillmark stored comes back as it was typed.
    std::optional<std::string> Description() const;
    // DateTimeOriginal from Exif, else from XMP.
    std::optional<std::tm> DateTaken() const;
    // Make and Model, Make left out when Model already begins with it.
    std::optional<std::string> Camera() const;
    // LensMake and LensModel the same way, else XMP aux:Lens.
    std::optional<std::string> Lens() const;

    // As photographers write them: "1/80 s", "f/5.6", "24 mm (35 mm: 36 mm)",
    // "ISO 200", "43°28′2.8″N 11°53′10.1″E".
    std::optional<std::string> Exposure() const;
    std::optional<std::string> FNumber() const;
    std::optional<std::string> Focal() const;
    std::optional<std::string> Iso() const;
    std::optional<std::string> Gps() const;
    // XMP photoshop:City / photoshop:Country (Iptc4xmpCore's location
    // properties), else IPTC City (2:90) / Country (2:101).
    std::optional<std::string> City() const;
    std::optional<std::string> Country() const;

private:
    void ReadIptc(TStream& stream);
    // The Exif and XMP of a HEIF or WebP file, which the container does not
    // read, from the picture at start.
    void ReadItems(TStream& stream, std::int64_t start);
    void ReadIptcBlock(TStream& data);
    const TExifTag* FindExif(std::string_view tagName) const;

    std::shared_ptr<TExifData> FMetadata;
    std::string FPacketText; // as the file holds it
    std::optional<std::string> FIptcCaption; // Caption-Abstract (2:120)
    std::optional<std::string> FIptcCity;    // 2:90
    std::optional<std::string> FIptcCountry; // 2:101
};

} // namespace qm
