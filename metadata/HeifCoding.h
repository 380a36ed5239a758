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

// The primary image, upright, 8 bits a sample, with alpha when it has an
// alpha image. Images announced with a side beyond maxSide are refused by
// the library before it sets memory aside. EInvalidHeifData with
// libheif's reason when the file cannot be decoded.
TRgbPicture DecodeHeifPixels(const std::uint8_t* data, std::size_t size, int maxSide, const THeifSizeCheck& check);

// The nclx colour box's code points as the profile libheif codes with.
using THeifNclxProfile = std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)>;
THeifNclxProfile NclxProfileOf(const THeifNclx& nclx);

// The picture as a HEIF file of one primary image with metadata's Exif
// (its TIFF structure), XMP and colour boxes (ICC, nclx or both). Nothing
// is written. EPictureCodingError with libheif's reason.
std::vector<std::uint8_t> EncodeHeifPixels(const TRgbRows& picture, EHeifCoding coding, const THeifMetadata& metadata);

} // namespace qm
