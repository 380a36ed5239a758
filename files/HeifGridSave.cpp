#include "files/HeifGridSave.h"

#include "files/FileErrors.h"
#include "files/HeifTiles.h"
#include "metadata/HeifBoxes.h"
#include "metadata/MetadataErrors.h"

#include <QTransform>

#include <algorithm>
#include <map>
#include <set>

namespace qm {
namespace {

// Why the tiles cannot be kept; caught within this file and turned into
// the save's note.
struct TRefusal {
    std::string Why;
};

[[noreturn]] void Refuse(std::string why)
{
    throw TRefusal{std::move(why)};
}

constexpr const char* kXmpContentType = "application/rdf+xml";

// A grid's picture is its tiles as they stand, cropped at the right and
// bottom; a property that changes it is one the bar would have to follow.
void CheckGridProperties(const THeifFile& file, const THeifItemProperties& grid)
{
    for (const THeifAssociation& association : grid.Associations) {
        if (association.Index == 0)
            continue;
        const THeifProperty& property = file.Properties[association.Index - 1];
        if (property.Type == "imir")
            Refuse("the file mirrors the photo");
        if (property.Type == "clap")
            Refuse("the file crops the photo");
        static const std::set<std::string> known = {"ispe", "colr", "pixi", "irot"};
        if (association.Essential && !known.count(property.Type))
            Refuse("the photo's grid has a property '" + property.Type + "' that must be understood");
    }
}

const THeifItemProperties* AssociationsOf(const THeifFile& file, std::uint32_t id)
{
    for (const THeifItemProperties& entry : file.Associations)
        if (entry.ItemId == id)
            return &entry;
    return nullptr;
}

struct TTileFormat {
    std::uint32_t Width = 0, Height = 0;
    THevcFormat Format;
};

TTileFormat CheckTiles(const THeifFile& file, const THeifGrid& grid)
{
    std::optional<TTileFormat> first;
    for (const std::uint32_t tile : grid.Tiles) {
        const THeifItem& item = *file.Item(tile);
        if (item.Type != "hvc1")
            Refuse("the photo's tiles are coded as '" + item.Type + "', not HEVC");
        const THeifProperty* ispe = file.PropertyOf(tile, "ispe");
        const THeifProperty* hvcC = file.PropertyOf(tile, "hvcC");
        const auto size = ispe ? HeifImageSize(*ispe) : std::nullopt;
        const auto format = hvcC ? HevcFormatOf(*hvcC) : std::nullopt;
        if (!size || !format)
            Refuse("a tile of the photo has no size or no decoder configuration");
        const TTileFormat found{size->first, size->second, *format};
        if (first && (found.Width != first->Width || found.Height != first->Height || !(found.Format == first->Format)))
            Refuse("the photo's tiles differ in size or coding");
        for (const THeifAssociation& association : AssociationsOf(file, tile)->Associations) {
            static const std::set<std::string> known = {"ispe", "hvcC", "colr", "pixi"};
            if (association.Index > 0 && association.Essential &&
                !known.count(file.Properties[association.Index - 1].Type))
                Refuse("a tile of the photo has a property '" + file.Properties[association.Index - 1].Type +
                       "' that must be understood");
        }
        first = found;
    }
    if (first->Format.ChromaFormat == 0)
        Refuse("the photo's tiles are monochrome");
    if (first->Format.LumaBitDepth != 8 || first->Format.ChromaBitDepth != 8)
        Refuse("the photo's tiles have " + std::to_string(first->Format.LumaBitDepth) + "-bit samples");
    // libheif codes a picture smaller than this as a grid of its own, which
    // cannot be a tile.
    constexpr std::uint32_t kSmallestTile = 64;
    if (first->Width < kSmallestTile || first->Height < kSmallestTile)
        Refuse("the photo's tiles are smaller than " + std::to_string(kSmallestTile) + " pixels");
    if (std::uint64_t(first->Width) * grid.Columns < grid.OutputWidth ||
        std::uint64_t(first->Height) * grid.Rows < grid.OutputHeight)
        Refuse("the photo's tiles do not cover its grid");
    if (std::uint64_t(first->Width) * (grid.Columns - 1) >= grid.OutputWidth ||
        std::uint64_t(first->Height) * (grid.Rows - 1) >= grid.OutputHeight)
        Refuse("the photo's grid has more tiles than its size needs");
    return *first;
}

// An alpha plane is part of the photo: a grid cannot be kept without it.
// HEVC names its auxiliary pictures by number (ISO/IEC 23008-2's AuxId: 1
// alpha), MPEG-B by word.
void RefuseAlpha(const THeifFile& file, std::uint32_t id)
{
    const THeifProperty* auxC = file.PropertyOf(id, "auxC");
    const THeifBytes payload = auxC ? auxC->Payload() : THeifBytes();
    const std::string type(payload.begin(), std::find(payload.begin(), payload.end(), std::uint8_t(0)));
    if (type.find("alpha") != std::string::npos || type == "urn:mpeg:hevc:2015:auxid:1")
        Refuse("the photo has an alpha plane");
}

struct TItemFate {
    std::set<std::uint32_t> Dropped;
};

// Thumbnails and auxiliary images show the photo without its bar: they are
// dropped, with what belongs to them. The grid's Exif and XMP are written
// anew. Anything else would be lost without a word, so it is a refusal.
TItemFate ItemFates(const THeifFile& file, const THeifGrid& grid)
{
    std::set<std::uint32_t> kept(grid.Tiles.begin(), grid.Tiles.end());
    kept.insert(file.Primary);
    TItemFate fate;
    for (const std::uint32_t id : file.Referring(file.Primary, "thmb"))
        if (!kept.count(id))
            fate.Dropped.insert(id);
    for (const std::uint32_t id : file.Referring(file.Primary, "auxl"))
        if (!kept.count(id)) {
            RefuseAlpha(file, id);
            fate.Dropped.insert(id);
        }
    // What the dropped images are made of, and what describes them.
    for (bool grown = true; grown;) {
        grown = false;
        for (const THeifReference& reference : file.References) {
            if (reference.Type == "dimg" && fate.Dropped.count(reference.From))
                for (const std::uint32_t to : reference.To)
                    grown |= !kept.count(to) && fate.Dropped.insert(to).second;
            if (!kept.count(reference.From) && !fate.Dropped.count(reference.From) &&
                std::any_of(reference.To.begin(), reference.To.end(), [&](std::uint32_t to) { return fate.Dropped.count(to) > 0; }))
                grown |= fate.Dropped.insert(reference.From).second;
        }
    }
    const std::vector<std::uint32_t> described = file.Referring(file.Primary, "cdsc");
    for (const THeifItem& item : file.Items) {
        if (kept.count(item.Id) || fate.Dropped.count(item.Id))
            continue;
        const bool metadata = item.Type == "Exif" || (item.Type == "mime" && item.ContentType == kXmpContentType);
        if (metadata && std::find(described.begin(), described.end(), item.Id) != described.end())
            continue;
        Refuse("item " + std::to_string(item.Id) + " ('" + item.Type +
               (item.ContentType.empty() ? "" : " " + item.ContentType) + "') would be lost");
    }
    return fate;
}

// The new file's properties: the source's that kept items use, each once,
// and new ones, equal boxes shared.
class TPropertyTable
{
public:
    explicit TPropertyTable(const THeifFile& file) : FFile(file) {}

    std::uint16_t Old(std::uint16_t index)
    {
        const auto found = FOld.find(index);
        if (found != FOld.end())
            return found->second;
        return FOld[index] = New(FFile.Properties[index - 1].Box);
    }

    std::uint16_t New(const THeifBytes& box)
    {
        const std::string key(box.begin(), box.end());
        const auto found = FNew.find(key);
        if (found != FNew.end())
            return found->second;
        Boxes.push_back(box);
        if (Boxes.size() > 0x7FFF)
            Refuse("the new file would have too many properties");
        return FNew[key] = std::uint16_t(Boxes.size());
    }

    std::vector<THeifBytes> Boxes;

private:
    const THeifFile& FFile;
    std::map<std::uint16_t, std::uint16_t> FOld;
    std::map<std::string, std::uint16_t> FNew;
};

// The associations of a source item, in the new table, with a property
// type replaced by a new box.
std::vector<THeifAssociation> Carried(const THeifFile& file, std::uint32_t id, TPropertyTable& table,
                                      const std::string& replacedType, const THeifBytes& replacement)
{
    std::vector<THeifAssociation> carried;
    for (const THeifAssociation& association : AssociationsOf(file, id)->Associations) {
        if (association.Index == 0)
            continue;
        const bool replaced = file.Properties[association.Index - 1].Type == replacedType;
        carried.push_back({replaced ? table.New(replacement) : table.Old(association.Index), association.Essential});
    }
    return carried;
}

THeifKeptTiles Encode(const TFileBytes& source, int sourceTop, const QImage& composed, int photoTop, int photoRows,
                      const THeifMetadata& metadata)
{
    THeifFile file;
    THeifGrid grid;
    try {
        file = ReadHeifBoxes(source.data(), source.size());
        if (file.Item(file.Primary)->Type != "grid")
            Refuse("the photo is not a grid of tiles");
        grid = ReadHeifGrid(file, source.data(), source.size(), file.Primary);
    } catch (const EInvalidHeifData& e) {
        Refuse(std::string("its boxes cannot be followed (") + e.what() + ")");
    }
    const THeifItemProperties* gridProperties = AssociationsOf(file, file.Primary);
    if (!gridProperties || !file.PropertyOf(file.Primary, "ispe"))
        Refuse("the photo's grid has no size");
    CheckGridProperties(file, *gridProperties);
    const TTileFormat tiles = CheckTiles(file, grid);
    TItemFate fate = ItemFates(file, grid);
    if (composed.hasAlphaChannel())
        Refuse("the photo has transparency");

    // The work is done on the picture as the grid stores it: the composed
    // picture turned back as the file's 'irot' turns it for showing.
    const THeifProperty* irot = file.PropertyOf(file.Primary, "irot");
    const int turns = irot ? HeifQuarterTurns(*irot) : 0;
    const bool sideways = turns % 2 != 0;
    const int shownWidth = int(sideways ? grid.OutputHeight : grid.OutputWidth);
    const int shownHeight = int(sideways ? grid.OutputWidth : grid.OutputHeight);
    if (composed.width() != shownWidth)
        Refuse("the picture is not as wide as the photo's grid");
    if (sourceTop < 0 || std::int64_t(sourceTop) + photoRows > shownHeight)
        Refuse("the photo is not a run of the grid's rows");
    const QTransform back = QTransform().rotate(90.0 * turns);
    const QImage stored = composed.transformed(back);
    if (stored.isNull())
        Refuse("there is not enough memory to turn the picture");
    const auto storedRect = [&](const QRect& shown, const QSize& whole) {
        return QImage::trueMatrix(back, whole.width(), whole.height()).mapRect(QRectF(shown)).toAlignedRect();
    };
    // Where the photo lies in the new picture and in the source, as stored.
    const QRect photo = storedRect(QRect(0, photoTop, composed.width(), photoRows), composed.size());
    const QRect inSource = storedRect(QRect(0, sourceTop, shownWidth, photoRows), QSize(shownWidth, shownHeight));
    const int tileWidth = int(tiles.Width), tileHeight = int(tiles.Height);
    const QPoint shift = inSource.topLeft() - photo.topLeft();
    if (shift.x() % tileWidth != 0 || shift.y() % tileHeight != 0)
        Refuse("the bar is not a whole number of tiles (" + std::to_string(tileWidth) + " x " +
               std::to_string(tileHeight) + ") where the stored grid starts, at its top or left");
    const int outputRows = (stored.height() + tileHeight - 1) / tileHeight;
    const int outputColumns = (stored.width() + tileWidth - 1) / tileWidth;
    if (outputRows > 256 || outputColumns > 256)
        Refuse("the picture would be more than 256 tiles high or wide");

    THeifLayout layout;
    // The brands of what the new file holds: HEVC images. The source's may
    // promise parts it no longer has (a gain map, a sequence).
    layout.MajorBrand = "heic";
    layout.CompatibleBrands = {"mif1", "heic"};
    layout.Primary = 1;
    TPropertyTable table(file);
    THeifGrid output{std::uint32_t(outputRows), std::uint32_t(outputColumns), std::uint32_t(stored.width()),
                     std::uint32_t(stored.height()), {}};
    layout.Items.push_back({{1, "grid", "", "", "", "", 0, false}, HeifGridDescriptor(output), true});
    layout.Associations.push_back({1, Carried(file, file.Primary, table, "ispe",
                                              HeifIspeBox(output.OutputWidth, output.OutputHeight))});

    const TTileCoding coding{tileWidth, tileHeight, tiles.Format.ChromaFormat, metadata.Nclx};
    std::uint64_t copied = 0;
    std::uint32_t id = 2;
    for (int row = 0; row < outputRows; ++row)
        for (int column = 0; column < outputColumns; ++column, ++id) {
            const QRect area(column * tileWidth, row * tileHeight, tileWidth, tileHeight);
            // A tile whose shown part is all photo is the source's tile at
            // that place, when the source showed as much of it: at the
            // right and bottom edges both grids crop it alike.
            const QRect shown = area & stored.rect();
            const QRect from = area.translated(shift);
            const bool keep = photo.contains(shown) && inSource.contains(shown.translated(shift));
            THeifNewItem tile{{id, "hvc1", "", "", "", "", 0, true}, {}, false};
            if (keep) {
                const std::uint32_t old =
                    grid.Tiles[std::size_t(from.top() / tileHeight) * grid.Columns + std::size_t(from.left() / tileWidth)];
                tile.Data = HeifItemData(file, source.data(), source.size(), old);
                // Tiles that share their bytes would multiply them.
                copied += tile.Data.size();
                if (copied > source.size())
                    Refuse("the photo's tiles hold more bytes than its file");
                layout.Associations.push_back({id, Carried(file, old, table, "", {})});
            } else {
                const THevcTile coded = EncodeHevcTile(stored, area, coding);
                tile.Data = coded.Data;
                layout.Associations.push_back({id, Carried(file, grid.Tiles.front(), table, "hvcC", coded.HvcC)});
            }
            layout.Items.push_back(std::move(tile));
            output.Tiles.push_back(id);
        }
    layout.References.push_back({"dimg", 1, output.Tiles});
    if (!metadata.ExifTiff.empty()) {
        // The offset of the TIFF header behind the item's first four bytes.
        THeifBytes exif(4 + metadata.ExifTiff.size(), 0);
        std::copy(metadata.ExifTiff.begin(), metadata.ExifTiff.end(), exif.begin() + 4);
        layout.Items.push_back({{id, "Exif", "", "", "", "", 0, false}, std::move(exif), false});
        layout.References.push_back({"cdsc", id++, {1}});
    }
    if (!metadata.Xmp.empty()) {
        layout.Items.push_back({{id, "mime", "", kXmpContentType, "", "", 0, false},
                                THeifBytes(metadata.Xmp.begin(), metadata.Xmp.end()), false});
        layout.References.push_back({"cdsc", id++, {1}});
    }
    layout.Properties = std::move(table.Boxes);
    const THeifBytes written = WriteHeifBoxes(layout);
    THeifKeptTiles kept;
    kept.Heif = QByteArray(reinterpret_cast<const char*>(written.data()), qsizetype(written.size()));
    return kept;
}

} // namespace

bool IsHeifGrid(const TFileBytes& source)
{
    try {
        const THeifFile file = ReadHeifBoxes(source.data(), source.size());
        return file.Item(file.Primary)->Type == "grid";
    } catch (const EInvalidHeifData&) {
        return false;
    }
}

THeifKeptTiles EncodeHeifKeepingTiles(const TFileBytes& source, int sourceTop, const QImage& composed, int photoTop,
                                      int photoRows, const THeifMetadata& metadata)
{
    try {
        return Encode(source, sourceTop, composed, photoTop, photoRows, metadata);
    } catch (const TRefusal& refusal) {
        return {QByteArray(), refusal.Why};
    } catch (const EPictureFileError& e) {
        // A tile the encoder could not code as the photo's are coded.
        return {QByteArray(), e.what()};
    } catch (const EInvalidHeifData& e) {
        return {QByteArray(), e.what()};
    }
}

} // namespace qm
