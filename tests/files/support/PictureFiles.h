#pragma once
// Picture files made and taken apart in the tests of the open and save
// commands: JPEG bytes with a chosen XMP segment, packets that hold a chosen
// description record, and the record read back out of a saved file.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// Qt's decoding, turned upright as the window turns it.
QImage Decoded(const QString& path);

// A PNG whose header announces width x height pixels (8-bit RGB) and whose
// image data is empty.
QByteArray PngAnnouncing(std::uint32_t width, std::uint32_t height);

// A picture whose every row has its own colour, opaque.
QImage Stripes(int width, int height);

// The picture as JPEG (quality 100) or in the format of `format`.
QByteArray Encoded(const QImage& picture, const char* format = "JPG");

// The JPEG with an XMP segment holding `packet` right behind its start of image.
QByteArray WithXmpSegment(const QByteArray& jpeg, const QByteArray& packet);

// The packet of the first XMP segment of a JPEG; nothing without one.
std::optional<QByteArray> XmpPacketOf(const QByteArray& jpeg);

// A packet with one rdf:Description. `caption` is the content of the caption
// element as written (nothing: no dc:description); `items` the bag's items
// (nothing: no dc:subject). `wrapper` names the top-level element.
std::string RecordPacket(std::optional<std::string> caption, std::optional<std::vector<std::string>> items,
                         const std::string& wrapper = "x:xmpmeta");

// What a saved packet holds: the caption element's text as stored (escaped
// once more by the serialiser, so read back once) and the bag's items.
struct StoredRecord {
    std::optional<std::string> CaptionElementText;
    std::vector<std::string> Items;
};
StoredRecord RecordOf(const QByteArray& packet);

} // namespace qm::test
