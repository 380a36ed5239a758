#pragma once
// Small photos made in the tests of the caption command: JPEGs with chosen
// Exif tags, XMP packet and IPTC caption, and what a captioned file holds.

#include "description/Record.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// A picture whose every row has its own colour, opaque.
QImage Rows(int width, int height);
QByteArray Jpeg(const QImage& picture);
QByteArray Png(const QImage& picture);

struct TPhotoMetadata {
    // Exif tags as text: ("Make", "Canon"); numbers as written by
    // ExifNumber below.
    std::vector<std::pair<std::string, std::string>> AsciiTags;
    std::optional<std::string> XmpPacket;
    std::optional<std::string> IptcCaption;
    std::optional<std::uint16_t> Orientation;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> FNumber; // a fraction
};

// The JPEG with the metadata written into it.
QByteArray WithMetadata(const QByteArray& jpeg, const TPhotoMetadata& metadata);

// An XMP packet whose rdf:Description holds the given property elements.
std::string XmpPacket(const std::string& properties);

// The PNG of the picture with the packet, as it is, in its XMP chunk.
QByteArray PngWithXmp(const QImage& picture, const std::string& packet);

// A PNG whose header announces width x height pixels and that holds no data.
QByteArray PngAnnouncing(std::uint32_t width, std::uint32_t height);

// What the window's open would restore from a file.
struct TOpenedRecord {
    std::string Caption; // lines joined by line feeds
    DescriptionSettings Settings;
};
std::optional<TOpenedRecord> RecordOf(const QString& path);

} // namespace qm::test
