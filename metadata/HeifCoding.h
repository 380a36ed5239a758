#pragma once
// A HEIF picture's pixels through libheif: the primary image decoded
// upright (its rotation, mirror and crop applied), and a picture encoded as
// a new primary image with the given metadata items, at the quality every
// save and restore uses.

#include "metadata/HeifItems.h"
#include "metadata/RgbPicture.h"

#include <functional>
#include <memory>

struct heif_color_profile_nclx;

namespace qm {

// HEVC for HEIC and HEIF, AV1 for AVIF.
enum class EHeifCoding { Hevc, Av1 };

// What the file's main brand says its pictures are coded with.
EHeifCoding HeifCodingOf(const std::uint8_t* data, std::size_t size);

// Called with the primary image's size before anything is decoded; raises
// to refuse it.
using THeifSizeCheck = std::function<void(int width, int height)>;

// The bits a sample a deep picture is encoded with in HEVC: the Main 10
// profile, which phones write. AV1 pictures keep 8: Debian's libaom stops
// the process on the 10-bit 4:2:0 pictures libheif hands it.
inline constexpr int kHevcDeepBits = 10;

// The primary image, upright, with alpha when it has an alpha image: deep
// (its samples scaled to 16 bits) when it has more than 8 bits a sample and
// keepDeep, else 8 bits a sample. Images announced with a side beyond
// maxSide are refused by the library before it sets memory aside.
// EInvalidHeifData with libheif's reason when the file cannot be decoded.
TRgbPicture DecodeHeifPixels(const std::uint8_t* data, std::size_t size, int maxSide, const THeifSizeCheck& check,
                             bool keepDeep);

// The nclx colour box's code points as the profile libheif codes with.
using THeifNclxProfile = std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)>;
THeifNclxProfile NclxProfileOf(const THeifNclx& nclx);

// The picture as a HEIF file of one primary image with metadata's Exif
// (its TIFF structure), XMP and colour boxes (ICC, nclx or both), a deep
// picture with kHevcDeepBits a sample. Nothing is written.
// EPictureCodingError with libheif's reason, or for a deep AV1 picture.
std::vector<std::uint8_t> EncodeHeifPixels(const TRgbRows& picture, EHeifCoding coding, const THeifMetadata& metadata);

} // namespace qm
