/*
 * Builds small photos in memory for the tests, adds metadata to them byte by byte or through the
 * program's own Exif writer, and reads back the record a captioned file carries. A picture from
 * Rows is encoded by Jpeg or Png; WithMetadata then works on the finished JPEG bytes, while
 * PngWithXmp splices a chunk into the finished PNG. The functions hand over byte arrays and share
 * no state, so a test puts them on disk with WriteBytes. RecordOf goes the other way, from a file
 * through its XMP packet to a caption and settings.
 */
#include "batch/support/Photos.h"

#include "files/PngMetadata.h"
#include "metadata/ExifData.h"
#include "platform/XmlDocument.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>

namespace qm::test {

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write throws as well, so that a test doesn't go on with a truncated photo.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QImage Rows(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // Each row has a single colour that depends on its number, so a shifted or missing row shows.
    // Row 40 has red 280 % 256 = 24 and green 255 - 120 = 135. The pattern repeats after 256 rows.
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y)), width, qRgb(y * 7 % 256, 255 - y * 3 % 256, 90));
    return picture;
}

QByteArray Jpeg(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name to tell it from.
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(95);
    writer.write(picture);
    return bytes;
}

QByteArray Png(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

namespace {

TExifTag Ascii(std::uint16_t id, const std::string& text)
{
    // An Exif text's count includes its closing zero: "Canon" is stored with a count of 6.
    TExifTag tag{id, tdAscii, std::uint32_t(text.size() + 1), {}};
    tag.Data.assign(text.begin(), text.end());
    tag.Data.push_back(0);
    return tag;
}

// An APP13 segment holding one IPTC dataset, the caption (2:120).
QByteArray IptcSegment(const std::string& caption)
{
    QByteArray iim;
    iim.append("\x1C\x02\x78", 3);
    // The dataset's length is two bytes, high byte first: a caption of 300 bytes gives 01 2C.
    iim.append(char(caption.size() >> 8)).append(char(caption.size() & 0xFF));
    iim.append(caption.data(), qsizetype(caption.size()));
    // The explicit lengths here and below keep the zero bytes that belong to the signature and to
    // the resource's header.
    QByteArray payload("Photoshop 3.0\0", 14);
    payload.append("8BIM\x04\x04\0\0", 8);
    const std::uint32_t size = qToBigEndian(std::uint32_t(iim.size()));
    payload.append(reinterpret_cast<const char*>(&size), 4).append(iim);
    // An image resource is padded to an even length, but the size written before it doesn't count
    // the padding.
    if (iim.size() % 2)
        payload.append('\0');
    QByteArray segment("\xFF\xED", 2);
    // A JPEG segment's length counts its own two bytes but not the marker in front.
    const std::uint16_t length = qToBigEndian(std::uint16_t(payload.size() + 2));
    return segment.append(reinterpret_cast<const char*>(&length), 2).append(payload);
}

// The CRC of PNG chunks (ISO 3309).
std::uint32_t Crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be
        // sign-extended and flip the upper 24 bits as well.
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// A PNG chunk with its length and checksum.
QByteArray Chunk(const char* type, const QByteArray& data)
{
    QByteArray c;
    // The length counts the data alone, without type and checksum; the checksum below covers type
    // and data but not the length.
    const std::uint32_t length = qToBigEndian(std::uint32_t(data.size()));
    c.append(reinterpret_cast<const char*>(&length), 4);
    QByteArray body = QByteArray(type, 4) + data;
    const std::uint32_t crc = qToBigEndian(Crc32(body));
    return c.append(body).append(reinterpret_cast<const char*>(&crc), 4);
}

} // namespace

QByteArray WithMetadata(const QByteArray& jpeg, const TPhotoMetadata& metadata)
{
    TExifData exif;
    // Names go to the general section through this table, and DateTimeOriginal to the details
    // below. A name that is in neither place is skipped without an error, so a new tag has to be
    // added here first.
    static const std::vector<std::pair<std::string, std::uint16_t>> general = {
        {"ImageDescription", 0x010E}, {"Make", 0x010F}, {"Model", 0x0110}, {"Artist", 0x013B}};
    for (const auto& [name, value] : metadata.AsciiTags) {
        bool inGeneral = false;
        for (const auto& [known, id] : general)
            if (known == name) {
                exif.SetTag(TExifSectionKind::esGeneral, Ascii(id, value));
                inGeneral = true;
            }
        if (!inGeneral && name == "DateTimeOriginal")
            exif.SetTag(TExifSectionKind::esDetails, Ascii(0x9003, value));
    }
    if (metadata.Orientation)
        exif.SetTag(TExifSectionKind::esGeneral, MakeUnsignedTag(0x0112, *metadata.Orientation, exif.Endianness()));
    if (metadata.FNumber) {
        // A fraction is two 32-bit numbers, numerator first: 28/10 is stored as 1C 00 00 00 0A 00
        // 00 00.
        TExifTag tag{0x829D, tdLongWordFraction, 1, std::vector<std::uint8_t>(8)};
        for (int i = 0; i < 4; ++i) { // little-endian, the writer's default order
            tag.Data[std::size_t(i)] = std::uint8_t(metadata.FNumber->first >> (8 * i));
            tag.Data[std::size_t(4 + i)] = std::uint8_t(metadata.FNumber->second >> (8 * i));
        }
        exif.SetTag(TExifSectionKind::esDetails, tag);
    }
    if (metadata.XmpPacket)
        exif.XMPPacket().SetRawXML(*metadata.XmpPacket);
    TMemoryStream stream;
    stream.WriteBuffer(jpeg.constData(), std::size_t(jpeg.size()));
    exif.SaveToGraphic(stream);
    // The array copies the stream's bytes, so it stays valid when the stream goes away at the end.
    QByteArray out(reinterpret_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
    // The IPTC segment goes in last, directly behind the two bytes of the start marker, so the
    // Exif save above has no part in it.
    if (metadata.IptcCaption)
        out.insert(2, IptcSegment(*metadata.IptcCaption));
    return out;
}

// The properties are inserted as they are: they must be well-formed XML with special characters
// escaped, and can use the prefixes dc, exif and photoshop declared here.
std::string XmpPacket(const std::string& properties)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

QByteArray PngWithXmp(const QImage& picture, const std::string& packet)
{
    const QByteArray png = Png(picture);
    // Signature and header chunk, then the packet uncompressed in an iTXt
    // chunk, where Adobe's guide to storing XMP in files puts it for PNG.
    const qsizetype behindHeader = 8 + 12 + 13;
    // The keyword's 17 characters are followed by five zeros: its terminator, the compression flag
    // and method, and an empty language tag and translated keyword.
    const QByteArray xmp = QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + QByteArray::fromStdString(packet);
    return png.left(behindHeader) + Chunk("iTXt", xmp) + png.mid(behindHeader);
}

// Claims a size without holding any pixels, so a huge picture can be announced in a few bytes. The
// checksums are right, so a reader gets as far as the size.
QByteArray PngAnnouncing(std::uint32_t width, std::uint32_t height)
{
    QByteArray header;
    const std::uint32_t w = qToBigEndian(width), h = qToBigEndian(height);
    header.append(reinterpret_cast<const char*>(&w), 4).append(reinterpret_cast<const char*>(&h), 4);
    // Eight bits per channel, RGB colour, and the standard compression and filter without
    // interlacing.
    header.append("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", {}) + Chunk("IEND", {});
}

std::optional<TOpenedRecord> RecordOf(const QString& path)
{
    std::string packet;
    // The name's extension, not the content, picks the reader; a name that doesn't end in .png is
    // read through TExifData.
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        packet = ReadPngXmpPacket(ReadBytes(path)).value_or(std::string());
    } else {
        TExifData exif;
        exif.LoadFromGraphic(QFile::encodeName(path).toStdString());
        packet = exif.XMPPacket().RawXML();
    }
    xml::Document tree;
    tree.LoadFromXML(packet);
    const auto items = ReadSettingsItems(tree.DocumentNode());
    const auto caption = ReadCaption(tree.DocumentNode());
    // Both the settings and the caption have to be there; one without the other counts as no
    // record.
    if (!items || !caption)
        return std::nullopt;
    TOpenedRecord record;
    // Carriage returns are dropped, so a caption stored as "a\r\nb" compares equal to "a\nb".
    for (const char c : *caption)
        if (c != '\r')
            record.Caption += c;
    DescriptionSettings& s = record.Settings;
    // Kept as stored, so that a value no save writes compares unequal.
    s.BarPosition = static_cast<EBarPosition>(ReadIntegerSetting(*items, kKeyPosition).value_or(-1));
    // An absent value becomes -1 here and below, rather than a default that could hide its
    // absence.
    s.BarRatio = ReadBarRatio(*items).value_or(-1);
    s.OriginalHeight = ReadIntegerSetting(*items, kKeyOriginalHeight).value_or(-1);
    s.TextAlign = ReadIntegerSetting(*items, kKeyTextAlign).value_or(-1);
    s.TextScale = ReadTrackBarSetting(*items, kKeyScale).value_or(-1);
    s.Margins = ReadTrackBarSetting(*items, kKeyMargins).value_or(-1);
    return record;
}

} // namespace qm::test
