// Arbitrary bytes as a photo's TIFF structure (a TIFF file, or the body of
// an Exif block): its camera data read and laid out as Exif for a save in
// another format, and written beside the first directory of a small TIFF as
// Qt writes one, and of the bytes themselves, as a TIFF save does with a
// photo's camera data (its maker note kept at its offset). Errors are fine;
// crashes, leaks and hangs are not, nor a refused rewrite that wrote
// anything.

#include "metadata/CameraExif.h"
#include "metadata/TiffRewrite.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Little-endian, a strip of 2 x 1 grey pixels right behind the header, the
// directory behind it (TIFF 6.0, section 2).
std::vector<std::uint8_t> SmallTiff()
{
    constexpr unsigned kShort = 3, kLong = 4;
    struct TEntry {
        unsigned Tag, Type;
        std::uint32_t Value;
    };
    const TEntry entries[] = {{256, kShort, 2}, {257, kShort, 1}, {258, kShort, 8}, {259, kShort, 1}, {262, kShort, 1},
                              {273, kLong, 8},  {277, kShort, 1}, {278, kShort, 1}, {279, kLong, 2}};
    std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0};
    Put32(tiff, 10);
    tiff.insert(tiff.end(), {0x20, 0xE0});
    Put16(tiff, sizeof entries / sizeof entries[0]);
    for (const TEntry& entry : entries) {
        Put16(tiff, entry.Tag);
        Put16(tiff, entry.Type);
        Put32(tiff, 1);
        if (entry.Type == kShort) {
            Put16(tiff, entry.Value);
            Put16(tiff, 0);
        } else {
            Put32(tiff, entry.Value);
        }
    }
    Put32(tiff, 0);
    return tiff;
}

constexpr std::string_view kPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::TBytes bytes(data, data + size);
    std::optional<qm::TTiffContent> camera;
    try {
        camera = qm::ReadCameraData(bytes);
        (void)qm::ExifOfTiffFile(bytes);
    } catch (const qm::Exception&) {
    }
    if (!camera)
        return 0;
    const qm::TTiffContent forTiff = qm::ForTiffFile(*camera);
    static const std::vector<std::uint8_t> small = SmallTiff();
    for (const std::vector<std::uint8_t>* target : {&small, &bytes}) {
        qm::TUserMemoryStream in(target->data(), target->size());
        qm::TMemoryStream out;
        try {
            qm::RewriteTiffXMP(in, out,
                               std::span(reinterpret_cast<const std::uint8_t*>(kPacket.data()), kPacket.size()),
                               &forTiff);
        } catch (const qm::Exception&) {
            if (out.Size() != 0)
                __builtin_trap();
        }
    }
    return 0;
}
