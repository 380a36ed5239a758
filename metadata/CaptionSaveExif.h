#pragma once
// The Exif TIFF structure of a saved picture: everything the camera wrote
// stays where it was, so that offsets inside maker notes, which many
// cameras count from places only they know, stay valid. Only fixed-size
// values are patched in place; the caption's text, which needs room, is put
// at the end of the structure, and when the first directory needs one more
// entry, it is rewritten there too and the header pointed at it.

#include "metadata/CaptionSaveIcc.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// Neither HEIF items nor WebP or PNG chunks bound the Exif as a JPEG
// segment does; this keeps an edit from growing without end.
inline constexpr std::size_t kMaxUnboundedExifSize = std::size_t(64) << 20;

struct TExifCaptionEdit {
    // Size of the saved picture.
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    // The plain caption, UTF-8, for ImageDescription; nothing removes it.
    std::optional<std::string> Caption;
};

struct TExifCaptionResult {
    TBytes Tiff;
    // The caption did not fit into maxSize; ImageDescription was removed.
    bool CaptionLeftOut = false;
};

// Edits the TIFF structure behind an Exif segment's "Exif\0\0" header:
//   - Orientation set to 1, since the saved pixels stand upright;
//   - ImageWidth/ImageLength (when present) and PixelXDimension/
//     PixelYDimension set to the saved size (a SHORT that cannot hold the
//     value becomes a LONG);
//   - the thumbnail directory unlinked, its bytes dropped when they are the
//     structure's tail, since it shows the picture without its caption;
//   - ImageDescription set to the caption or removed.
// The result is at most maxSize bytes. EInvalidTiffData when the header or
// the first directory cannot be read; other directories that cannot be read
// are left as they are.
TExifCaptionResult EditExifForCaption(const TBytes& tiff, const TExifCaptionEdit& edit, std::size_t maxSize);

// The first directory's ImageDescription, up to its first NUL, as UTF-8
// (text that is not UTF-8 is read as Windows-1252, as readers take it);
// nothing when there is none or the structure cannot be read.
std::optional<std::string> ExifImageDescription(const TBytes& tiff);

// The first directory's Orientation, 1 to 8 (TIFF 6.0); 1 when there is
// none, it holds no such value or the structure cannot be read.
int ExifOrientation(const TBytes& tiff);

} // namespace qm
