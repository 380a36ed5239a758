#pragma once
// Pictures built in the tests of the metadata container: JPEG streams made
// of chosen segments, XMP packets that say which one they are, and file
// helpers.

#include "metadata/TiffTags.h"
#include "metadata/TiffWriter.h"
#include "platform/Streams.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qm::fixtures {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// FF, marker, big-endian length, data.
inline Bytes Segment(std::uint8_t marker, const Bytes& data)
{
    const std::size_t length = data.size() + 2;
    return Cat({{0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)}, data});
}

inline const std::string_view XMPSignatureText{"http://ns.adobe.com/xap/1.0/\0", 29};

// A small well-formed packet whose dc:format names it.
inline std::string Packet(std::string_view name)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>" +
           std::string(name) + "</dc:format></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

inline Bytes XMPSegment(std::string_view packetText)
{
    return Segment(0xE1, Cat({ToBytes(XMPSignatureText), ToBytes(packetText)}));
}

// An extended XMP segment: signature, the GUID padded to 32 characters with
// zeros, the full length and this part's offset, then the text.
inline Bytes ExtendedXMPSegment(std::string_view guid, std::string_view text)
{
    std::string id(guid);
    id.resize(32, '0');
    const auto n = static_cast<std::uint32_t>(text.size());
    const Bytes lengthAndOffset{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n),
                                0, 0, 0, 0};
    return Segment(0xE1, Cat({ToBytes(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35)), ToBytes(id),
                              lengthAndOffset, ToBytes(text)}));
}

// A TIFF structure whose first directory holds an orientation tag and, when
// given, the packet as tag 700.
inline Bytes ExifTiff(std::string_view packetText = {})
{
    TTiffContent content;
    content.Endianness = TEndianness::BigEndian;
    content.Section(TExifSectionKind::esGeneral).Set(MakeUnsignedTag(0x0112, 1, content.Endianness));
    if (!packetText.empty()) {
        TExifTag xmp;
        xmp.ID = ttag::XMP;
        xmp.DataType = tdByte;
        xmp.ElementCount = static_cast<std::uint32_t>(packetText.size());
        xmp.Data = ToBytes(packetText);
        content.Section(TExifSectionKind::esGeneral).Set(xmp);
    }
    TMemoryStream out;
    WriteTiffStructure(out, content);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

inline Bytes ExifSegment(std::string_view packetText = {})
{
    return Segment(0xE1, Cat({ToBytes(std::string_view("Exif\0\0", 6)), ExifTiff(packetText)}));
}

inline Bytes App0() { return Segment(0xE0, ToBytes(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14))); }

// Frame header (8-bit, 640 wide, 480 high, one component), scan header,
// scanBytes bytes of entropy-coded data without markers, EOI.
inline Bytes PictureTail(std::size_t scanBytes = 64)
{
    Bytes tail = Cat({Segment(0xDB, Bytes(65, 1)), Segment(0xC0, {8, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0}),
                      Segment(0xDA, {1, 1, 0, 0, 63, 0})});
    for (std::size_t i = 0; i < scanBytes; ++i)
        tail.push_back(static_cast<std::uint8_t>(i % 251));
    tail.insert(tail.end(), {0xFF, 0xD9});
    return tail;
}

// SOI, the segments, then the picture.
inline Bytes Jpeg(std::initializer_list<Bytes> segments, std::size_t scanBytes = 64)
{
    Bytes jpeg{0xFF, 0xD8};
    for (const Bytes& segment : segments)
        jpeg.insert(jpeg.end(), segment.begin(), segment.end());
    const Bytes tail = PictureTail(scanBytes);
    jpeg.insert(jpeg.end(), tail.begin(), tail.end());
    return jpeg;
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Everything from the first SOS marker on: the compressed picture data.
inline Bytes CompressedData(const Bytes& jpeg)
{
    for (std::size_t i = 2; i + 1 < jpeg.size();) {
        if (jpeg[i] != 0xFF)
            return {};
        const std::uint8_t marker = jpeg[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA)
            return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(i), jpeg.end());
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= jpeg.size())
            return {};
        i += 2 + static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    return {};
}

} // namespace qm::fixtures
