// A JPEG photo saved with its caption bar keeps its blocks: judged through
// the document and the window by jpegtran and djpeg, over open-edit-save
// cycles and Exif orientations; and where the blocks cannot be kept, the
// photo's quality and sampling are.

#include "app/support/CommandWindow.h"
#include "inspector/inspector_run.h"
#include "jpeg/support/JpegFixtures.h"

#include "common/Psnr.h"
#include "common/ScratchFolder.h"
#include "files/CaptionDocument.h"
#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegQuality.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

namespace qm::test {
namespace {

using inspector_test::Quote;
using inspector_test::RunCommand;
using jpeg::TJpegBlocks;

std::vector<std::uint8_t> Bytes(const QString& path)
{
    return ReadFile(path.toStdString());
}

TJpegBlocks BlocksOf(const std::vector<std::uint8_t>& jpeg)
{
    return TJpegBlocks::Read(jpeg.data(), jpeg.size());
}

QImage FromPnm(const std::vector<std::uint8_t>& pnm)
{
    return QImage::fromData(pnm.data(), int(pnm.size()), "PPM").convertToFormat(QImage::Format_RGB32);
}

// Where the photo starts in a saved picture: under the bar when the bar is
// above, for the photo is the picture's last rows.
int PhotoTopIn(const std::vector<std::uint8_t>& saved, int photoRows, int position)
{
    return position == 1 ? BlocksOf(saved).Height() - photoRows : 0;
}

// The photo area of a saved picture cut out by jpegtran and decoded by
// djpeg, against djpeg's decoding of the source: byte for byte when the
// photo ends on a block row or its last block row was never encoded anew
// (only a bar below does that, with the bar's first rows); else the rows
// above that last block row (without djpeg's smoothing, which blends the
// chroma of that row upwards).
void ExpectPhotoAreaIsTheSource(TJudges& judges, const std::vector<std::uint8_t>& source,
                                const std::vector<std::uint8_t>& saved, int position, bool barWasBelow = false)
{
    const TJpegBlocks photo = BlocksOf(source);
    const int w = photo.Width();
    const int h = photo.Height();
    const int top = PhotoTopIn(saved, h, position);
    ASSERT_EQ(top % photo.IMcuHeight(), 0) << "the photo does not start on a block row";
    const std::vector<std::uint8_t> crop = judges.JpegtranCrop(saved, w, h, top);
    ASSERT_FALSE(crop.empty());
    if ((position == 1 && !barWasBelow) || h % photo.IMcuHeight() == 0) {
        const std::vector<std::uint8_t> expected = judges.Djpeg(source);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(judges.Djpeg(crop) == expected) << "photo area differs from the source";
        return;
    }
    const int exactRows = h / photo.IMcuHeight() * photo.IMcuHeight();
    const int channels = photo.Components().size() == 1 ? 1 : 3;
    EXPECT_TRUE(PnmRows(judges.Djpeg(crop, "-nosmooth"), w, channels, exactRows) ==
                PnmRows(judges.Djpeg(source, "-nosmooth"), w, channels, exactRows))
        << "photo rows above the last block row differ from the source";
}

// The whole iMCU rows of the photo area carry the source's coefficients.
void ExpectSourceCoefficients(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& saved,
                              int position)
{
    const TJpegBlocks photo = BlocksOf(source);
    const TJpegBlocks written = BlocksOf(saved);
    const int iMcu = photo.IMcuHeight();
    const int topIMcu = PhotoTopIn(saved, photo.Height(), position) / iMcu;
    const int wholeIMcus = photo.Height() / iMcu;
    ASSERT_EQ(written.Components().size(), photo.Components().size());
    for (std::size_t c = 0; c < photo.Components().size(); ++c) {
        const int v = photo.Components()[c].VerticalSampling;
        ASSERT_EQ(written.Components()[c].VerticalSampling, v);
        EXPECT_TRUE(written.Coefficients(int(c), topIMcu * v, wholeIMcus * v) ==
                    photo.Coefficients(int(c), 0, wholeIMcus * v))
            << "component " << c;
    }
}

TJpegOptions Options(int quality, int lumaH, int lumaV, J_COLOR_SPACE space = JCS_YCbCr, bool progressive = false)
{
    TJpegOptions options;
    options.Quality = quality;
    options.LumaH = lumaH;
    options.LumaV = lumaV;
    options.Space = space;
    options.Progressive = progressive;
    return options;
}

// A JPEG full of detail that a re-encoding would change.
std::vector<std::uint8_t> DetailedJpeg(int width, int height, const TJpegOptions& options = TJpegOptions())
{
    return MakeJpeg(DetailedPicture(width, height, 11), options);
}

class KeptBlocksSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        if (!TJudges::Available())
            GTEST_SKIP() << "djpeg and jpegtran are not installed";
        folder_ = MakeScratchFolder("qm-kept-save");
        judges_ = std::make_unique<TJudges>(folder_ / "judges");
        std::filesystem::create_directories(folder_ / "judges");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    QString Path(const std::string& name) const { return QString::fromStdString((folder_ / name).string()); }

    // Opens the file, sets the caption and bar, and saves the composition.
    std::vector<std::uint8_t> OpenAndSave(const QString& from, const QString& to, int position, float ratio,
                                          EBlocksAhead blocks = EBlocksAhead::Leave)
    {
        TCaptionDocument d = OpenCaptionDocument(from, blocks);
        d.Caption = "A caption";
        d.Settings.BarPosition = *BarPositionFromStored(position);
        d.Settings.BarRatio = ratio;
        SaveCaptionDocument(d, to);
        return Bytes(to);
    }

    std::filesystem::path folder_;
    std::unique_ptr<TJudges> judges_;
};

struct TPlacement {
    const char* Name;
    int Width;
    int Height;
    int Position;
    float Ratio;
    TJpegOptions Options = TJpegOptions();
    // jpegtran's rewriting of the source's blocks, such as restart markers.
    const char* Rewrite = nullptr;
};

std::ostream& operator<<(std::ostream& out, const TPlacement& c)
{
    return out << c.Name;
}

// Heights that are and are not whole 16-row iMCUs; bar ratios whose bar
// does not end on a block row; layouts whose blocks a save copies another
// way (progressive scans, one component, restart intervals, arithmetic
// coding).
const TPlacement kPlacements[] = {
    {"below_whole", 96, 64, 0, 0.25f},
    {"below_part", 90, 70, 0, 0.3f},
    {"above_whole", 96, 64, 1, 0.25f},
    {"above_part", 90, 70, 1, 0.3f},
    {"above_thin_bar", 96, 64, 1, 0.02f},
    {"above_no_bar", 96, 64, 1, 0.0f},
    {"above_422_progressive", 77, 59, 1, 0.3f, Options(90, 2, 1, JCS_YCbCr, true)},
    {"below_grey_part", 50, 41, 0, 0.3f, Options(90, 1, 1, JCS_GRAYSCALE)},
    {"above_restarts_part", 90, 70, 1, 0.3f, TJpegOptions(), "-restart 1"},
    {"above_arithmetic_part", 90, 70, 1, 0.3f, TJpegOptions(), "-arithmetic"},
    {"below_grey_tall_samples", 48, 40, 0, 0.3f, Options(90, 2, 2, JCS_GRAYSCALE)},
};

// Opened as a batch job opens (the blocks decoded as the save writes them)
// and as the window opens (the blocks coded into rows while the picture is
// decoded).
class Placement : public KeptBlocksSave, public ::testing::WithParamInterface<std::tuple<TPlacement, EBlocksAhead>> {};

TEST_P(Placement, PhotoAreaDecodesToTheSourceAndReopensAtItsFirstRow)
{
    const TPlacement& c = std::get<0>(GetParam());
    std::vector<std::uint8_t> source = DetailedJpeg(c.Width, c.Height, c.Options);
    if (c.Rewrite)
        source = judges_->Jpegtran(source, c.Rewrite);
    ASSERT_FALSE(source.empty());
    WriteFile(Path("source.jpg").toStdString(), source);
    const std::vector<std::uint8_t> saved =
        OpenAndSave(Path("source.jpg"), Path("saved.jpg"), c.Position, c.Ratio, std::get<1>(GetParam()));

    ExpectPhotoAreaIsTheSource(*judges_, source, saved, c.Position);
    ExpectSourceCoefficients(source, saved, c.Position);
    // The bar is at least the one composed: grown to block rows, never cut.
    const int top = PhotoTopIn(saved, c.Height, c.Position);
    EXPECT_GE(BlocksOf(saved).Height() - c.Height, int(std::floor(float(c.Height) * c.Ratio)));

    // The next open cuts the bar off at exactly the photo's first row, and
    // knows where the photo lies in the file's blocks.
    const TCaptionDocument back = OpenCaptionDocument(Path("saved.jpg"));
    EXPECT_TRUE(back.Restored.BarCut);
    EXPECT_EQ(back.OriginalPicture.size(), QSize(c.Width, c.Height));
    ASSERT_TRUE(back.SourcePictureTop);
    EXPECT_EQ(*back.SourcePictureTop, top);
    const QImage savedPicture = QImage::fromData(QByteArray(reinterpret_cast<const char*>(saved.data()),
                                                            qsizetype(saved.size())));
    EXPECT_EQ(back.OriginalPicture.convertToFormat(QImage::Format_RGB32),
              savedPicture.copy(0, top, c.Width, c.Height).convertToFormat(QImage::Format_RGB32));
}

INSTANTIATE_TEST_SUITE_P(Bars, Placement,
                         ::testing::Combine(::testing::ValuesIn(kPlacements),
                                            ::testing::Values(EBlocksAhead::Leave, EBlocksAhead::Code)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).Name) +
                                    (std::get<1>(test.param) == EBlocksAhead::Code ? "_coded" : "_streamed");
                         });

// Exif orientations and the jpegtran operation that shows each upright.
struct TTurn {
    int Orientation;
    const char* Jpegtran;
};

std::ostream& operator<<(std::ostream& out, const TTurn& c)
{
    return out << "orientation " << c.Orientation;
}

const TTurn kTurns[] = {
    {2, "-flip horizontal"}, {3, "-rotate 180"}, {4, "-flip vertical"}, {5, "-transpose"},
    {6, "-rotate 90"},       {7, "-transverse"}, {8, "-rotate 270"},
};

class Orientation : public KeptBlocksSave, public ::testing::WithParamInterface<TTurn> {};

TEST_P(Orientation, PhotoIsSavedUprightWithItsBlocksTurnedAndOrientationOne)
{
    if (!inspector_test::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const TTurn& c = GetParam();
    // Sides of whole 16-pixel MCUs, so that every turn is lossless.
    const std::vector<std::uint8_t> plain = DetailedJpeg(64, 48);
    const QString sourcePath = Path("turned.jpg");
    WriteFile(sourcePath.toStdString(), plain);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(c.Orientation) + " " +
                         Quote(sourcePath.toStdString()))
                  .ExitCode,
              0);

    const TCaptionDocument opened = OpenCaptionDocument(sourcePath);
    const QImage upright = opened.OriginalPicture;
    // The bar on either side of the turned blocks.
    const int position = c.Orientation % 2;
    const std::vector<std::uint8_t> saved = OpenAndSave(sourcePath, Path("saved.jpg"), position, 0.25f);

    // The blocks jpegtran turns the same way, exactly; and what Qt shows.
    const std::vector<std::uint8_t> turned = judges_->Jpegtran(plain, std::string("-perfect ") + c.Jpegtran);
    ASSERT_FALSE(turned.empty());
    ExpectPhotoAreaIsTheSource(*judges_, turned, saved, position);
    const std::vector<std::uint8_t> crop = judges_->JpegtranCrop(
        saved, upright.width(), upright.height(), PhotoTopIn(saved, upright.height(), position));
    EXPECT_GT(test::Psnr(FromPnm(judges_->Djpeg(crop)), upright), 35.0);

    const auto orientation = RunCommand("exiftool -n -s3 -Orientation " + Quote(Path("saved.jpg").toStdString()));
    EXPECT_EQ(orientation.Out, "1\n");
}

INSTANTIATE_TEST_SUITE_P(Exif, Orientation, ::testing::ValuesIn(kTurns),
                         [](const auto& test) { return std::to_string(test.param.Orientation); });

// Sources whose blocks cannot be kept: a turn the picture's partial MCUs do
// not allow, CMYK; the picture is encoded again at the source's quality and
// sampling.
struct TFallback {
    const char* Name;
    TJpegOptions Options;
    int Orientation;
};

std::ostream& operator<<(std::ostream& out, const TFallback& c)
{
    return out << c.Name;
}

const TFallback kFallbacks[] = {
    {"turn_420_q85", Options(85, 2, 2), 6},
    {"turn_422_q70", Options(70, 2, 1), 8},
    {"mirror_444_q95", Options(95, 1, 1), 2},
    {"cmyk_q80", Options(80, 1, 1, JCS_CMYK), 1},
};

class Fallback : public KeptBlocksSave, public ::testing::WithParamInterface<TFallback> {};

TEST_P(Fallback, KeepsTheSourcesQualityAndSampling)
{
    const TFallback& c = GetParam();
    if (c.Orientation != 1 && !inspector_test::HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const QString sourcePath = Path("source.jpg");
    // Sides that end mid-MCU.
    WriteFile(sourcePath.toStdString(), DetailedJpeg(90, 70, c.Options));
    if (c.Orientation != 1) {
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(c.Orientation) +
                             " " + Quote(sourcePath.toStdString()))
                      .ExitCode,
                  0);
    }
    const std::vector<std::uint8_t> source = Bytes(sourcePath);
    const QImage upright = OpenCaptionDocument(sourcePath).OriginalPicture;
    const std::vector<std::uint8_t> saved = OpenAndSave(sourcePath, Path("saved.jpg"), 1, 0.2f);

    const TJpegBlocks before = BlocksOf(source);
    const TJpegBlocks after = BlocksOf(saved);
    EXPECT_EQ(jpeg::EstimateQuality(after), c.Options.Quality);
    EXPECT_EQ(jpeg::EstimateQuality(after), jpeg::EstimateQuality(before));
    EXPECT_EQ(jpeg::SourceSampling(after), jpeg::SourceSampling(before));
    // The photo, under the bar, is the upright picture the window showed.
    const QImage savedPicture =
        QImage::fromData(QByteArray(reinterpret_cast<const char*>(saved.data()), qsizetype(saved.size())));
    const int top = savedPicture.height() - upright.height();
    // (A picture turned the wrong way matches its mirror image better.)
    const QImage area = savedPicture.copy(0, top, upright.width(), upright.height());
    EXPECT_GT(test::Psnr(area, upright), 20.0);
    EXPECT_GT(test::Psnr(area, upright), test::Psnr(area, upright.mirrored(true, false)) + 6.0);
    if (c.Orientation != 1) {
        const auto orientation = RunCommand("exiftool -n -s3 -Orientation " + Quote(Path("saved.jpg").toStdString()));
        EXPECT_EQ(orientation.Out, "1\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Fallback, ::testing::ValuesIn(kFallbacks),
                         [](const auto& test) { return std::string(test.param.Name); });

TEST_F(KeptBlocksSave, PngSourceIsSavedAtQuality92WithFullChroma)
{
    QImage picture(90, 70, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 37 % 256, y * 53 % 256, (x ^ y) * 5 % 256));
    ASSERT_TRUE(picture.save(Path("source.png"), "PNG"));
    const TJpegBlocks saved = BlocksOf(OpenAndSave(Path("source.png"), Path("saved.jpg"), 0, 0.2f));
    EXPECT_EQ(jpeg::EstimateQuality(saved), 92);
    EXPECT_EQ(jpeg::SourceSampling(saved), jpeg::ESampling::S444);
}

// Five open, edit, save cycles in the window, each from the file the last
// one saved: the caption, the ratio and the bar's side change between them.
struct TCycle {
    const char* Caption;
    float Ratio;
    int Position;
};

const TCycle kCycles[] = {
    {"First caption", 0.25f, 0}, {"Second caption", 0.3f, 1}, {"Third, longer caption text", 0.17f, 1},
    {"Fourth", 0.4f, 0},         {"Fifth and last", 0.22f, 1},
};

struct TCycleSource {
    const char* Name;
    int Width;
    int Height;
};

std::ostream& operator<<(std::ostream& out, const TCycleSource& c)
{
    return out << c.Name;
}

class FiveCycles : public CommandTest, public ::testing::WithParamInterface<TCycleSource> {};

TEST_P(FiveCycles, PhotoBlocksStayThoseOfTheSource)
{
    if (!TJudges::Available())
        GTEST_SKIP() << "djpeg and jpegtran are not installed";
    const TCycleSource& s = GetParam();
    const std::filesystem::path folder = MakeScratchFolder("qm-five-cycles");
    TJudges judges(folder);
    const std::vector<std::uint8_t> source = DetailedJpeg(s.Width, s.Height);
    WriteFile(Path("cycle0.jpg").toStdString(), source);

    bool barWasBelow = false;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i + 1));
        const TCycle& c = kCycles[i];
        Load(Path(QStringLiteral("cycle%1.jpg").arg(i)));
        ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
        ASSERT_EQ(Form().FDocument.OriginalPicture.size(), QSize(s.Width, s.Height));
        Form().Memo1->SetText(QString::fromUtf8(c.Caption));
        Form().SetBarPlace(*BarPositionFromStored(c.Position));
        Form().FDocument.Settings.BarRatio = c.Ratio;
        Form().ImageResized(Form().Image);
        const QString savedPath = Path(QStringLiteral("cycle%1.jpg").arg(i + 1));
        Save(savedPath);
        ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

        const std::vector<std::uint8_t> saved = Bytes(savedPath);
        barWasBelow = barWasBelow || c.Position == 0;
        ExpectPhotoAreaIsTheSource(judges, source, saved, c.Position, barWasBelow);
        // The source's coefficients in every cycle, so those of the first save.
        ExpectSourceCoefficients(source, saved, c.Position);
    }
    const TCaptionDocument last = OpenCaptionDocument(Path("cycle5.jpg"));
    EXPECT_EQ(last.Caption, kCycles[4].Caption);
    EXPECT_EQ(StoredBarPosition(last.Settings.BarPosition), kCycles[4].Position);
    EXPECT_EQ(last.OriginalPicture.size(), QSize(s.Width, s.Height));
}

const TCycleSource kCycleSources[] = {{"whole_rows", 96, 64}, {"part_row", 90, 70}};

INSTANTIATE_TEST_SUITE_P(Sources, FiveCycles, ::testing::ValuesIn(kCycleSources),
                         [](const auto& test) { return std::string(test.param.Name); });

} // namespace
} // namespace qm::test
