#pragma once
// Grid HEIC files as phones write them: the picture coded as tiles of a
// fixed size, each an item of its own, gathered by a grid item that may
// turn them with 'irot', with Exif and XMP items describing the grid and,
// if asked, a thumbnail. libheif writes single pictures only, so the tiles
// are coded through it one at a time and the file is put together here.

#include "metadata/HeifBoxes.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

struct TGridSample {
    QImage Picture; // as it is shown, upright
    int TileWidth = 64, TileHeight = 64;
    int QuarterTurns = 0; // anticlockwise, as 'irot' counts them
    std::vector<std::uint8_t> ExifTiff;
    std::string Xmp;
    bool Thumbnail = false;
};

THeifBytes MakeGridHeic(const TGridSample& sample);

} // namespace qm::test
