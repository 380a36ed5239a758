#pragma once
// A save that keeps a grid photo's coded tiles (ISO/IEC 23008-12, 6.6.2.3:
// a phone's HEIC is a grid of independently coded HEVC tiles). With the bar
// below the photo, every tile row wholly within the photo is copied into
// the new file as it was coded; only the bar's tile rows, and the row at the
// seam that holds the photo's last rows and the bar's first, are encoded,
// at the photo's tile size, chroma format and bit depth.
//
//   source grid:  | tile row 0 | ... | tile row k-1 | row k: photo + padding |
//   new grid:     | tile row 0 | ... | tile row k-1 | row k: photo + bar | bar rows ... |
//                   copied, byte for byte            decoded, joined, encoded

#include "files/PictureCodec.h"
#include "metadata/HeifItems.h"

#include <QByteArray>
#include <QImage>

#include <string>
#include <vector>

namespace qm {

// What a save that tried to keep the tiles did.
struct THeifKeptTiles {
    // The new file; empty when the tiles could not be kept.
    QByteArray Heif;
    // Why they could not, in a few words; empty when they were kept.
    std::string NotKept;
};

// Whether the bytes are a HEIF whose primary image is a grid: a save may
// then keep its tiles, and says why when it does not.
bool IsHeifGrid(const TFileBytes& source);

// The composed picture (the photo's rows photoTop to photoTop + photoRows,
// which are the source's rows sourceTop on, and the bar) as a HEIF that
// keeps the source grid's tiles. The metadata's Exif and XMP become its
// items; the colour boxes are the source's. Nothing is written. A source or
// a composition whose tiles cannot be kept gives the reason, not an error.
THeifKeptTiles EncodeHeifKeepingTiles(const TFileBytes& source, int sourceTop, const QImage& composed, int photoTop,
                                      int photoRows, const THeifMetadata& metadata);

} // namespace qm
