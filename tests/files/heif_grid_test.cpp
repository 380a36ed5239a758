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
#include "files/PhotoItems.h"
#include "metadata/CaptionSaveExif.h"
#include "metadata/HeifBoxes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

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
    EXPECT_THAT(notes.Dropped, testing::ElementsAre("thumbnail"));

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

} // namespace
} // namespace qm::test
