// Arbitrary bytes read as a phone or web picture: the HEIF boxes and WebP
// chunks walked for their Exif (and its orientation), XMP and colour
// profile, and a HEIF or WebP picture decoded. Errors are fine; crashes, leaks and hangs are not.

#include "files/HeifCodec.h"
#include "files/PhotoItems.h"
#include "files/WebpCodec.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/WebpCoding.h"
#include "platform/Exceptions.h"

#include <libheif/heif.h>

#include <cstddef>
#include <cstdint>

namespace {

// The decode takes pictures up to the format's bound (2^27 pixels), more
// than a fuzzing run can wait for; a larger one has only its boxes walked.
constexpr std::int64_t kMaxFuzzedPixels = std::int64_t(1) << 22;
constexpr int kMaxFuzzedSide = 16383;

bool AnnouncesFewPixels(const qm::TFileBytes& bytes)
{
    heif_context* context = heif_context_alloc();
    bool few = false;
    if (heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr).code ==
        heif_error_Ok) {
        heif_image_handle* primary = nullptr;
        if (heif_context_get_primary_image_handle(context, &primary).code == heif_error_Ok) {
            few = std::int64_t(heif_image_handle_get_width(primary)) * heif_image_handle_get_height(primary) <=
                  kMaxFuzzedPixels;
            heif_image_handle_release(primary);
        }
    }
    heif_context_free(context);
    return few;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::TFileBytes bytes(data, data + size);
    try {
        (void)qm::ExifOrientation(qm::ExifTiffOf(bytes));
        (void)qm::ItemPacketOf(bytes);
        if (qm::IsWebpData(bytes)) {
            (void)qm::WebpMetadataOf(bytes);
            // As the inspector's restore decodes it.
            (void)qm::DecodeWebpPixels(bytes.data(), bytes.size(), kMaxFuzzedSide, kMaxFuzzedPixels);
        }
        if (qm::IsHeifData(bytes) && AnnouncesFewPixels(bytes))
            (void)qm::DecodeHeif(bytes, QStringLiteral("fuzzed.heic"));
    } catch (const qm::Exception&) {
        // A clear error is what bad input gets.
    }
    return 0;
}
