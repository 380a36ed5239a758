// No caption makes a file the program cannot open again: at the bounds of
// what an open takes, the batch and the window's save write files that open
// with their bar cut off and restore; one row more and they are refused
// before anything is written. Narrow pictures keep the bound on a side
// cheap to reach.

#include "batch/CaptionJob.h"
#include "batch/support/Photos.h"
#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"
#include "files/CaptionDocument.h"
#include "files/PictureBounds.h"
#include "inspector/inspector_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <memory>
#include <tuple>

namespace qm {
namespace {

using inspector_test::Quote;
using inspector_test::RunCommand;

enum class EWriter { Window, Batch, BatchInPlace };

struct TSizeCase {
    const char* Name;
    const char* Extension; // of the photo and of what is written
    int Height;            // of a photo 8 pixels wide
    float Ratio;
    int Position;
    bool Written;
};

std::ostream& operator<<(std::ostream& out, const TSizeCase& c)
{
    return out << c.Name;
}

static_assert(kJpegBounds.MaxSide == 32767 && kPngBounds.MaxSide == 32767, "the cases are sized for 32767 rows");

// 32767 rows is the longest side a JPEG or PNG opens with. A JPEG's bar
// above grows to whole 16-row block rows: 16383 + 16384 fits, 2978 rows and
// a bar of 29780 grown to 29792 do not.
const TSizeCase kCases[] = {
    {"jpeg_tallest_below", "jpg", 16383, 1.0f, 0, true},      // 32766 rows
    {"jpeg_tallest_above", "jpg", 16383, 1.0f, 1, true},      // 16384 + 16383
    {"jpeg_row_more_below", "jpg", 16384, 1.0f, 0, false},    // 32768
    {"jpeg_row_more_above", "jpg", 16384, 1.0f, 1, false},
    {"jpeg_largest_ratio_below", "jpg", 2978, 10.0f, 0, true}, // 32758
    {"jpeg_largest_ratio_above", "jpg", 2976, 10.0f, 1, true}, // 29760 + 2976
    {"jpeg_largest_ratio_grown_beyond", "jpg", 2978, 10.0f, 1, false},
    {"png_tallest_above", "png", 16383, 1.0f, 1, true},       // 32766, not grown
    {"png_row_more_above", "png", 16384, 1.0f, 1, false},
    {"png_largest_ratio_beyond", "png", 2979, 10.0f, 0, false}, // 32769
};

class SizeLimits : public ::testing::TestWithParam<std::tuple<TSizeCase, EWriter>> {
protected:
    void SetUp() override { FFolder = test::MakeScratchFolder("qm-size-limits"); }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    QString Path(const std::string& name) const { return QString::fromStdString((FFolder / name).string()); }

    std::filesystem::path FFolder;
};

TEST_P(SizeLimits, WritesOnlyWhatOpensAgain)
{
    const auto& [c, writer] = GetParam();
    const std::string extension = c.Extension;
    const QImage picture = test::Rows(8, c.Height);
    const QByteArray photo = extension == "jpg" ? test::Jpeg(picture) : test::Png(picture);
    const QString source = Path("photo." + extension);
    test::WriteBytes(source, photo);
    const QString output = writer == EWriter::BatchInPlace ? source : Path("captioned." + extension);

    const auto write = [&] {
        if (writer == EWriter::Window) {
            TCaptionDocument d = OpenCaptionDocument(source, EBlocksAhead::Code);
            d.Caption = "Tall";
            d.Settings.BarPosition = *BarPositionFromStored(c.Position);
            d.Settings.BarRatio = c.Ratio;
            SaveCaptionDocument(d, output);
            return;
        }
        TJobInput job;
        job.InputPath = source;
        job.OutputPath = output;
        job.Caption = "Tall";
        job.Settings.BarPosition = *BarPositionFromStored(c.Position);
        job.Settings.BarRatio = c.Ratio;
        job.Overwrite = writer == EWriter::BatchInPlace;
        CaptionFile(job);
    };
    if (!c.Written) {
        try {
            write();
            FAIL() << "written";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("32767 on a side can be opened again"), std::string::npos)
                << e.what();
        }
        // Nothing beside the photo, which is as it was.
        const QStringList photoAlone{"photo." + QString::fromStdString(extension)};
        EXPECT_EQ(QDir(Path("")).entryList(QDir::Files | QDir::Hidden), photoAlone);
        EXPECT_EQ(test::ReadBytes(source), photo);
        return;
    }
    write();
    const TCaptionDocument opened = OpenCaptionDocument(output);
    EXPECT_TRUE(opened.Restored.BarCut);
    EXPECT_EQ(opened.OriginalPicture.size(), picture.size());
    if (extension != "jpg")
        return;
    const std::filesystem::path restored = FFolder / "restored.jpg";
    const auto run = RunCommand("(" + Quote(inspector_test::InspectorPath()) + " restore " +
                                Quote(output.toStdString()) + " " + Quote(restored.string()) + " 2>&1)");
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    QImage back;
    ASSERT_TRUE(back.load(QString::fromStdString(restored.string())));
    EXPECT_EQ(back.size(), picture.size());
}

INSTANTIATE_TEST_SUITE_P(Bounds, SizeLimits,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(EWriter::Window, EWriter::Batch,
                                                              EWriter::BatchInPlace)),
                         [](const auto& test) {
                             const EWriter writer = std::get<1>(test.param);
                             return std::string(std::get<0>(test.param).Name) +
                                    (writer == EWriter::Window  ? "_window"
                                     : writer == EWriter::Batch ? "_batch"
                                                                : "_in_place");
                         });

} // namespace
} // namespace qm
