// Arbitrary bytes read as a phone or web picture: the HEIF boxes and WebP
// chunks walked for their Exif, XMP and colour profile, and a HEIF picture
// decoded. Errors are fine; crashes, leaks and hangs are not.

#include "files/HeifCodec.h"
#include "files/PhotoItems.h"
#include "files/WebpCodec.h"
#include "platform/Exceptions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::TFileBytes bytes(data, data + size);
    try {
        (void)qm::ExifTiffOf(bytes);
        (void)qm::ItemPacketOf(bytes);
        if (qm::IsWebpData(bytes))
            (void)qm::WebpMetadataOf(bytes);
        if (qm::IsHeifData(bytes))
            (void)qm::DecodeHeif(bytes, QStringLiteral("fuzzed.heic"));
    } catch (const qm::Exception&) {
        // A clear error is what bad input gets.
    }
    return 0;
}
