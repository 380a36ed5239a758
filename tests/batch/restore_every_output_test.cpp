// Every JPEG that the batch and the window's save write comes off again
// with quillmark-meta restore, whatever the photo's Exif orientation, the
// side of the bar and the sampling, on a photo whose height ends inside a
// block row: its own blocks where the save kept them (judged by djpeg
// against jpegtran's lossless turn), else the blocks the save encoded for
// it, cut out unchanged.

#include "batch/CaptionJob.h"
#include "batch/support/Photos.h"
#include "common/GuiApplication.h"
#include "common/Psnr.h"
#include "common/ScratchFolder.h"
#include "files/CaptionDocument.h"
#include "inspector/inspector_run.h"
#include "jpeg/JpegBlocks.h"
#include "jpeg/support/JpegFixtures.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <memory>
#include <tuple>

namespace qm {
namespace {

using inspector_test::Quote;
using inspector_test::RunCommand;
using test::TJudges;

struct TSampling {
    const char* Name;
    int LumaH;
    int LumaV;
};

const TSampling kSamplings[] = {{"420", 2, 2}, {"422", 2, 1}, {"444", 1, 1}};

enum class EWriter { Window, Batch };

// The jpegtran operation that shows each Exif orientation upright.
const char* const kUpright[] = {"", "", "-flip horizontal", "-rotate 180", "-flip vertical",
                                "-transpose", "-rotate 90", "-transverse", "-rotate 270"};

// The photo shown upright is 96 x 70: its width whole MCUs, its height
// ending inside a block row. Stored as 70 x 96 where the orientation turns
// it a quarter, so that orientations 1, 2, 5 and 6 turn without loss and
// 3, 4, 7 and 8 mirror a side of partial MCUs.
constexpr int kWidth = 96;
constexpr int kHeight = 70;
constexpr float kRatio = 0.3f; // a bar of 21 rows: no whole block row

jpeg::TJpegBlocks BlocksOf(const std::vector<std::uint8_t>& jpeg)
{
    return jpeg::TJpegBlocks::Read(jpeg.data(), jpeg.size());
}

std::vector<std::uint8_t> Bytes(const QByteArray& bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class EveryOutput : public ::testing::TestWithParam<std::tuple<int, TSampling, int, EWriter>> {
protected:
    void SetUp() override
    {
        if (!TJudges::Available())
            GTEST_SKIP() << "djpeg and jpegtran are not installed";
        FFolder = test::MakeScratchFolder("qm-every-output");
        FJudges = std::make_unique<TJudges>(FFolder / "judges");
        std::filesystem::create_directories(FFolder / "judges");
    }
    void TearDown() override
    {
        FJudges.reset();
        std::filesystem::remove_all(FFolder);
    }

    QString Path(const std::string& name) const { return QString::fromStdString((FFolder / name).string()); }

    void Caption(const QString& from, const QString& to, int position, EWriter writer) const
    {
        if (writer == EWriter::Batch) {
            TJobInput job;
            job.InputPath = from;
            job.OutputPath = to;
            job.Caption = "Harbour at dawn";
            job.Settings.BarPosition = *BarPositionFromStored(position);
            job.Settings.BarRatio = kRatio;
            CaptionFile(job);
            return;
        }
        TCaptionDocument d = OpenCaptionDocument(from, EBlocksAhead::Code);
        d.Caption = "Harbour at dawn";
        d.Settings.BarPosition = *BarPositionFromStored(position);
        d.Settings.BarRatio = kRatio;
        SaveCaptionDocument(d, to);
    }

    std::filesystem::path FFolder;
    std::unique_ptr<TJudges> FJudges;
};

TEST_P(EveryOutput, RestoresThePhoto)
{
    const auto& [orientation, sampling, position, writer] = GetParam();
    const bool quarterTurn = orientation >= 5;
    test::TJpegOptions options;
    options.LumaH = sampling.LumaH;
    options.LumaV = sampling.LumaV;
    const std::vector<std::uint8_t> plain = test::MakeJpeg(
        test::DetailedPicture(quarterTurn ? kHeight : kWidth, quarterTurn ? kWidth : kHeight, 7), options);
    test::TPhotoMetadata metadata;
    metadata.Orientation = std::uint16_t(orientation);
    const QString source = Path("source.jpg");
    test::WriteBytes(source, test::WithMetadata(QByteArray(reinterpret_cast<const char*>(plain.data()),
                                                           qsizetype(plain.size())),
                                                metadata));
    const QString captioned = Path("captioned.jpg");
    Caption(source, captioned, position, writer);

    const std::filesystem::path restored = FFolder / "restored.jpg";
    const auto run = RunCommand("(" + Quote(inspector_test::InspectorPath()) + " restore " +
                                Quote(captioned.toStdString()) + " " + Quote(restored.string()) + " 2>&1)");
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_EQ(run.Out, "") << "the photo of a file the program wrote is cut out as it is";
    const std::vector<std::uint8_t> photo = test::ReadFile(restored);
    const jpeg::TJpegBlocks blocks = BlocksOf(photo);
    ASSERT_EQ(blocks.Width(), kWidth);
    ASSERT_EQ(blocks.Height(), kHeight);

    // The blocks upright, where a turn keeps every one of them.
    const std::vector<std::uint8_t> upright =
        orientation == 1 ? plain : FJudges->Jpegtran(plain, std::string("-perfect ") + kUpright[orientation]);
    if (!upright.empty()) {
        const int iMcu = BlocksOf(upright).IMcuHeight();
        if (position == 1) {
            EXPECT_TRUE(FJudges->Djpeg(photo) == FJudges->Djpeg(upright)) << "not the photo's own pixels";
        } else {
            // With the bar below, the photo's last partial block row was
            // encoded again with the bar's first rows; the rows above it,
            // without djpeg's smoothing across that row, are the photo's.
            const int exactRows = kHeight / iMcu * iMcu;
            EXPECT_TRUE(test::PnmRows(FJudges->Djpeg(photo, "-nosmooth"), kWidth, 3, exactRows) ==
                        test::PnmRows(FJudges->Djpeg(upright, "-nosmooth"), kWidth, 3, exactRows))
                << "not the photo's own pixels above its last block row";
        }
        return;
    }
    // Encoded anew by the save: the captioned file's own blocks of the photo,
    // and the picture the window showed within the encoding's loss.
    const std::vector<std::uint8_t> saved = Bytes(test::ReadBytes(captioned));
    const int top = position == 1 ? BlocksOf(saved).Height() - kHeight : 0;
    EXPECT_EQ(top % BlocksOf(saved).IMcuHeight(), 0);
    EXPECT_TRUE(FJudges->Djpeg(photo) == FJudges->Djpeg(FJudges->JpegtranCrop(saved, kWidth, kHeight, top)))
        << "not the captioned file's photo blocks";
    const QImage shown = OpenCaptionDocument(source).OriginalPicture;
    const std::vector<std::uint8_t> pnm = FJudges->Djpeg(photo);
    const QImage decoded = QImage::fromData(pnm.data(), int(pnm.size()), "PPM");
    EXPECT_GT(test::Psnr(decoded, shown), 20.0);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, TSampling, int, EWriter>>& info)
{
    const auto& param = info.param;
    return "orientation" + std::to_string(std::get<0>(param)) + "_" + std::get<1>(param).Name +
           (std::get<2>(param) == 1 ? "_above" : "_below") +
           (std::get<3>(param) == EWriter::Batch ? "_batch" : "_window");
}

INSTANTIATE_TEST_SUITE_P(Outputs, EveryOutput,
                         ::testing::Combine(::testing::Range(1, 9), ::testing::ValuesIn(kSamplings),
                                            ::testing::Values(0, 1),
                                            ::testing::Values(EWriter::Window, EWriter::Batch)),
                         CaseName);

} // namespace
} // namespace qm
