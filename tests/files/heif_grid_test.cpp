// Grid HEICs, as phones write them: the test's own grid files decode to the
// picture they were made from, turned as their 'irot' says; a captioned
// save keeps the photo's whole tile rows as they were coded, and says why
// when it cannot.

#include "common/GuiApplication.h"
#include "common/Psnr.h"
#include "common/ScratchFolder.h"
#include "files/support/HeifGridFiles.h"

#include "files/CaptionDocument.h"
#include "files/HeifCodec.h"
#include "files/HeifGridSave.h"
#include "files/PhotoItems.h"
#include "files/SaveFormats.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/HeifBoxes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <set>

namespace qm::test {
namespace {

// Smooth colours and a shape, not square, so that a turn shows.
QImage Photo(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            photo.setPixel(x, y, qRgb(30 + x * 200 / width, 40 + y * 180 / height, 120));
    QPainter painter(&photo);
    painter.setBrush(QColor(250, 240, 40));
    painter.drawEllipse(QPoint(width / 4, height / 4), width / 8, height / 8);
    return photo;
}

void WriteFile(const QString& path, const THeifBytes& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// heif-info's verdict on a file: empty when it reads it.
std::string HeifInfoComplaint(const QString& path)
{
    if (QStandardPaths::findExecutable(QStringLiteral("heif-info")).isEmpty())
        return {};
    QProcess info;
    info.start(QStringLiteral("heif-info"), {path});
    info.waitForFinished(60000);
    if (info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
        return {};
    return (info.readAllStandardOutput() + info.readAllStandardError()).toStdString();
}

struct TGridCase {
    const char* Name;
    int Width, Height, Tile, Turns;
};

class GridSample : public testing::TestWithParam<TGridCase> {};

TEST_P(GridSample, DecodesToThePictureItWasMadeFrom)
{
    const TGridCase& c = GetParam();
    TGridSample sample;
    sample.Picture = Photo(c.Width, c.Height);
    sample.TileWidth = sample.TileHeight = c.Tile;
    sample.QuarterTurns = c.Turns;
    sample.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    sample.Thumbnail = true;
    const THeifBytes bytes = MakeGridHeic(sample);

    const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
    const THeifGrid grid = ReadHeifGrid(file, bytes.data(), bytes.size(), file.Primary);
    const bool sideways = c.Turns % 2 != 0;
    EXPECT_EQ(grid.Columns, std::uint32_t(((sideways ? c.Height : c.Width) + c.Tile - 1) / c.Tile));

    const QImage decoded = DecodeHeif(bytes, QStringLiteral("grid.heic"));
    ASSERT_EQ(decoded.size(), sample.Picture.size());
    // A turn or a tile in the wrong place costs far more than the halved
    // chroma at the shape's hard edge.
    EXPECT_GE(Psnr(decoded, sample.Picture), 36);
    EXPECT_EQ(HeifMetadataOf(bytes, QStringLiteral("grid.heic")).Xmp, sample.Xmp);

    const QString path = QString::fromStdString(MakeScratchFolder("heif-grid").string()) + "/grid.heic";
    WriteFile(path, bytes);
    EXPECT_EQ(HeifInfoComplaint(path), "");
}

INSTANTIATE_TEST_SUITE_P(Grids, GridSample,
                         testing::Values(TGridCase{"WholeTiles", 192, 128, 64, 0},
                                         TGridCase{"CroppedAtRightAndBottom", 200, 150, 64, 0},
                                         TGridCase{"TurnedAQuarter", 200, 150, 64, 1},
                                         TGridCase{"TurnedHalf", 200, 150, 64, 2},
                                         TGridCase{"TurnedThreeQuarters", 150, 200, 64, 3}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// A camera JPEG whose Exif the samples carry (Make Canon).
const QString kCameraJpeg = QStringLiteral(QM_CORPUS_DIR "/exiv2-bug876.jpg");

THeifBytes ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray all = file.readAll();
    return {all.begin(), all.end()};
}

// The coded bytes of a grid file's tiles, in raster order.
std::vector<THeifBytes> Tiles(const THeifBytes& bytes)
{
    const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
    const THeifGrid grid = ReadHeifGrid(file, bytes.data(), bytes.size(), file.Primary);
    std::vector<THeifBytes> tiles;
    for (const std::uint32_t tile : grid.Tiles)
        tiles.push_back(HeifItemData(file, bytes.data(), bytes.size(), tile));
    return tiles;
}

// How many of the source's tiles the saved file holds as they were coded.
std::size_t KeptTiles(const THeifBytes& source, const THeifBytes& saved)
{
    std::multiset<std::string> left;
    for (const THeifBytes& tile : Tiles(source))
        left.emplace(tile.begin(), tile.end());
    std::size_t kept = 0;
    for (const THeifBytes& tile : Tiles(saved)) {
        const auto found = left.find(std::string(tile.begin(), tile.end()));
        if (found != left.end())
            ++kept, left.erase(found);
    }
    return kept;
}

class GridSave : public testing::Test {
protected:
    void SetUp() override { Folder = QString::fromStdString(MakeScratchFolder("heif-grid-save").string()); }

    // A phone's grid HEIC of 64 x 64 tiles with the camera's Exif, an XMP
    // packet and a thumbnail.
    QString WriteSample(int width, int height, int turns = 0)
    {
        TGridSample sample;
        sample.Picture = Photo(width, height);
        sample.QuarterTurns = turns;
        sample.ExifTiff = ExifTiffOf(ReadFile(kCameraJpeg));
        sample.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
        sample.Thumbnail = true;
        const QString path = Folder + "/phone.heic";
        WriteFile(path, MakeGridHeic(sample));
        return path;
    }

    QString Folder;
};

struct TKeptCase {
    const char* Name;
    int Width, Height; // as shown
    int Turns;
    float Ratio;
    EBarPosition Position;
    int KeptTiles; // of the photo's, copied
};

class GridSaveKeeps : public GridSave, public testing::WithParamInterface<TKeptCase> {};

TEST_P(GridSaveKeeps, ThePhotosWholeTilesAsTheyWereCoded)
{
    const TKeptCase& c = GetParam();
    const QString source = WriteSample(c.Width, c.Height, c.Turns);
    const THeifBytes sourceBytes = ReadFile(source);
    const QImage sourcePicture = DecodeHeif(sourceBytes, source);

    TCaptionDocument opened = OpenCaptionDocument(source);
    opened.Caption = "Harbour at dawn";
    opened.Settings.BarRatio = c.Ratio;
    opened.Settings.BarPosition = c.Position;
    const QString once = Folder + "/once.heic";
    const TSaveNotes notes = SaveCaptionDocument(opened, once);
    EXPECT_EQ(notes.BlocksNotKept, std::nullopt);
    EXPECT_THAT(DroppedBySave(opened, once), testing::ElementsAre(testing::HasSubstr("thumbnail")));

    const THeifBytes onceBytes = ReadFile(once);
    EXPECT_EQ(KeptTiles(sourceBytes, onceBytes), std::size_t(c.KeptTiles));
    EXPECT_EQ(HeifInfoComplaint(once), "");

    // The kept tiles decode to the photo's own pixels; the seam's come close.
    const QImage decoded = DecodeHeif(onceBytes, once);
    const int photoTop = c.Position == EBarPosition::Above ? decoded.height() - c.Height : 0;
    const QImage photo = decoded.copy(0, photoTop, c.Width, c.Height);
    EXPECT_GE(Psnr(photo, sourcePicture), 40);
    if (c.Turns == 0 && c.Position == EBarPosition::Below) {
        const QRect keptRows(0, 0, c.Width, c.Height / 64 * 64);
        EXPECT_EQ(photo.copy(keptRows), sourcePicture.copy(keptRows));
    }
    const THeifMetadata items = HeifMetadataOf(onceBytes, once);
    EXPECT_EQ(ExifImageDescription(items.ExifTiff), "Harbour at dawn");
    EXPECT_NE(items.Xmp.find("Harbour at dawn"), std::string::npos);

    // Opened again: the bar cut, the caption back; saved again: the same
    // tiles, and no more bytes than the first save's.
    TCaptionDocument reopened = OpenCaptionDocument(once);
    EXPECT_EQ(reopened.Caption, "Harbour at dawn");
    EXPECT_TRUE(reopened.Restored.BarCut);
    ASSERT_EQ(reopened.OriginalPicture.size(), QSize(c.Width, c.Height));
    reopened.Caption = "Harbour at noon";
    const QString twice = Folder + "/twice.heic";
    EXPECT_EQ(SaveCaptionDocument(reopened, twice).BlocksNotKept, std::nullopt);
    const THeifBytes twiceBytes = ReadFile(twice);
    EXPECT_EQ(KeptTiles(sourceBytes, twiceBytes), std::size_t(c.KeptTiles));
    EXPECT_LE(twiceBytes.size(), onceBytes.size() + onceBytes.size() / 50);
}

// 64 x 64 tiles; the photos of 200 and 150 pixels end in tiles their grid
// crops, which are kept where the bar does not reach them. The bar goes
// where the stored grid can grow (its bottom or right), or is a whole
// number of tiles.
INSTANTIATE_TEST_SUITE_P(
    Bars, GridSaveKeeps,
    testing::Values(TKeptCase{"BelowWithASeamRow", 200, 150, 0, 0.3f, EBarPosition::Below, 4 * 2},
                    TKeptCase{"BelowOnAWholeTileRow", 192, 128, 0, 0.25f, EBarPosition::Below, 3 * 2},
                    TKeptCase{"AboveOfWholeTileRows", 192, 128, 0, 0.5f, EBarPosition::Above, 3 * 2},
                    TKeptCase{"BelowOfAPhotoStoredTurnedBack", 150, 200, 3, 0.3f, EBarPosition::Below, 3 * 3},
                    TKeptCase{"AboveOfAPhotoStoredUpsideDown", 200, 150, 2, 0.3f, EBarPosition::Above, 4 * 2}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST_F(GridSave, SaysWhyWhenItCannotKeepTheTilesAndCodesThePhotoAnew)
{
    struct TCase {
        int Turns;
        EBarPosition Position;
        const char* Suffix;
        std::optional<std::string> Why;
    };
    for (const TCase& c : {TCase{1, EBarPosition::Below, "heic", "not a whole number of tiles (64 x 64)"},
                           TCase{0, EBarPosition::Above, "heic", "not a whole number of tiles (64 x 64)"},
                           TCase{0, EBarPosition::Below, "avif", std::nullopt}}) {
        SCOPED_TRACE(c.Suffix);
        TCaptionDocument opened = OpenCaptionDocument(WriteSample(200, 150, c.Turns));
        opened.Caption = "Pier";
        opened.Settings.BarRatio = 0.3f;
        opened.Settings.BarPosition = c.Position;
        const QString saved = Folder + "/saved." + c.Suffix;
        const TSaveNotes notes = SaveCaptionDocument(opened, saved);
        if (c.Why) {
            ASSERT_TRUE(notes.BlocksNotKept);
            EXPECT_THAT(*notes.BlocksNotKept, testing::HasSubstr(*c.Why));
        } else {
            EXPECT_EQ(notes.BlocksNotKept, std::nullopt);
        }
        // Coded anew, the photo is whole and upright all the same.
        const TCaptionDocument reopened = OpenCaptionDocument(saved);
        EXPECT_TRUE(reopened.Restored.BarCut);
        EXPECT_GE(Psnr(reopened.OriginalPicture, opened.OriginalPicture), 35);
    }
}

// The file read back into a layout, changed, and written again.
THeifBytes Relaid(const THeifBytes& bytes, const std::function<void(THeifLayout&)>& change)
{
    const THeifFile file = ReadHeifBoxes(bytes.data(), bytes.size());
    THeifLayout layout{file.MajorBrand, file.MinorVersion, file.CompatibleBrands, file.Primary, {}, file.References, {},
                       file.Associations};
    for (const THeifProperty& property : file.Properties)
        layout.Properties.push_back(property.Box);
    for (const THeifItem& item : file.Items)
        layout.Items.push_back({item, HeifItemData(file, bytes.data(), bytes.size(), item.Id), item.Type == "grid"});
    change(layout);
    return WriteHeifBoxes(layout);
}

// An auxiliary image of the grid, of the given 'auxC' type.
std::function<void(THeifLayout&)> WithAuxiliary(const std::string& type)
{
    return [type](THeifLayout& layout) {
        const std::uint32_t id = 1000;
        layout.Items.push_back({{id, "hvc1", "", "", "", "", 0, false}, layout.Items[1].Data, false});
        // A full box: size, type, version and flags, then the type's name.
        THeifBytes auxC(12 + type.size() + 1, 0);
        auxC[3] = std::uint8_t(auxC.size());
        std::copy_n("auxC", 4, auxC.begin() + 4);
        std::copy(type.begin(), type.end(), auxC.begin() + 12);
        layout.Properties.push_back(auxC);
        layout.Associations.push_back({id, {{std::uint16_t(layout.Properties.size()), true}}});
        layout.References.push_back({"auxl", id, {1}});
    };
}

TEST(GridSaveSource, ThatCannotBeKeptIsRefusedSayingWhyAndWhatShowsThePhotoWithoutItsBarIsLeftOut)
{
    TGridSample sample;
    sample.Picture = Photo(200, 150);
    const THeifBytes plain = MakeGridHeic(sample);
    QImage composed(200, 200, QImage::Format_RGB32);
    composed.fill(Qt::white);
    QPainter(&composed).drawImage(0, 0, DecodeHeif(plain, QStringLiteral("grid.heic")));

    struct TCase {
        const char* Name;
        std::function<void(THeifLayout&)> Change;
        std::string Why;          // empty: kept
    };
    const TCase cases[] = {
        {"Plain", [](THeifLayout&) {}, ""},
        {"DepthMap", WithAuxiliary("urn:mpeg:hevc:2015:auxid:2"), ""},
        {"GainMap", WithAuxiliary("urn:com:apple:photo:2020:aux:hdrgainmap"), ""},
        {"Alpha", WithAuxiliary("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"), "alpha plane"},
        {"Mirrored",
         [](THeifLayout& l) {
             l.Properties.push_back({0, 0, 0, 9, 'i', 'm', 'i', 'r', 0});
             l.Associations[0].Associations.push_back({std::uint16_t(l.Properties.size()), true});
         },
         "mirrors"},
        {"UnknownItem",
         [](THeifLayout& l) { l.Items.push_back({{999, "uri ", "", "", "", "urn:example", 0, false}, {1, 2}, false}); },
         "item 999 ('uri ') would be lost"},
        {"OtherMetadata",
         [](THeifLayout& l) {
             l.Items.push_back({{999, "mime", "", "text/plain", "", "", 0, false}, {'a'}, false});
             l.References.push_back({"cdsc", 999, {1}});
         },
         "('mime text/plain') would be lost"},
        {"TileOfAnotherCoding", [](THeifLayout& l) { l.Items[2].Info.Type = "av01"; }, "not HEVC"},
        {"TooManyColumns",
         [](THeifLayout& l) {
             l.Items[0].Data = HeifGridDescriptor({3, 4, 130, 150, {}});
         },
         "more tiles than its size needs"},
    };
    const QByteArray plainSaved = EncodeHeifKeepingTiles(plain, 0, composed, 0, 150, {}).Heif;
    const std::size_t plainItems =
        ReadHeifBoxes(reinterpret_cast<const std::uint8_t*>(plainSaved.constData()), std::size_t(plainSaved.size()))
            .Items.size();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const THeifBytes source = Relaid(plain, c.Change);
        const THeifKeptTiles kept = EncodeHeifKeepingTiles(source, 0, composed, 0, 150, {});
        if (c.Why.empty()) {
            EXPECT_EQ(kept.NotKept, "");
            EXPECT_FALSE(kept.Heif.isEmpty());
            const THeifFile written = ReadHeifBoxes(reinterpret_cast<const std::uint8_t*>(kept.Heif.constData()),
                                                    std::size_t(kept.Heif.size()));
            // The auxiliary image and what belongs to it are left out:
            // the new file holds what the plain grid's does.
            EXPECT_EQ(written.Items.size(), plainItems);
            for (const THeifReference& reference : written.References)
                EXPECT_NE(reference.Type, "auxl");
        } else {
            EXPECT_THAT(kept.NotKept, testing::HasSubstr(c.Why));
            EXPECT_TRUE(kept.Heif.isEmpty());
        }
    }
}

} // namespace
} // namespace qm::test
