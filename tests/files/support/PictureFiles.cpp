/*
 * Makes small pictures and XMP packets for tests and reads them back. Pictures are encoded through
 * Qt or, where only a header matters, put together chunk by chunk with their checksums. A packet
 * from RecordPacket can be placed in a JPEG with WithXmpSegment, fetched again with XmpPacketOf
 * and turned into its caption and items by RecordOf. Failures along the way are reported as test
 * failures in some helpers and through an empty result in others.
 */
#include "files/support/PictureFiles.h"

#include "description/Record.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

#include <cstdint>

namespace qm::test {
namespace {

void AppendBigEndian32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// The CRC-32 that PNG uses, bit by bit from the lowest. The subtraction makes a mask of all ones
// when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t Crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk is
// therefore 12 bytes long.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    AppendBigEndian32(chunk, std::uint32_t(data.size()));
    const QByteArray body = QByteArray(type) + data;
    chunk.append(body);
    AppendBigEndian32(chunk, Crc32(body));
    return chunk;
}


// The 29 bytes include the closing NUL, which is part of the identifier and separates it from the
// packet.
const QByteArray kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);

} // namespace

// A file that cannot be opened is recorded as a failure and yields no bytes; the caller goes on.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A failed assertion leaves only this function, so the calling test continues unless it checks for
// fatal failures.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The size is only claimed: IDAT is empty, so the file is 57 bytes long whatever the width and
// height. Useful where a reader must judge a picture by its header.
QByteArray PngAnnouncing(std::uint32_t width, std::uint32_t height)
{
    QByteArray header;
    AppendBigEndian32(header, width);
    AppendBigEndian32(header, height);
    header.append(QByteArray("\x08\x02\x00\x00\x00", 5));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", {}) +
           PngChunk("IEND", {});
}

// Applies the orientation stored in the file. A file that cannot be read gives a null image and no
// test failure.
QImage Decoded(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Each row has a single colour: row 0 is (0, 40, 200), row 1 (37, 131, 213). As 37 is odd, red
// does not repeat within 256 rows, so a picture shifted up or down shows.
QImage Stripes(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const QRgb colour = qRgb((y * 37) % 256, (y * 91 + 40) % 256, (y * 13 + 200) % 256);
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::fill(line, line + width, colour);
    }
    return picture;
}

QByteArray Encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    return bytes;
}

QByteArray WithXmpSegment(const QByteArray& jpeg, const QByteArray& packet)
{
    const QByteArray data = kXmpSignature + packet;
    // The length includes its own two bytes, which leaves 65,535 - 2 - 29 = 65,504 bytes for the
    // packet.
    const int length = int(data.size()) + 2;
    EXPECT_LE(length, 0xFFFF);
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1)).append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(data);
    // Placed straight after the start of image, so XmpPacketOf finds this packet before one the
    // JPEG already had.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

std::optional<QByteArray> XmpPacketOf(const QByteArray& jpeg)
{
    // Segments behind the start of image, up to the start of scan.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        const QByteArray data = jpeg.mid(at + 4, length - 2);
        if (marker == 0xE1 && data.startsWith(kXmpSignature))
            return data.mid(kXmpSignature.size());
        // The marker's two bytes are not in the length. A 10-byte packet has length 41, so from
        // offset 2 the next segment is at 45.
        at += 2 + length;
    }
    return std::nullopt;
}

// Caption and items go in unescaped, so they must already be valid XML text. A missing argument
// leaves its property out, whereas an empty list still writes an empty bag.
std::string RecordPacket(std::optional<std::string> caption, std::optional<std::vector<std::string>> items,
                         const std::string& wrapper)
{
    std::string p = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<" + wrapper +
                    " xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    if (caption)
        p += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + *caption +
             "</rdf:li></rdf:Alt></dc:description>";
    if (items) {
        p += "<dc:subject><rdf:Bag>";
        for (const std::string& item : *items)
            p += "<rdf:li>" + item + "</rdf:li>";
        p += "</rdf:Bag></dc:subject>";
    }
    p += "</rdf:Description></rdf:RDF></" + wrapper + ">\n<?xpacket end=\"w\"?>";
    return p;
}

StoredRecord RecordOf(const QByteArray& packet)
{
    xml::Document document;
    document.LoadFromXML(std::string_view(packet.constData(), std::size_t(packet.size())));
    StoredRecord record;
    // Caption and items are looked up separately, so a packet with just one of them fills that
    // field and leaves the other as it was.
    if (const xml::NodePtr li = FindCaptionItem(document.DocumentNode()))
        record.CaptionElementText = li->Text();
    if (const std::unique_ptr<TItemList> items = ReadSettingsItems(document.DocumentNode()))
        record.Items = items->Items();
    return record;
}

} // namespace qm::test
