#pragma once
// A grid photo's tiles coded one at a time: each is encoded as a picture of
// its own through libheif and its decoder configuration ('hvcC') and coded
// bytes lifted out of that file, ready to stand in a grid beside tiles that
// were coded elsewhere (ISO/IEC 23008-12, 6.6.2.3: a grid's tiles are items
// of their own, each with its own configuration).

#include "metadata/HeifBoxes.h"
#include "metadata/HeifItems.h"

#include <QImage>
#include <QRect>

#include <optional>

namespace qm {

struct THevcTile {
    THeifBytes HvcC; // the whole 'hvcC' box
    THeifBytes Data; // the coded picture, as an item holds it
};

// How new tiles are coded to sit beside a photo's own.
struct TTileCoding {
    int Width = 0, Height = 0;
    int ChromaFormat = 1; // as in 'hvcC': 1: 4:2:0, 2: 4:2:2, 3: 4:4:4
    std::optional<THeifNclx> Nclx; // the photo's matrix, so that the colours agree
};

// The area of the picture coded as one tile of the coding's size; where the
// area reaches past the picture, its last column and row are repeated (a
// grid crops them away, and repeating codes smaller than black). Raises
// EPictureFileError when the encoder fails or does not give an 8-bit
// picture of the tile's size and chroma format.
THevcTile EncodeHevcTile(const QImage& picture, const QRect& area, const TTileCoding& coding);

} // namespace qm
