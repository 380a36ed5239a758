/*
 * Reads what a photo tells about itself and answers the caption fields from it. ReadFile,
 * ReadStream and Of fill an object from a path, a stream or a document; the getters then choose
 * among Exif, XMP and IPTC, each in its own order of preference. They share the loaded metadata,
 * the raw packet text and three IPTC texts. ReadItems may replace that metadata and ReadIptc
 * consults it, so ReadIptc has to run last. Errors raised as Exception while reading are caught,
 * so damage costs fields and no more.
 */
#include "batch/PhotoFields.h"

#include "batch/ExifTags.h"
#include "description/LineEnds.h"
#include "description/PacketRecord.h"
#include "files/CaptionDocument.h"
#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/CaptionSaveIptc.h"
#include "metadata/FormatConstants.h"
#include "metadata/HeifItems.h"
#include "metadata/WebpChunks.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/StreamIO.h"
#include "metadata/XMPNamespaces.h"
#include "metadata/XMPValueText.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Utf8.h"
#include "platform/XmlDocument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace qm {
namespace {

TBytes IimOf(TStream& data)
{
    TBytes iim(std::size_t(data.Size()));
    data.SetPosition(0);
    data.ReadBuffer(iim.data(), iim.size());
    return iim;
}

// Windows-1252's printable bytes as UTF-8, read as Latin-1: what IPTC text
// that is not UTF-8 was written in, near enough for a place's name.
std::string Utf8FromLatin1(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Goes through unsigned char, as a signed char above 0x7F would be negative and pass for
        // ASCII. A higher byte becomes two: 0xE9 gives 0xC3 (0xC0 with its top two bits) and 0xA9
        // (0x80 with its lower six).
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// The text of dataset 2:`dataset` of an IPTC block (ISO/IEC 8859 text as
// IPTC-NAA IIM 4.2 writes it); read up to the first dataset that does not
// fit.
std::optional<std::string> IimText(const TBytes& iim, std::uint8_t dataset)
{
    // Each dataset starts with five bytes: the marker 0x1C, the record, the dataset and a
    // big-endian length, so 1C 02 5A 00 05 announces five bytes of dataset 2:90. The condition
    // makes sure that these are all present.
    for (std::size_t at = 0; at + 5 <= iim.size() && iim[at] == 0x1C;) {
        const std::size_t length = std::size_t(iim[at + 3]) << 8 | iim[at + 4];
        // The top bit marks the extended form of the length, which is not read; that, or a length
        // past the end of the block, stops the search with nothing found.
        if (length & 0x8000 || at + 5 + length > iim.size())
            break;
        if (iim[at + 1] == 2 && iim[at + 2] == dataset) {
            std::string text(iim.begin() + std::ptrdiff_t(at + 5), iim.begin() + std::ptrdiff_t(at + 5 + length));
            return IsUtf8(text) ? text : Utf8FromLatin1(text);
        }
        at += 5 + length;
    }
    return std::nullopt;
}

// Makes an empty text absent, which lets the fallbacks in the getters move on to the next source.
std::optional<std::string> NonEmpty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

// A language alternative gives its x-default text, or the first one when there is none; bags and
// sequences are joined with ", ". A structure has no single text and gives an empty string, which
// Xmp turns into nothing.
std::string PropertyText(TXMPProperty& property)
{
    switch (property.Kind()) {
    case TXMPPropertyKind::xpSimple:
        return property.Value();
    case TXMPPropertyKind::xpAltArray: {
        if (property.SubPropertyCount() == 0)
            return {};
        for (int i = 0; i < property.SubPropertyCount(); ++i)
            if (property.SubProperties(i).Name() == "x-default")
                return property.SubProperties(i).Value();
        return property.SubProperties(0).Value();
    }
    case TXMPPropertyKind::xpBagArray:
    case TXMPPropertyKind::xpSeqArray: {
        std::string text;
        for (int i = 0; i < property.SubPropertyCount(); ++i)
            text += (i ? ", " : "") + property.SubProperties(i).Value();
        return text;
    }
    case TXMPPropertyKind::xpStructure:
        break;
    }
    return {};
}

TXMPProperty* FindXmpProperty(TXMPPacket& packet, std::string_view prefix, std::string_view name)
{
    for (int i = 0; i < packet.SchemaCount(); ++i) {
        TXMPSchema& schema = packet.Schemas(i);
        const TXMPNamespaceInfo& info = schema.NamespaceInfo();
        // A schema matches by the prefix the packet declares or by the usual prefix of its
        // namespace, so "dc" is found even where the packet binds that namespace to another
        // prefix. A matching schema that lacks the property does not end the search.
        const bool usual = info.Kind() != TXMPNamespace::xsUnknown && KnownNamespacePrefix(info.Kind()) == prefix;
        if (info.Prefix() != prefix && !usual)
            continue;
        if (TXMPProperty* property = schema.FindProperty(name))
            return property;
    }
    return nullptr;
}

// A description that Quillmark wrote is the escaped caption of its record,
// read as the window reads it.
std::optional<std::string> RecordCaption(const std::string& text)
{
    if (text.empty() || text.size() > xml::kMaxTextSize)
        return std::nullopt;
    try {
        const std::optional<TDescriptionRecord> record = ReadRecordFromPacket(text);
        const std::string ours = std::string(kKeySoftware) + "=" + std::string(kSoftwareName);
        // A record counts only when its items include the exact software entry; without it the
        // choice is left to the other sources of Description.
        if (!record || std::find(record->Items.begin(), record->Items.end(), ours) == record->Items.end())
            return std::nullopt;
        return record->Caption;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// A model that already begins with the make is not given it twice: "Acme" with "Acme X1" gives
// "Acme X1", and so does "Acme" with "X1". The comparison heeds letter case. If one of the two is
// missing, the other stands alone.
std::optional<std::string> MakeAndModel(const std::optional<std::string>& make, const std::optional<std::string>& model)
{
    if (!model)
        return make;
    if (!make || model->compare(0, make->size(), *make) == 0)
        return model;
    return *make + " " + *model;
}

// 43°28′2.8″ (with the prime and double prime of ISO 6709's examples): the
// seconds to a tenth, as a place is told to some metres.
std::string DegreesMinutesSeconds(const std::vector<double>& parts)
{
    double degrees = 0;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        degrees += parts[i] / std::pow(60.0, double(i));
    // Rounds once, in tenths of a second (36000 to a degree), so a carry reaches minutes and
    // degrees by itself. For 43, 28 and 2.8 the total is 1564828: over 36000 it gives 43, over 600
    // it gives 2608, which is 28 modulo 60, and the rest is 28 tenths.
    const long tenths = std::lround(std::abs(degrees) * 36000);
    char text[64];
    std::snprintf(text, sizeof text, "%ld\u00B0%ld\u2032%ld.%ld\u2033", tenths / 36000, tenths / 600 % 60,
                  tenths / 10 % 60, tenths % 10);
    return text;
}

// The date as the photo tells it, wherever it was taken: "2024:05:17
// 14:03:09" (Exif) or an XMP date of at least the day (its zone, if any,
// does not move it).
std::optional<std::tm> ParsePhotoDate(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string s(text);
    // All six numbers are needed; otherwise the text is tried as an XMP date, whose ten-character
    // minimum (2024-05-17) rules out a year or month alone. Numbers left over from a partial match
    // are overwritten.
    if (std::sscanf(s.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6) {
        const std::optional<TXMPDateParts> xmp = text.size() >= 10 ? ParseXMPDateParts(text) : std::nullopt;
        if (!xmp)
            return std::nullopt;
        year = xmp->Year, month = xmp->Month, day = xmp->Day;
        hour = xmp->Hour, minute = xmp->Minute, second = xmp->Second;
    }
    // Second 60 is let through for leap seconds. The lower bounds are needed because the scan
    // accepts a minus sign, and month and day must be positive before they are cast to unsigned
    // below.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_min = minute;
    date.tm_sec = second;
    date.tm_isdst = -1;
    // The day of the week and of the year, for %a, %A and %j.
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
    // Catches days that the range test lets through, such as 30 February.
    if (!ymd.ok())
        return std::nullopt;
    const sys_days days(ymd);
    // Both counts start at 0, the week on Sunday, as tm wants them: 17 May 2024 gives 5 (Friday)
    // and 137.
    date.tm_wday = int(weekday(days).c_encoding());
    date.tm_yday = int((days - sys_days(ymd.year() / January / 1)).count());
    return date;
}

} // namespace

// The metadata pointer is set from the start, since the getters use it without a test. An object
// that was moved from has lost it and must be assigned anew before use.
TPhotoFields::TPhotoFields() : FMetadata(std::make_shared<TExifData>()) {}
TPhotoFields::TPhotoFields(TPhotoFields&&) noexcept = default;
TPhotoFields& TPhotoFields::operator=(TPhotoFields&&) noexcept = default;
TPhotoFields::~TPhotoFields() = default;

TPhotoFields TPhotoFields::ReadFile(const std::string& path)
{
    try {
        TFileStream stream(path, TFileStream::TFileMode::fmOpenReadDenyWrite);
        return ReadStream(stream);
    } catch (const Exception&) {
        return TPhotoFields();
    }
}

// Reads from the stream's present position, which is kept because loading moves it. The two try
// blocks are separate so that damage in the Exif or XMP part still leaves the IPTC text to be
// read.
TPhotoFields TPhotoFields::ReadStream(TStream& stream)
{
    TPhotoFields fields;
    const std::int64_t start = stream.Position();
    try {
        if (fields.FMetadata->LoadFromGraphic(stream))
            fields.FPacketText = fields.FMetadata->XMPPacket().RawXML();
        else
            fields.ReadItems(stream, start);
    } catch (const Exception&) {
        // What was read before the damage stays.
    }
    try {
        stream.SetPosition(start);
        fields.ReadIptc(stream);
    } catch (const Exception&) {
    }
    return fields;
}

void TPhotoFields::ReadItems(TStream& stream, std::int64_t start)
{
    constexpr std::size_t kFileTypeBox = 64;
    // Only the first bytes, at most 64, are read to recognise the format, so a file of another
    // kind is not loaded whole here.
    TBytes head(std::size_t(std::min<std::int64_t>(stream.Size() - start, kFileTypeBox)));
    stream.SetPosition(start);
    stream.ReadBuffer(head.data(), head.size());
    if (!IsHeifData(head.data(), head.size()) && !IsWebpData(head.data(), head.size()))
        return;
    // The engine reads no HEIF or WebP: what it loaded from such a file is
    // nothing, and what is read here is the photo's own.
    FMetadata = std::make_shared<TExifData>();
    TBytes bytes(std::size_t(stream.Size() - start));
    stream.SetPosition(start);
    stream.ReadBuffer(bytes.data(), bytes.size());
    std::vector<std::uint8_t> exif;
    std::string packet;
    if (IsHeifData(bytes.data(), bytes.size())) {
        THeifMetadata metadata = ReadHeifMetadata(bytes.data(), bytes.size());
        exif = std::move(metadata.ExifTiff);
        packet = std::move(metadata.Xmp);
    } else {
        TWebpMetadata metadata = ReadWebpMetadata(bytes.data(), bytes.size());
        exif = std::move(metadata.ExifTiff);
        packet = std::move(metadata.Xmp);
    }
    if (!exif.empty()) {
        TUserMemoryStream tiff(exif.data(), exif.size());
        FMetadata->LoadFromStream(tiff);
    }
    if (!packet.empty()) {
        FMetadata->XMPPacket().SetRawXML(packet);
        FPacketText = std::move(packet);
    }
}

TPhotoFields TPhotoFields::Of(const TCaptionDocument& document)
{
    TPhotoFields fields;
    // The document's metadata object is shared, not copied. ReadItems points FMetadata at a new
    // object before it loads anything, so the document's own is not written to there.
    if (document.SourceMetadata)
        fields.FMetadata = document.SourceMetadata;
    fields.FPacketText = document.PacketText;
    if (document.SourceBytes) {
        try {
            TUserMemoryStream stream(document.SourceBytes->data(), document.SourceBytes->size());
            fields.ReadItems(stream, 0);
            stream.SetPosition(0);
            fields.ReadIptc(stream);
        } catch (const Exception&) {
        }
    }
    return fields;
}

// Replaces all three texts, also with nothing where the block lacks one, so the last block read
// decides.
void TPhotoFields::ReadIptcBlock(TStream& data)
{
    const TBytes iim = IimOf(data);
    FIptcCaption = IptcCaptionAbstract(iim);
    FIptcCity = IimText(iim, 90);
    FIptcCountry = IimText(iim, 101);
}

void TPhotoFields::ReadIptc(TStream& stream)
{
    // A block that the loader already found is used and the stream is left alone; only without one
    // are the APP13 segments of a JPEG searched, up to the first block that has a caption.
    if (const auto& block = FMetadata->IPTCData().DataToLazyLoad()) {
        ReadIptcBlock(block->Data());
        return;
    }
    if (!IsJPEGStream(stream))
        return;
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, TJPEGMarkers{jmAPP13}))) {
        if (!segment->HasAdobeHeader())
            continue;
        const auto blocks = segment->GetEnumerator();
        while (blocks->MoveNext())
            if (blocks->Current()->TypeID() == AdobeIPTCTypeID) {
                ReadIptcBlock(blocks->Current()->Data());
                if (FIptcCaption)
                    return;
            }
    }
}

// The pointer leads into FMetadata and must not outlive it. Null means a name the table lacks or a
// tag the photo lacks.
const TExifTag* TPhotoFields::FindExif(std::string_view tagName) const
{
    const std::optional<TExifTagName> name = FindExifTagName(tagName);
    return name ? FMetadata->Section(name->Section).Find(name->ID) : nullptr;
}

std::optional<std::string> TPhotoFields::Exif(std::string_view tagName) const
{
    const TExifTag* tag = FindExif(tagName);
    return tag ? NonEmpty(ExifReadableText(*FindExifTagName(tagName), *tag, FMetadata->Endianness())) : std::nullopt;
}

std::optional<std::string> TPhotoFields::ExifNumber(std::string_view tagName) const
{
    const TExifTag* tag = FindExif(tagName);
    return tag ? NonEmpty(ExifValueText(*tag, FMetadata->Endianness())) : std::nullopt;
}

std::optional<std::string> TPhotoFields::Xmp(std::string_view prefix, std::string_view name) const
{
    TXMPProperty* property = FindXmpProperty(FMetadata->XMPPacket(), prefix, name);
    return property ? NonEmpty(PropertyText(*property)) : std::nullopt;
}

std::optional<std::string> TPhotoFields::Title() const
{
    return Xmp("dc", "title");
}

std::optional<std::string> TPhotoFields::Description() const
{
    // A record's caption is final: when it is empty the description is absent, and the sources
    // below are not asked.
    if (const std::optional<std::string> caption = RecordCaption(FPacketText))
        return NonEmpty(WithLineEnds(*caption, kTypedLineEnd));
    if (auto text = Xmp("dc", "description"))
        return text;
    if (auto text = Exif("ImageDescription"))
        return text;
    if (FIptcCaption && !FIptcCaption->empty())
        return FIptcCaption;
    return std::nullopt;
}

std::optional<std::tm> TPhotoFields::DateTaken() const
{
    // A date that does not parse, such as 0000:00:00 00:00:00, gives way to the XMP one.
    if (const auto text = Exif("DateTimeOriginal"))
        if (auto date = ParsePhotoDate(*text))
            return date;
    if (const auto text = Xmp("exif", "DateTimeOriginal"))
        return ParsePhotoDate(*text);
    return std::nullopt;
}

std::optional<std::string> TPhotoFields::Camera() const
{
    return MakeAndModel(Exif("Make"), Exif("Model"));
}

std::optional<std::string> TPhotoFields::Lens() const
{
    // The make alone is enough to answer, so the XMP lens is asked only when both Exif tags are
    // missing or blank.
    if (auto lens = MakeAndModel(Exif("LensMake"), Exif("LensModel")))
        return lens;
    return Xmp("aux", "Lens");
}

std::optional<std::string> TPhotoFields::Exposure() const
{
    // Works from the number and not the readable text, because a zero time, or one over zero, has
    // to count as absent. 1/80 gives "1/80 s" and 2.5 gives "2.5 s".
    const TExifTag* tag = FindExif("ExposureTime");
    const std::vector<double> seconds = tag ? ExifNumbers(*tag, FMetadata->Endianness()) : std::vector<double>();
    if (seconds.empty() || seconds.front() <= 0)
        return std::nullopt;
    return ExposureTimeText(seconds.front()) + " s";
}

std::optional<std::string> TPhotoFields::FNumber() const
{
    const TExifTag* tag = FindExif("FNumber");
    const std::vector<double> number = tag ? ExifNumbers(*tag, FMetadata->Endianness()) : std::vector<double>();
    if (number.empty() || number.front() <= 0)
        return std::nullopt;
    return "f/" + ShortDecimal(number.front());
}

std::optional<std::string> TPhotoFields::Focal() const
{
    auto first = [&](std::string_view name) -> std::optional<double> {
        const TExifTag* tag = FindExif(name);
        const std::vector<double> numbers = tag ? ExifNumbers(*tag, FMetadata->Endianness()) : std::vector<double>();
        if (numbers.empty() || numbers.front() <= 0)
            return std::nullopt;
        return numbers.front();
    };
    const std::optional<double> focal = first("FocalLength");
    if (!focal)
        return std::nullopt;
    std::string text = ShortDecimal(*focal) + " mm";
    // A film equivalent of zero is left out: 24 with 36 gives "24 mm (35 mm: 36 mm)", 24 with 0
    // just "24 mm".
    if (const std::optional<double> film = first("FocalLengthIn35mmFilm"))
        text += " (35 mm: " + ShortDecimal(*film) + " mm)";
    return text;
}

std::optional<std::string> TPhotoFields::Iso() const
{
    const TExifTag* tag = FindExif("ISO");
    const std::vector<double> iso = tag ? ExifNumbers(*tag, FMetadata->Endianness()) : std::vector<double>();
    if (iso.empty() || iso.front() <= 0)
        return std::nullopt;
    return "ISO " + ShortDecimal(iso.front());
}

std::optional<std::string> TPhotoFields::Gps() const
{
    auto coordinate = [&](std::string_view name, std::string_view refName, char positive) -> std::optional<std::string> {
        const TExifTag* tag = FindExif(name);
        const std::vector<double> parts = tag ? ExifNumbers(*tag, FMetadata->Endianness()) : std::vector<double>();
        if (parts.empty())
            return std::nullopt;
        // A missing reference is taken as north or east, and of one that is present only the first
        // letter is written.
        const std::string ref = Exif(refName).value_or(std::string(1, positive));
        return DegreesMinutesSeconds(parts) + (ref.empty() ? std::string(1, positive) : ref.substr(0, 1));
    };
    const std::optional<std::string> latitude = coordinate("GPSLatitude", "GPSLatitudeRef", 'N');
    const std::optional<std::string> longitude = coordinate("GPSLongitude", "GPSLongitudeRef", 'E');
    if (!latitude || !longitude)
        return std::nullopt;
    return *latitude + " " + *longitude;
}

std::optional<std::string> TPhotoFields::City() const
{
    // XMP comes before IPTC here and in Country, and an empty IPTC text counts as absent.
    if (auto city = Xmp("photoshop", "City"))
        return city;
    return FIptcCity && !FIptcCity->empty() ? FIptcCity : std::nullopt;
}

std::optional<std::string> TPhotoFields::Country() const
{
    if (auto country = Xmp("photoshop", "Country"))
        return country;
    return FIptcCountry && !FIptcCountry->empty() ? FIptcCountry : std::nullopt;
}

} // namespace qm
