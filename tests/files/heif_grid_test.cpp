// Grid HEICs, as phones write them: the test's own grid files decode to the
// picture they were made from, turned as their 'irot' says.

#include "common/GuiApplication.h"
#include "common/Psnr.h"
#include "common/ScratchFolder.h"
#include "files/support/HeifGridFiles.h"

#include "files/HeifCodec.h"
#include "metadata/HeifBoxes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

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

} // namespace
} // namespace qm::test
