#include "metadata/CameraExif.h"

#include "metadata/FormatConstants.h"
#include "metadata/MetadataErrors.h"
#include "metadata/StreamIO.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <algorithm>
#include <array>

namespace qm {
namespace {

// The first directory's tags of Exif 2.32 that do not describe how the
// pixels are stored (TIFF 6.0 numbers): those that place the picture, which
// every TIFF has and which alone are no camera data, and those that
// describe the photo.
constexpr std::array<std::uint16_t, 4> kPlacingTags{
    0x0112, // Orientation
    0x011A, // XResolution
    0x011B, // YResolution
    0x0128, // ResolutionUnit
};
constexpr std::array<std::uint16_t, 7> kDescribingTags{
    0x010E, // ImageDescription
    0x010F, // Make
    0x0110, // Model
    0x0131, // Software
    0x0132, // DateTime
    0x013B, // Artist
    0x8298, // Copyright
};

constexpr std::uint16_t kYCbCrPositioning = 0x0213;

constexpr std::array<std::uint16_t, 4> kCompressedPictureTags{0x9101, 0x9102, ttag::ExifImageWidth,
                                                               ttag::ExifImageHeight};

template <std::size_t N>
bool IsOneOf(std::uint16_t id, const std::array<std::uint16_t, N>& tags)
{
    return std::find(tags.begin(), tags.end(), id) != tags.end();
}

TExifSection Movable(const TExifSection& section)
{
    TExifSection kept;
    for (const TExifTag& tag : section.Tags())
        if (!IsForeignOffsetTag(tag.ID))
            kept.Set(tag);
    return kept;
}

} // namespace

std::optional<TTiffContent> ReadCameraData(const TBytes& tiff)
{
    TTiffContent whole;
    try {
        TUserMemoryStream stream(tiff.data(), tiff.size());
        ReadTiffStructure(stream, whole);
    } catch (const EInvalidTiffData&) {
        return std::nullopt;
    }
    TTiffContent camera;
    camera.Endianness = whole.Endianness;
    for (const TExifTag& tag : whole.Section(TExifSectionKind::esGeneral).Tags())
        if (IsOneOf(tag.ID, kDescribingTags) || IsOneOf(tag.ID, kPlacingTags))
            camera.Section(TExifSectionKind::esGeneral).Set(tag);
    for (const TExifSectionKind kind : {TExifSectionKind::esDetails, TExifSectionKind::esInterop, TExifSectionKind::esGPS})
        camera.Section(kind) = Movable(whole.Section(kind));
    camera.MakerNoteOffset = whole.MakerNoteOffset;
    return camera;
}

bool HoldsCameraData(const TTiffContent& camera)
{
    const auto& general = camera.Section(TExifSectionKind::esGeneral).Tags();
    return !camera.Section(TExifSectionKind::esDetails).Empty() || !camera.Section(TExifSectionKind::esGPS).Empty() ||
           std::any_of(general.begin(), general.end(),
                       [](const TExifTag& tag) { return IsOneOf(tag.ID, kDescribingTags); });
}

TTiffContent ForTiffFile(TTiffContent camera)
{
    for (const std::uint16_t id : kCompressedPictureTags)
        camera.Section(TExifSectionKind::esDetails).Remove(id);
    camera.Section(TExifSectionKind::esInterop).Clear();
    return camera;
}

TBytes ExifOfTiffFile(const TBytes& tiff)
{
    std::optional<TTiffContent> camera = ReadCameraData(tiff);
    if (!camera || !HoldsCameraData(*camera))
        return {};
    // A JPEG's Exif says where its chroma samples sit, as a camera's does:
    // centred, as JPEG writers code them; other formats' readers pass over it.
    camera->Section(TExifSectionKind::esGeneral).Set(MakeUnsignedTag(kYCbCrPositioning, 1, camera->Endianness));
    // The maker note keeps its offset where a JPEG segment can hold it
    // there; further on, the padding would cost the save its whole Exif.
    const TExifTag* makerNote = camera->Section(TExifSectionKind::esDetails).Find(ttag::MakerNote);
    const bool keepOffset = makerNote && camera->MakerNoteOffset &&
                            *camera->MakerNoteOffset + makerNote->Data.size() <=
                                MaxJPEGSegmentDataSize - ExifHeader.size();
    TMemoryStream out;
    WriteTiffStructure(out, *camera, keepOffset);
    return TBytes(out.Memory(), out.Memory() + out.Size());
}

} // namespace qm
