/*
 * Fills one THeifMetadata from a HEIF file held in memory, using libheif's item and colour profile
 * calls. A cheap test of the first bytes tells whether the data is HEIF at all; the full read
 * opens a context over the caller's buffer, takes the primary image's handle and queries
 * everything through it. A file that cannot be opened or has no primary image raises an error,
 * whereas an item or colour box that cannot be read is left out of the result.
 */
#include "metadata/HeifItems.h"

#include "metadata/MetadataErrors.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qm {
namespace {

constexpr const char* kXmpContentType = "application/rdf+xml";

struct TContextFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
};
struct THandleRelease {
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
};

void Check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        throw EInvalidHeifData(error.message ? error.message : "the HEIF boxes cannot be read");
}

std::vector<std::uint8_t> ItemBytes(const heif_image_handle* handle, heif_item_id id)
{
    // A size of 0 and a failed read both end in an empty vector, so to callers an unreadable item
    // looks like a missing one.
    std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle, id));
    if (data.empty() || heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return {};
    return data;
}

std::vector<heif_item_id> ItemsOfType(const heif_image_handle* handle, const char* type)
{
    // The first call only counts, the second fills the list. A negative count is raised to 0
    // because the cast to size_t would make it enormous.
    std::vector<heif_item_id> ids(std::size_t(std::max(0, heif_image_handle_get_number_of_metadata_blocks(handle, type))));
    if (!ids.empty())
        ids.resize(std::size_t(heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), int(ids.size()))));
    return ids;
}

bool StartsTiff(const std::vector<std::uint8_t>& item, std::size_t at)
{
    // The position is compared first: with at beyond the end, the subtraction would wrap around to
    // a huge number and pass the length test.
    if (at > item.size() || item.size() - at < 4)
        return false;
    const std::uint8_t* p = item.data() + at;
    return (p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) || (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42);
}

// An Exif item begins with the offset of the TIFF header behind its own
// four bytes (ISO/IEC 23008-12 A.2.1); writers differ in whether
// "Exif\0\0" stands between, and some leave the offset 0 before it.
std::vector<std::uint8_t> TiffOfExifItem(const std::vector<std::uint8_t>& item)
{
    constexpr std::size_t kOffsetField = 4, kSearched = 16;
    if (item.size() < kOffsetField)
        return {};
    const std::size_t offset = std::size_t(item[0]) << 24 | std::size_t(item[1]) << 16 | std::size_t(item[2]) << 8 | item[3];
    // With offset 6 the header is expected at 4 + 6 = 10, just behind "Exif\0\0". An offset beyond
    // the item is replaced by the item's end, where StartsTiff fails and the search below takes
    // over.
    std::size_t at = offset < item.size() ? kOffsetField + offset : item.size();
    // Tries positions 4 to 20 in turn when the offset misleads: an offset of 0 before "Exif\0\0"
    // points at 4, and the search finds the header at 10.
    for (std::size_t tried = kOffsetField; !StartsTiff(item, at) && tried <= kOffsetField + kSearched; ++tried)
        at = tried;
    if (!StartsTiff(item, at))
        return {};
    return {item.begin() + std::ptrdiff_t(at), item.end()};
}

} // namespace

bool IsHeifData(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kFileTypeBox = 12, kLooked = 64;
    if (size < kFileTypeBox)
        return false;
    // The cap at 64 bytes also keeps the cast to int in range for very large buffers.
    const heif_filetype_result type = heif_check_filetype(data, int(std::min(size, kLooked)));
    return type == heif_filetype_yes_supported || type == heif_filetype_yes_unsupported;
}

THeifMetadata ReadHeifMetadata(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<heif_context, TContextFree> context(heif_context_alloc());
    if (!context)
        throw std::bad_alloc();
    // The context refers to the caller's bytes instead of copying them, so data must stay valid
    // until this function returns; the result holds its own copies.
    Check(heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr));
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(context.get(), &primary));
    // Declared after the context so that it is released before it.
    const std::unique_ptr<heif_image_handle, THandleRelease> handle(primary);

    THeifMetadata metadata;
    // An Exif item without a TIFF header does not end the search; the next one gets its turn.
    for (const heif_item_id id : ItemsOfType(primary, "Exif")) {
        metadata.ExifTiff = TiffOfExifItem(ItemBytes(primary, id));
        if (!metadata.ExifTiff.empty())
            break;
    }
    for (const heif_item_id id : ItemsOfType(primary, "mime")) {
        const char* type = heif_image_handle_get_metadata_content_type(primary, id);
        if (type && std::strcmp(type, kXmpContentType) == 0) {
            const std::vector<std::uint8_t> packet = ItemBytes(primary, id);
            metadata.Xmp.assign(packet.begin(), packet.end());
            break;
        }
    }
    metadata.Icc.resize(heif_image_handle_get_raw_color_profile_size(primary));
    // The vector already has its full size here, so after a failed read it is cleared, lest zero
    // bytes pass for a profile.
    if (!metadata.Icc.empty() && heif_image_handle_get_raw_color_profile(primary, metadata.Icc.data()).code != heif_error_Ok)
        metadata.Icc.clear();
    // libheif hands out the profile it allocated even when it refuses one of
    // its values (a reserved colour primaries code, say), so it is freed
    // whatever the answer.
    heif_color_profile_nclx* nclxOut = nullptr;
    const heif_error nclxRead = heif_image_handle_get_nclx_color_profile(primary, &nclxOut);
    const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> nclx(
        nclxOut, &heif_nclx_color_profile_free);
    if (nclxRead.code == heif_error_Ok && nclx)
        metadata.Nclx = THeifNclx{std::uint16_t(nclx->color_primaries), std::uint16_t(nclx->transfer_characteristics),
                                  std::uint16_t(nclx->matrix_coefficients), nclx->full_range_flag != 0};
    return metadata;
}

} // namespace qm
