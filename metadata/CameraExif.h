#pragma once
// The camera's data that a photo's Exif carries from one file into another:
// the Exif, interoperability and GPS directories, and the first directory's
// tags that say what took the photo, when, by whom and how it stands. A
// TIFF holds these beside the tags of its own picture, which stay behind;
// every other format holds them as an Exif TIFF structure of their own.

#include "metadata/CaptionSaveIcc.h"
#include "metadata/TiffTags.h"

#include <optional>

namespace qm {

// The camera's data of a TIFF structure (a TIFF file or the body of an Exif
// block): no thumbnail, and no tag that locates bytes outside the tags,
// which a move would leave pointing nowhere; the maker note's offset in
// tiff comes along. Nothing when the header or the first directory cannot
// be read.
std::optional<TTiffContent> ReadCameraData(const TBytes& tiff);

// Whether the camera's data holds more than the photo's orientation and
// resolution, which every TIFF has.
bool HoldsCameraData(const TTiffContent& camera);

// The camera's data as a TIFF file's directories hold it: without the Exif
// tags that only describe a compressed picture (ComponentsConfiguration,
// CompressedBitsPerPixel, PixelXDimension, PixelYDimension), and without
// the interoperability directory, which serves the file rules of JPEG
// cameras and which readers refuse in a TIFF.
TTiffContent ForTiffFile(TTiffContent camera);

// A TIFF file's camera data as an Exif TIFF structure in the file's byte
// order, for a save in another format, with the YCbCrPositioning a JPEG's
// Exif holds; empty when it has none. Its maker note keeps its offset in
// the file when it ends within what a JPEG segment holds.
TBytes ExifOfTiffFile(const TBytes& tiff);

} // namespace qm
