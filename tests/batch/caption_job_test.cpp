// One photo captioned in the process: the row-by-row path against the
// whole-picture path, failures that must leave nothing behind, and stored
// bars that do not fit the photo.

#include "batch/CaptionJob.h"
#include "batch/support/Photos.h"
#include "common/ScratchFolder.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <memory>

namespace qm {
namespace {

// Text is painted with the fonts of a QGuiApplication, which must be gone
// before the program's static objects are.
class GuiApplication : public ::testing::Environment {
public:
    void SetUp() override { FApplication = std::make_unique<QGuiApplication>(FArgc, FArgv); }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[20] = "caption_job_test";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApplication;
};

const auto* const kGuiApplication = ::testing::AddGlobalTestEnvironment(new GuiApplication);

class CaptionJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = test::MakeScratchFolder("qm-caption-job");
        std::filesystem::create_directories(FFolder / "out");
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    QString Path(const std::string& relative) const { return QString::fromStdString((FFolder / relative).string()); }
    QStringList Listed(const std::string& relative) const
    {
        return QDir(Path(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    TJobInput Job(const std::string& input, const std::string& output) const
    {
        TJobInput job;
        job.InputPath = Path(input);
        job.OutputPath = Path(output);
        job.Caption = "Harbour at dawn\nsecond line";
        return job;
    }

    std::filesystem::path FFolder;
};

QByteArray Png(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Largest difference of any channel over the rows.
int Difference(const QImage& a, const QImage& b, int firstRow, int rows)
{
    int most = 0;
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

class BothPaths : public CaptionJob, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(BothPaths, PaintTheSameBarAndPicture)
{
    // The same pixels once as a JPEG (taken row by row) and once as a PNG
    // under a JPEG's name (decoded whole, written as JPEG).
    const QByteArray jpeg = test::Jpeg(test::Rows(160, 64));
    test::WriteBytes(Path("rows.jpg"), jpeg);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg));
    test::WriteBytes(Path("whole.jpg"), Png(decoded));

    for (const char* name : {"rows.jpg", "whole.jpg"}) {
        TJobInput job = Job(name, std::string("out/") + name);
        job.Settings.BarPosition = GetParam();
        job.Settings.BarRatio = 0.25f;
        job.Settings.TextAlign = 1;
        job.Settings.TextScale = 200;
        CaptionFile(job);
    }
    const QImage rows(Path("out/rows.jpg")), whole(Path("out/whole.jpg"));
    ASSERT_EQ(rows.size(), QSize(160, 80));
    ASSERT_EQ(whole.size(), rows.size());
    const int barTop = GetParam() == 1 ? 0 : 64;
    const int pictureTop = GetParam() == 1 ? 16 : 0;
    EXPECT_LE(Difference(rows, whole, barTop, 16), 8) << "the bar with its caption";
    EXPECT_LE(Difference(rows, whole, pictureTop, 64), 8) << "the picture";
    int ink = 0;
    for (int y = barTop; y < barTop + 16; ++y)
        for (int x = 0; x < 160; ++x)
            ink += qGray(rows.pixel(x, y)) < 128;
    EXPECT_GT(ink, 20) << "the caption is painted in the bar";
    for (const char* name : {"out/rows.jpg", "out/whole.jpg"}) {
        const auto record = test::RecordOf(Path(name));
        ASSERT_TRUE(record) << name;
        EXPECT_EQ(record->Caption, "Harbour at dawn\nsecond line");
        EXPECT_EQ(record->Settings.OriginalHeight, 64);
        EXPECT_EQ(record->Settings.BarPosition, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Position, BothPaths, ::testing::Values(0, 1),
                         [](const auto& row) { return row.param ? std::string("Above") : std::string("Below"); });

TEST_F(CaptionJob, PhotoTooSmallForABarKeepsItsRowsAndGetsTheRecord)
{
    test::WriteBytes(Path("dot.jpg"), test::Jpeg(test::Rows(2, 2)));
    CaptionFile(Job("dot.jpg", "out/dot.jpg"));
    EXPECT_EQ(QImage(Path("out/dot.jpg")).size(), QSize(2, 2));
    const auto record = test::RecordOf(Path("out/dot.jpg"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Settings.OriginalHeight, 2);
}

TEST_F(CaptionJob, FailingDiskLeavesNoOutputAndTheInputAsItWas)
{
    const QByteArray jpeg = test::Jpeg(test::Rows(40, 30));
    test::WriteBytes(Path("a.jpg"), jpeg);
    for (const TAtomicFileFaults& faults : {TAtomicFileFaults{1000, false, false, false},
                                           TAtomicFileFaults{{}, true, false, false},
                                           TAtomicFileFaults{{}, false, true, false},
                                           TAtomicFileFaults{{}, false, false, true}}) {
        const TScopedAtomicFileFaults failing(faults);
        EXPECT_THROW(CaptionFile(Job("a.jpg", "out/a.jpg")), Exception);
        TJobInput inPlace = Job("a.jpg", "a.jpg");
        inPlace.Overwrite = true;
        EXPECT_THROW(CaptionFile(inPlace), Exception);
    }
    EXPECT_TRUE(Listed("out").isEmpty());
    EXPECT_EQ(Listed(""), QStringList{"a.jpg"});
    EXPECT_EQ(test::ReadBytes(Path("a.jpg")), jpeg);
}

TEST_F(CaptionJob, DamagedPictureDataIsRefusedNotPassedOnGrey)
{
    QByteArray jpeg = test::Jpeg(test::Rows(160, 120));
    jpeg.truncate(jpeg.size() * 2 / 3);
    test::WriteBytes(Path("cut.jpg"), jpeg);
    try {
        CaptionFile(Job("cut.jpg", "out/cut.jpg"));
        FAIL() << "captioned";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("cut.jpg"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Premature end"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Listed("out").isEmpty());
}

struct TStoredRecord {
    const char* Name;
    const char* Items;
    const char* Message;
};

class StoredBarThatDoesNotFit : public CaptionJob, public ::testing::WithParamInterface<TStoredRecord> {};

TEST_P(StoredBarThatDoesNotFit, RefusesThePhotoInsteadOfCuttingIt)
{
    test::TPhotoMetadata m;
    m.XmpPacket = test::XmpPacket(std::string("<dc:subject><rdf:Bag>") + GetParam().Items + "</rdf:Bag></dc:subject>");
    test::WriteBytes(Path("a.jpg"), test::WithMetadata(test::Jpeg(test::Rows(40, 30)), m));
    try {
        CaptionFile(Job("a.jpg", "out/a.jpg"));
        FAIL() << "captioned";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("a.jpg"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Listed("out").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredBarThatDoesNotFit,
    ::testing::Values(
        TStoredRecord{"TallerThanThePhoto",
                      "<rdf:li>pos=0</rdf:li><rdf:li>barratio=20000</rdf:li><rdf:li>originalheight=31</rdf:li>",
                      "Original height"},
        TStoredRecord{"BarAboveRunsOff",
                      "<rdf:li>pos=1</rdf:li><rdf:li>barratio=50000</rdf:li><rdf:li>originalheight=25</rdf:li>",
                      "Original height"},
        TStoredRecord{"NegativeRatio",
                      "<rdf:li>pos=0</rdf:li><rdf:li>barratio=-200000</rdf:li><rdf:li>originalheight=20</rdf:li>",
                      "Bar ratio"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace qm
