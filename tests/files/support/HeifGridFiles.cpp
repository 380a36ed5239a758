/*
 * Builds a complete grid HEIC in memory from one picture. MakeGridHeic turns the picture into its
 * coded position, cuts it into tiles, has each encoded, and collects items, properties,
 * associations and references in one layout that is written as boxes at the end. Associations name
 * properties by their position in the list, counted from 1, so the order in which properties are
 * added matters. Item ids run on from the tiles to the optional Exif, XMP and thumbnail.
 */
#include "files/support/HeifGridFiles.h"

#include "files/HeifTiles.h"

#include <QTransform>

#include <algorithm>

namespace qm::test {
namespace {

// The size is big-endian and includes the 8 bytes of size and type, so a one-byte 'irot' payload
// gives 00 00 00 09. A type shorter than four characters throws from at().
THeifBytes Box(const std::string& type, const THeifBytes& payload)
{
    const std::size_t size = payload.size() + 8;
    THeifBytes out(size);
    for (int i = 0; i < 4; ++i) {
        out[std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
        out[std::size_t(4 + i)] = std::uint8_t(type.at(std::size_t(i)));
    }
    std::copy(payload.begin(), payload.end(), out.begin() + 8);
    return out;
}

// sRGB primaries and transfer with the BT.601 matrix, full range: what
// phones write.
constexpr THeifNclx kPhoneNclx{1, 13, 6, true};

// Each code is a 16-bit field whose high byte is written as 0, so codes must stay below 256. The
// last byte, 0x80, has the full-range bit set.
THeifBytes NclxBox()
{
    return Box("colr", {'n', 'c', 'l', 'x', 0, std::uint8_t(kPhoneNclx.Primaries), 0, std::uint8_t(kPhoneNclx.Transfer), 0,
                        std::uint8_t(kPhoneNclx.Matrix), 0x80});
}

} // namespace

THeifBytes MakeGridHeic(const TGridSample& sample)
{
    // The tiles hold the picture as coded: turned back clockwise.
    const QImage coded = sample.Picture.transformed(QTransform().rotate(90.0 * sample.QuarterTurns));
    THeifGrid grid;
    // Rounds up so that a partly filled tile still counts: 200 pixels in tiles of 64 need (200 +
    // 63) / 64 = 4 columns. The output size below stays that of the picture, which crops the
    // excess.
    grid.Columns = std::uint32_t((coded.width() + sample.TileWidth - 1) / sample.TileWidth);
    grid.Rows = std::uint32_t((coded.height() + sample.TileHeight - 1) / sample.TileHeight);
    grid.OutputWidth = std::uint32_t(coded.width());
    grid.OutputHeight = std::uint32_t(coded.height());
    const TTileCoding coding{sample.TileWidth, sample.TileHeight, 1, kPhoneNclx};

    THeifLayout layout;
    layout.MajorBrand = "heic";
    layout.CompatibleBrands = {"mif1", "heic"};
    layout.Primary = 1;
    layout.Items.push_back({{1, "grid", "", "", "", "", 0, false}, HeifGridDescriptor(grid), true});
    // These become properties 1, 2 and 3: the grid's size, the colours and the tile size shared by
    // the tiles. The numbers used below depend on this order.
    layout.Properties = {HeifIspeBox(grid.OutputWidth, grid.OutputHeight), NclxBox(),
                         HeifIspeBox(std::uint32_t(sample.TileWidth), std::uint32_t(sample.TileHeight))};
    layout.Associations.push_back({1, {{1, false}, {2, false}}});
    if (sample.QuarterTurns != 0) {
        layout.Properties.push_back(Box("irot", {std::uint8_t(sample.QuarterTurns & 3)}));
        // The size right after the push is the new property's number, here 4. The last association
        // is still the grid's, as no tile has been added yet.
        layout.Associations.back().Associations.push_back({std::uint16_t(layout.Properties.size()), true});
    }
    THeifReference tiles{"dimg", 1, {}};
    std::uint32_t id = 2;
    // Tiles are listed row by row from the left, the order in which a grid places its references.
    for (std::uint32_t row = 0; row < grid.Rows; ++row)
        for (std::uint32_t column = 0; column < grid.Columns; ++column, ++id) {
            const QRect area(int(column) * sample.TileWidth, int(row) * sample.TileHeight, sample.TileWidth,
                             sample.TileHeight);
            const THevcTile tile = EncodeHevcTile(coded, area, coding);
            layout.Items.push_back({{id, "hvc1", "", "", "", "", 0, true}, tile.Data, false});
            layout.Properties.push_back(tile.HvcC);
            // Each tile points to its own decoder configuration, just added, and to the common
            // tile size, property 3. Without a turn the first tile's configuration is property 4,
            // with one it is 5.
            layout.Associations.push_back({id, {{std::uint16_t(layout.Properties.size()), true}, {3, false}}});
            tiles.To.push_back(id);
        }
    layout.References.push_back(tiles);
    if (!sample.ExifTiff.empty()) {
        // An Exif item starts with a 4-byte offset to the TIFF header; zero says it follows at
        // once.
        THeifBytes exif(4 + sample.ExifTiff.size(), 0);
        std::copy(sample.ExifTiff.begin(), sample.ExifTiff.end(), exif.begin() + 4);
        layout.Items.push_back({{id, "Exif", "", "", "", "", 0, false}, exif, false});
        // The id moves on only here, after the item above has used it, so whichever optional item
        // comes next gets a free one.
        layout.References.push_back({"cdsc", id++, {1}});
    }
    if (!sample.Xmp.empty()) {
        layout.Items.push_back({{id, "mime", "", "application/rdf+xml", "", "", 0, false},
                                THeifBytes(sample.Xmp.begin(), sample.Xmp.end()), false});
        layout.References.push_back({"cdsc", id++, {1}});
    }
    if (sample.Thumbnail) {
        // libheif wraps pictures shorter than 64 rows in a grid of its own.
        const int height = std::max(64, (128 * coded.height() / coded.width() + 1) / 2 * 2);
        const QImage small = coded.scaled(128, height);
        const THevcTile tile = EncodeHevcTile(small, small.rect(), {128, height, 1, kPhoneNclx});
        layout.Items.push_back({{id, "hvc1", "", "", "", "", 0, false}, tile.Data, false});
        layout.Properties.push_back(tile.HvcC);
        layout.Properties.push_back(HeifIspeBox(128, std::uint32_t(height)));
        layout.Associations.push_back({id, {{std::uint16_t(layout.Properties.size() - 1), true},
                                            {std::uint16_t(layout.Properties.size()), false}}});
        layout.References.push_back({"thmb", id++, {1}});
    }
    return WriteHeifBoxes(layout);
}

} // namespace qm::test
