// A large JPEG opened scaled, as the window opens it: its picture at the
// eighth of its size that covers the view, its saves byte for byte those of
// the same photo opened whole, and the format's own size limit.

#include "jpeg/support/JpegFixtures.h"

#include "files/CaptionDocument.h"
#include "files/FileErrors.h"
#include "files/ScaledPicture.h"
#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegScaled.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>

namespace qm::test {
namespace {

// The window's view at start-up, in device pixels.
const QSize kView(640, 530);

// A JPEG with an Exif segment that says only its orientation, after SOI.
std::vector<std::uint8_t> WithOrientation(std::vector<std::uint8_t> jpeg, int orientation)
{
    const std::uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                 std::uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    app1[2] = std::uint8_t((app1.size() - 2) >> 8);
    app1[3] = std::uint8_t((app1.size() - 2) & 0xFF);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

double Psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double squared = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = x.constScanLine(r);
        const auto* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 4; ++i)
            if (i % 4 != 3)
                squared += double(p[i] - q[i]) * double(p[i] - q[i]);
    }
    return 10 * std::log10(255.0 * 255.0 / (squared / (double(x.width()) * x.height() * 3)));
}

class ScaledOpen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "scaled_open_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QGuiApplication(argc, argv);
    }

    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    std::vector<std::uint8_t> Bytes(const char* name) const { return ReadFile(Path(name).toStdString()); }

    static void Caption(TCaptionDocument& d, int position, float ratio)
    {
        d.Caption = "A harbour at dawn";
        d.Settings.BarPosition = *BarPositionFromStored(position);
        d.Settings.BarRatio = ratio;
    }

private:
    QTemporaryDir dir_;
};

struct TScaledCase {
    const char* Name;
    int Width, Height;
    int Position;
    float Ratio;
    int Orientation = 1;
    int LumaV = 2;
};

std::ostream& operator<<(std::ostream& out, const TScaledCase& c)
{
    return out << c.Name;
}

// Just over the pixels that open scaled; heights that end inside a block
// row; a turned photo (of whole blocks, which turn losslessly); 4:2:2.
const TScaledCase kCases[] = {
    {"below_part", 2112, 2001, 0, 0.2f},
    {"above_part", 2112, 2001, 1, 0.23f},
    {"above_turned", 2000, 2112, 1, 0.2f, 6},
    {"below_422", 2112, 2003, 0, 0.3f, 1, 1},
};

class Saves : public ScaledOpen, public ::testing::WithParamInterface<TScaledCase> {};

// Opened scaled and opened whole, the same photo saves to the same bytes,
// captioned and captioned again, as a JPEG and as a PNG.
TEST_P(Saves, AreThoseOfThePhotoOpenedWhole)
{
    const TScaledCase& c = GetParam();
    TJpegOptions options;
    options.LumaV = c.LumaV;
    WriteFile(Path("source.jpg").toStdString(),
              WithOrientation(MakeJpeg(DetailedPicture(c.Width, c.Height, 7), options), c.Orientation));
    const char* from = "source.jpg";
    for (const char* round : {"first", "again"}) {
        SCOPED_TRACE(round);
        TCaptionDocument whole = OpenCaptionDocument(Path(from), EBlocksAhead::Code);
        TCaptionDocument scaled = OpenCaptionDocument(Path(from), EBlocksAhead::Scaled, kView);
        ASSERT_TRUE(scaled.Scaled);
        ASSERT_EQ(PictureSizeOf(scaled), whole.OriginalPicture.size());
        EXPECT_EQ(scaled.SourcePictureTop, whole.SourcePictureTop);
        EXPECT_EQ(scaled.Restored.BarCut, whole.Restored.BarCut);
        // The smallest eighth covering the view, the picture cut as the
        // whole one is and looking like it.
        // The photo's size, without the bar of a captioned file.
        const QSize upright = UprightSize(c.Width, c.Height, c.Orientation);
        const int eighths = jpeg::CoveringEighths(upright.width(), upright.height(), kView.width(), kView.height());
        EXPECT_EQ(scaled.Scaled->Eighths, eighths);
        EXPECT_LT(eighths, 8);
        EXPECT_EQ(scaled.OriginalPicture.width(), jpeg::ScaledSide(upright.width(), eighths));
        EXPECT_NEAR(scaled.OriginalPicture.height(),
                    double(whole.OriginalPicture.height()) * eighths / 8, 1.0);
        EXPECT_GT(Psnr(scaled.OriginalPicture, whole.OriginalPicture.scaled(scaled.OriginalPicture.size(),
                                                                           Qt::IgnoreAspectRatio,
                                                                           Qt::SmoothTransformation)),
                  18.0);

        Caption(whole, c.Position, c.Ratio);
        Caption(scaled, c.Position, c.Ratio);
        const TSaveNotes notes = SaveCaptionDocument(scaled, Path("scaled.jpg"));
        EXPECT_FALSE(notes.BlocksNotKept) << *notes.BlocksNotKept;
        SaveCaptionDocument(whole, Path("whole.jpg"));
        EXPECT_TRUE(Bytes("scaled.jpg") == Bytes("whole.jpg"));
        if (round == std::string("first")) {
            SaveCaptionDocument(scaled, Path("scaled.png"));
            SaveCaptionDocument(whole, Path("whole.png"));
            EXPECT_TRUE(Bytes("scaled.png") == Bytes("whole.png"));
        }
        from = "scaled.jpg";
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, Saves, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(ScaledOpen, SmallPicturesAndOtherFormatsOpenWhole)
{
    WriteFile(Path("small.jpg").toStdString(), MakeJpeg(DetailedPicture(2048, 2048, 3), TJpegOptions()));
    const TCaptionDocument small = OpenCaptionDocument(Path("small.jpg"), EBlocksAhead::Scaled, kView);
    EXPECT_FALSE(small.Scaled);
    EXPECT_EQ(small.OriginalPicture.size(), QSize(2048, 2048));
    EXPECT_TRUE(small.SourceRows);
}

// A photo longer than a whole decode takes, as a panorama is: opened,
// captioned, saved and opened again; its photo area cut out by jpegtran
// decodes to the source exactly.
TEST_F(ScaledOpen, PanoramaBeyondAWholeDecodeRoundTrips)
{
    if (!TJudges::Available())
        GTEST_SKIP() << "djpeg and jpegtran are not installed";
    const int width = 40000, height = 128;
    const std::vector<std::uint8_t> source = MakeJpeg(DetailedPicture(width, height, 9), TJpegOptions());
    WriteFile(Path("wide.jpg").toStdString(), source);
    EXPECT_THROW(OpenCaptionDocument(Path("wide.jpg"), EBlocksAhead::Code), EPictureFileError);
    TCaptionDocument d = OpenCaptionDocument(Path("wide.jpg"), EBlocksAhead::Scaled, kView);
    ASSERT_TRUE(d.Scaled);
    EXPECT_EQ(d.Scaled->Eighths, 1);
    Caption(d, 1, 0.25f);
    const TSaveNotes notes = SaveCaptionDocument(d, Path("captioned.jpg"));
    EXPECT_FALSE(notes.BlocksNotKept);

    const TCaptionDocument back = OpenCaptionDocument(Path("captioned.jpg"), EBlocksAhead::Scaled, kView);
    ASSERT_TRUE(back.Scaled);
    EXPECT_TRUE(back.Restored.BarCut);
    EXPECT_EQ(PictureSizeOf(back), QSize(width, height));
    ASSERT_TRUE(back.SourcePictureTop);
    TJudges judges(std::filesystem::path(Path("judges").toStdString()));
    std::filesystem::create_directories(Path("judges").toStdString());
    const std::vector<std::uint8_t> crop =
        judges.JpegtranCrop(Bytes("captioned.jpg"), width, height, *back.SourcePictureTop);
    ASSERT_FALSE(crop.empty());
    EXPECT_TRUE(judges.Djpeg(crop) == judges.Djpeg(source));
}

TEST_F(ScaledOpen, RefusesMoreThanTheFormatAllowsAndSavesNothingItCannotOpen)
{
    // A frame header that claims 65,535 columns, the most it can say.
    std::vector<std::uint8_t> jpeg = MakeJpeg(DetailedPicture(256, 128, 3), TJpegOptions());
    const std::size_t frame = FrameOffset(jpeg);
    jpeg[frame + 7] = 0xFF;
    jpeg[frame + 8] = 0xFF;
    WriteFile(Path("huge.jpg").toStdString(), jpeg);
    try {
        OpenCaptionDocument(Path("huge.jpg"), EBlocksAhead::Scaled, kView);
        ADD_FAILURE() << "a JPEG wider than 65,500 pixels opened";
    } catch (const EPictureFileError& e) {
        EXPECT_NE(std::string(e.what()).find("65500 on a side"), std::string::npos) << e.what();
    }

    // A panorama opened scaled has no pixels for a PNG beyond PNG's bounds:
    // refused before anything is written.
    WriteFile(Path("wide.jpg").toStdString(), MakeJpeg(DetailedPicture(40000, 112, 4), TJpegOptions()));
    TCaptionDocument d = OpenCaptionDocument(Path("wide.jpg"), EBlocksAhead::Scaled, kView);
    ASSERT_TRUE(d.Scaled);
    EXPECT_THROW(SaveCaptionDocument(d, Path("wide.png")), EPictureFileError);
    EXPECT_FALSE(QFileInfo::exists(Path("wide.png")));
}

} // namespace
} // namespace qm::test
