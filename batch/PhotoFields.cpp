#include "batch/PhotoFields.h"

#include "batch/ExifTags.h"
#include "description/PacketRecord.h"
#include "metadata/AdobeResBlockEnumerator.h"
#include "metadata/CaptionSaveIptc.h"
#include "metadata/FormatConstants.h"
#include "metadata/JpegHeaderParser.h"
#include "metadata/StreamIO.h"
#include "metadata/XMPNamespaces.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/XmlDocument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace qm {
namespace {

// An IPTC block's Caption-Abstract, from the stream that holds the block.
std::optional<std::string> IptcCaptionIn(TStream& data)
{
    TBytes iim(std::size_t(data.Size()));
    data.SetPosition(0);
    data.ReadBuffer(iim.data(), iim.size());
    return IptcCaptionAbstract(iim);
}

std::optional<std::string> NonEmpty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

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
        if (!record || std::find(record->Items.begin(), record->Items.end(), ours) == record->Items.end())
            return std::nullopt;
        return record->Caption;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::string WithLineFeeds(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "2024:05:17 14:03:09" (Exif) or "2024-05-17T14:03:09" with anything behind
// (XMP); the time may be missing in the latter.
std::optional<std::tm> ParsePhotoDate(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string s(text);
    int fields = std::sscanf(s.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
    if (fields != 6) {
        hour = minute = second = 0;
        fields = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second);
        if (fields != 3 && fields < 5)
            return std::nullopt;
    }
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
    if (!ymd.ok())
        return std::nullopt;
    const sys_days days(ymd);
    date.tm_wday = int(weekday(days).c_encoding());
    date.tm_yday = int((days - sys_days(ymd.year() / January / 1)).count());
    return date;
}

} // namespace

TPhotoFields::TPhotoFields() : FMetadata(std::make_unique<TExifData>()) {}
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

TPhotoFields TPhotoFields::ReadStream(TStream& stream)
{
    TPhotoFields fields;
    const std::int64_t start = stream.Position();
    try {
        fields.FMetadata->LoadFromGraphic(stream);
        fields.FPacketText = fields.FMetadata->XMPPacket().RawXML();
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

void TPhotoFields::ReadIptc(TStream& stream)
{
    if (const auto& block = FMetadata->IPTCData().DataToLazyLoad()) {
        FIptcCaption = IptcCaptionIn(block->Data());
        return;
    }
    if (!IsJPEGStream(stream))
        return;
    for (const auto& segment : Enumerate(ParseJPEGSegments(stream, TJPEGMarkers{jmAPP13}))) {
        if (!segment->HasAdobeHeader())
            continue;
        const auto blocks = segment->GetEnumerator();
        while (blocks->MoveNext())
            if (blocks->Current()->TypeID() == AdobeIPTCTypeID)
                if ((FIptcCaption = IptcCaptionIn(blocks->Current()->Data())))
                    return;
    }
}

std::optional<std::string> TPhotoFields::Exif(std::string_view tagName) const
{
    const std::optional<TExifTagName> name = FindExifTagName(tagName);
    if (!name)
        return std::nullopt;
    const TExifTag* tag = FMetadata->Section(name->Section).Find(name->ID);
    if (!tag)
        return std::nullopt;
    return NonEmpty(ExifValueText(*tag, FMetadata->Endianness()));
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
    if (const std::optional<std::string> caption = RecordCaption(FPacketText))
        return NonEmpty(WithLineFeeds(*caption));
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
    if (const auto text = Exif("DateTimeOriginal"))
        if (auto date = ParsePhotoDate(*text))
            return date;
    if (const auto text = Xmp("exif", "DateTimeOriginal"))
        return ParsePhotoDate(*text);
    return std::nullopt;
}

std::optional<std::string> TPhotoFields::Camera() const
{
    const std::optional<std::string> make = Exif("Make");
    const std::optional<std::string> model = Exif("Model");
    if (!model)
        return make;
    if (!make || model->compare(0, make->size(), *make) == 0)
        return model;
    return *make + " " + *model;
}

} // namespace qm
