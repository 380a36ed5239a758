// One photo captioned in the process: a JPEG's blocks kept against the
// whole-picture path and against the window's save, judged by jpegtran,
// djpeg and exiftool; failures that must leave nothing behind, and stored
// bars that do not fit the photo.

#include "batch/CaptionJob.h"
#include "batch/CaptionText.h"
#include "batch/PhotoFields.h"
#include "batch/support/Photos.h"
#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"
#include "files/CaptionDocument.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace qm {
namespace {

// Gives each test a scratch folder with an `out` folder in it. Inputs go beside `out`, so that
// listing `out` shows just what a job has left there.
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
        // Hidden files count too, so a leftover under a dotted name is seen.
        return QDir(Path(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // A job on paths relative to the scratch folder. Whatever is not set here keeps its default,
    // and the tests change only the settings that they are about.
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

// Largest difference of any channel over the rows.
int Difference(const QImage& a, const QImage& b, int firstRow, int rows)
{
    // Channels are compared one by one and the largest gap is kept: (10, 20, 30) against (12, 20,
    // 25) gives 5. The caller makes sure first that both images have the same width and reach the
    // last row asked for.
    int most = 0;
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// The parameter is the bar's position as it is stored: 0 for below, 1 for above.
class BothPaths : public CaptionJob, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(BothPaths, PaintTheSameBarAndPicture)
{
    // The same pixels once as a JPEG (its blocks kept, the bar encoded)
    // and once as a PNG (decoded whole, written without loss).
    const QByteArray jpeg = test::Jpeg(test::Rows(160, 64));
    test::WriteBytes(Path("rows.jpg"), jpeg);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg));
    // Made from the decoded JPEG, not from the drawn rows, so that the loss of the first encoding
    // is in both inputs and does not count as a difference.
    test::WriteBytes(Path("whole.png"), test::Png(decoded));

    for (const char* name : {"rows.jpg", "whole.png"}) {
        SCOPED_TRACE(name);
        TJobInput job = Job(name, std::string("out/") + name);
        job.Settings.BarPosition = *BarPositionFromStored(GetParam());
        // A quarter of 64 rows is a bar of 16, so both results are 80 rows high.
        job.Settings.BarRatio = 0.25f;
        job.Settings.TextAlign = 1;
        job.Settings.TextScale = 200;
        CaptionFile(job);
    }
    const QImage rows(Path("out/rows.jpg")), whole(Path("out/whole.png"));
    ASSERT_EQ(rows.size(), QSize(160, 80));
    ASSERT_EQ(whole.size(), rows.size());
    const int barTop = GetParam() == 1 ? 0 : 64;
    const int pictureTop = GetParam() == 1 ? 16 : 0;
    // The rows where bar and picture meet share their colour with the other
    // side in the JPEG's smoothed chroma.
    const int awayFromBar = GetParam() == 1 ? 1 : 0;
    // One row at the seam is left out on either side. With the bar below, the bar is compared over
    // rows 65 to 79 and the picture over 0 to 62; with it above, over 0 to 14 and 17 to 79.
    const int awayFromPicture = GetParam() == 1 ? 0 : 1;
    EXPECT_LE(Difference(rows, whole, barTop + awayFromPicture, 15), 24) << "the bar with its caption, encoded";
    // The bar was encoded with loss and gets a tolerance; the picture gets none, because kept
    // blocks must decode to the very pixels that the PNG holds.
    EXPECT_EQ(Difference(rows, whole, pictureTop + awayFromBar, 63), 0) << "the picture";
    // Two bars that both lacked the caption would pass the comparison above, so dark pixels are
    // counted as well.
    int ink = 0;
    for (int y = barTop; y < barTop + 16; ++y)
        for (int x = 0; x < 160; ++x)
            ink += qGray(rows.pixel(x, y)) < 128;
    // (Two lines at four times the size, shrunk into a bar 16 rows high.)
    EXPECT_GT(ink, 8) << "the caption is painted in the bar";
    for (const char* name : {"out/rows.jpg", "out/whole.png"}) {
        SCOPED_TRACE(name);
        // Opening the result has to find the record, cut the bar off again and give back the
        // caption and the settings. The job's "\n" comes back as "\r\n".
        const TCaptionDocument opened = OpenCaptionDocument(Path(name));
        EXPECT_TRUE(opened.Restored.BarCut);
        EXPECT_EQ(opened.Caption, "Harbour at dawn\r\nsecond line");
        EXPECT_EQ(opened.OriginalPicture.height(), 64);
        EXPECT_EQ(StoredBarPosition(opened.Settings.BarPosition), GetParam());
        EXPECT_EQ(opened.Settings.TextScale, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Position, BothPaths, ::testing::Values(0, 1),
                         [](const auto& row) { return row.param ? std::string("Above") : std::string("Below"); });

TEST_F(CaptionJob, PhotoTooSmallForABarKeepsItsRowsAndGetsTheRecord)
{
    // At the default ratio of 0.2, two rows would get a bar of 0.4 rows, which rounds to none. The
    // size therefore stays the same, and the record must be written all the same.
    test::WriteBytes(Path("dot.jpg"), test::Jpeg(test::Rows(2, 2)));
    CaptionFile(Job("dot.jpg", "out/dot.jpg"));
    EXPECT_EQ(QImage(Path("out/dot.jpg")).size(), QSize(2, 2));
    const auto record = test::RecordOf(Path("out/dot.jpg"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Settings.OriginalHeight, 2);
}

// The window once wrote the ratio with its locale's separator: a photo
// captioned under one locale must never be captioned again under the other
// as if it had no bar.
TEST_F(CaptionJob, RecaptionUnderAnotherLocaleCutsTheBarFirst)
{
    test::WriteBytes(Path("a.jpg"), test::Jpeg(test::Rows(64, 48)));
    {
        // Copies the default locale of the moment. It is put back before the second caption, so
        // that only the first one runs under the German locale, which writes 0.2 with a comma.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        CaptionFile(Job("a.jpg", "out/a.jpg"));
        QLocale::setDefault(previous);
    }
    const auto record = test::RecordOf(Path("out/a.jpg"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Settings.BarRatio, 0.2f);
    CaptionFile(Job("out/a.jpg", "out/again.jpg"));
    // 48 rows and a bar of 9.6, rounded to 10, make 58. If the first bar were taken for picture,
    // the second would be added to 58 rows: 11.6, rounded to 12, for a height of 70.
    EXPECT_EQ(QImage(Path("out/again.jpg")).size(), QSize(64, 58));
    EXPECT_EQ(test::RecordOf(Path("out/again.jpg"))->Settings.OriginalHeight, 48);
    EXPECT_EQ(ReadSavedSettings(Path("out/a.jpg")).BarRatio, 0.2f);
}

TEST_F(CaptionJob, SettingsAreTakenFromAPngTheBatchCaptioned)
{
    test::WriteBytes(Path("a.png"), test::Png(test::Rows(40, 30)));
    TJobInput job = Job("a.png", "out/a.png");
    job.Settings.BarPosition = EBarPosition::Above;
    job.Settings.TextAlign = 2;
    CaptionFile(job);
    // The position and the alignment must come back from the written file alone, since nothing of
    // the job is passed on here.
    const DescriptionSettings settings = ReadSavedSettings(Path("out/a.png"));
    EXPECT_EQ(settings.BarPosition, EBarPosition::Above);
    EXPECT_EQ(settings.TextAlign, 2);
}

TEST_F(CaptionJob, FailingDiskLeavesNoOutputAndTheInputAsItWas)
{
    const QByteArray jpeg = test::Jpeg(test::Rows(40, 30));
    test::WriteBytes(Path("a.jpg"), jpeg);
    // Each round sets a single fault: a number in the first, one of the three flags in the others.
    for (const TAtomicFileFaults& faults : {TAtomicFileFaults{1000, false, false, false},
                                           TAtomicFileFaults{{}, true, false, false},
                                           TAtomicFileFaults{{}, false, true, false},
                                           TAtomicFileFaults{{}, false, false, true}}) {
        // Lives to the end of the round, so both the job with a new output and the one that
        // overwrites its input run under the fault.
        const TScopedAtomicFileFaults failing(faults);
        EXPECT_THROW(CaptionFile(Job("a.jpg", "out/a.jpg")), Exception);
        TJobInput inPlace = Job("a.jpg", "a.jpg");
        inPlace.Overwrite = true;
        EXPECT_THROW(CaptionFile(inPlace), Exception);
    }
    EXPECT_TRUE(Listed("out").isEmpty());
    // The list holds files only, so `out` itself is not in it, but a temporary file left beside
    // the input would be.
    EXPECT_EQ(Listed(""), QStringList{"a.jpg"});
    EXPECT_EQ(test::ReadBytes(Path("a.jpg")), jpeg);
}

TEST_F(CaptionJob, DamagedPictureDataIsRefusedNotPassedOnGrey)
{
    const QByteArray whole = test::Jpeg(test::Rows(160, 120));
    QByteArray cut = whole;
    // Keeps the headers and the first part of the picture data, so the file still begins as a
    // proper JPEG.
    cut.truncate(whole.size() * 2 / 3);
    // A marker where the entropy-coded data goes on.
    QByteArray corrupt = whole;
    // Two bytes replace two, so the length stays the same and the data after them is still there;
    // only the marker is out of place.
    corrupt.replace(whole.size() * 2 / 3, 2, QByteArray("\xFF\xD3", 2));
    for (const auto& [damaged, message] :
         {std::pair{cut, "the photo is damaged"}, std::pair{corrupt, "Corrupt JPEG data"}}) {
        SCOPED_TRACE(message);
        test::WriteBytes(Path("bad.jpg"), damaged);
        try {
            CaptionFile(Job("bad.jpg", "out/bad.jpg"));
            // Does not leave the test as FAIL would, so the folder is still checked and the other
            // kind of damage still gets its turn.
            ADD_FAILURE() << "captioned";
        } catch (const Exception& e) {
            // The message has to name the photo as well as the reason, since a batch handles many
            // files.
            EXPECT_NE(std::string(e.what()).find("bad.jpg"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(Listed("out").isEmpty());
    }
}

// Fine detail in every channel, so that a pixel decoded or encoded
// differently shows.
QImage Detailed(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // A fixed start value makes the same picture in every run, so results can be compared between
    // calls and runs.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 2^32, which the generator needs. Red and green take the
            // upper 16 bits, because the lowest bits of such a sequence repeat after a few steps.
            // Blue is a slope that wraps at 256: at (60, 10) it is 330 & 0xFF = 74.
            state = state * 1664525u + 1013904223u;
            picture.setPixel(x, y, qRgb(int(state >> 24), int(state >> 16) & 0xFF, (x * 5 + y * 3) & 0xFF));
        }
    return picture;
}

// True only if every program is found on the PATH; the tests that need outside tools skip
// themselves otherwise.
bool HasTools(const QStringList& names)
{
    return std::all_of(names.begin(), names.end(),
                       [](const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); });
}

QByteArray Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    // A crash or a non-zero exit code becomes an exception with the command line and the program's
    // error output, so the failing test shows the reason.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + " " + arguments.join(' ')).toStdString() + " failed: " +
                                 process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

// djpeg's pixels of rows [top, top + rows) of a JPEG, cut out by jpegtran
// from its blocks as they are.
QByteArray DecodedRows(const QString& path, int width, int top, int rows)
{
    const QString crop = path + ".crop.jpg";
    // The crop reads WIDTHxHEIGHT+X+Y, for example 160x120+0+32. jpegtran can start a crop only at
    // a block boundary, so `top` has to be a multiple of the block height; the lower edge may lie
    // inside a block.
    Output("jpegtran", {"-crop", QString("%1x%2+0+%3").arg(width).arg(rows).arg(top), "-outfile", crop, path});
    const QByteArray ppm = Output("djpeg", {"-ppm", crop});
    // The crop was written beside the file it came from, so it goes at once and does not turn up
    // in a listing of that folder.
    QFile::remove(crop);
    return ppm;
}

// One photo height with the side and the ratio of its first bar. `Name` becomes part of the test's
// name, so it must be unique in the table and hold only letters, digits or underscores.
struct TKeptCase {
    const char* Name;
    int Height;
    std::int32_t Position;
    float Ratio;
};

class KeptBlocks : public CaptionJob, public ::testing::WithParamInterface<TKeptCase> {};

TEST_P(KeptBlocks, PhotoAreaIsTheSourcesPixelsAfterCaptioningTwice)
{
    if (!HasTools({"jpegtran", "djpeg"}))
        GTEST_SKIP() << "jpegtran and djpeg are needed";
    const TKeptCase c = GetParam();
    constexpr int kWidth = 160, kBlockRows = 16;
    test::WriteBytes(Path("a.jpg"), test::Jpeg(Detailed(kWidth, c.Height)));
    // With the bar below, the photo's last partial block row is encoded
    // anew together with the bar; every row above it stays, also through a
    // later caption. The first caption with the bar above keeps every row.
    const int wholeRows = c.Height / kBlockRows * kBlockRows;
    // All rows, including a partial block row at the bottom. The second reference stops at the
    // last whole block row: for a height of 120, 120 / 16 * 16 = 112 rows; for 128 it is the same
    // 128.
    const QByteArray original = DecodedRows(Path("a.jpg"), kWidth, 0, c.Height);
    const QByteArray originalWholeRows = DecodedRows(Path("a.jpg"), kWidth, 0, wholeRows);

    // The second round cuts the first one's bar from its blocks and puts the
    // bar on the other side.
    const std::pair<const char*, const char*> rounds[] = {{"a.jpg", "out/1.jpg"}, {"out/1.jpg", "out/2.jpg"}};
    // Starts on the side that the case names and changes sides after each round.
    std::int32_t position = c.Position;
    for (const auto& [input, output] : rounds) {
        SCOPED_TRACE(output);
        TJobInput job = Job(input, output);
        job.Settings.BarPosition = *BarPositionFromStored(position);
        job.Settings.BarRatio = c.Ratio;
        CaptionFile(job);
        const QImage saved(Path(output));
        const auto record = test::RecordOf(Path(output));
        ASSERT_TRUE(record);
        // The second round must still record the photo's height and not that of its input, which
        // had the first bar on it.
        ASSERT_EQ(record->Settings.OriginalHeight, c.Height);
        EXPECT_GT(saved.height(), c.Height);
        // The photo's first row: 0 with the bar below, and with the bar above whatever the saved
        // picture is higher than the photo.
        const int top = position == 1 ? saved.height() - c.Height : 0;
        // Kept blocks can move down only by whole block rows, so a bar above must be a multiple of
        // 16 high, even where the ratio gives something else, such as 120 * 0.17 = 20.4.
        EXPECT_EQ(top % kBlockRows, 0);
        // Both sides are the same pointer in the first round only. Later the bottom block row may
        // have been encoded anew with a bar below it, so all rows are compared just here.
        if (position == 1 && output == rounds[0].second) {
            EXPECT_TRUE(DecodedRows(Path(output), kWidth, top, c.Height) == original);
        }
        EXPECT_TRUE(DecodedRows(Path(output), kWidth, top, wholeRows) == originalWholeRows);
        // Turns 0 into 1 and 1 into 0.
        position ^= 1;
    }
}

// 128 rows are 8 block rows and 120 are 7 and a half; each height starts once with the bar below
// and once above. The two ratios for a bar above give 29.4 and 20.4 rows, neither a multiple of
// 16.
INSTANTIATE_TEST_SUITE_P(Table, KeptBlocks,
                         ::testing::Values(TKeptCase{"WholeBlockRowsBarBelow", 128, 0, 0.25f},
                                           TKeptCase{"WholeBlockRowsBarAbove", 128, 1, 0.23f},
                                           TKeptCase{"PartialBlockRowBarBelow", 120, 0, 0.3f},
                                           TKeptCase{"PartialBlockRowBarAbove", 120, 1, 0.17f}),
                         [](const auto& row) { return std::string(row.param.Name); });

// The batch and the window must write the same file, byte for byte. No outside tools are needed,
// so this runs even where the test above is skipped.
TEST_P(KeptBlocks, OutputIsTheWindowsSaveOfTheSameSettings)
{
    const TKeptCase c = GetParam();
    test::WriteBytes(Path("a.jpg"), test::Jpeg(Detailed(160, c.Height)));
    TJobInput job = Job("a.jpg", "out/batch.jpg");
    job.Settings.BarPosition = *BarPositionFromStored(c.Position);
    job.Settings.BarRatio = c.Ratio;
    job.Settings.TextAlign = 2;
    job.Settings.TextScale = 180;
    CaptionFile(job);

    // The window's open and save, as its save command takes them.
    TCaptionDocument document = OpenCaptionDocument(Path("a.jpg"));
    // The document is given its line breaks as "\r\n", while the job got a plain "\n"; equal files
    // show that the job converts them.
    document.Caption = "Harbour at dawn\r\nsecond line";
    document.Settings = job.Settings;
    // Set by hand here, whereas the job was not given the height and has to find it from the
    // photo.
    document.Settings.OriginalHeight = c.Height;
    SaveCaptionDocument(document, Path("out/window.jpg"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full.
    EXPECT_TRUE(test::ReadBytes(Path("out/batch.jpg")) == test::ReadBytes(Path("out/window.jpg")));
}

TEST_F(CaptionJob, TurnedJpegKeepsItsBlocksTurnedLosslessly)
{
    if (!HasTools({"jpegtran", "djpeg", "exiftool"}))
        GTEST_SKIP() << "jpegtran, djpeg and exiftool are needed";
    // Stored on its side, both sides whole blocks: shown upright it is 128
    // wide and 160 high.
    test::TPhotoMetadata m;
    // Orientation 6 means that the stored picture has to be turned a quarter clockwise to stand
    // upright, which is the turn that jpegtran makes below for the reference.
    m.Orientation = 6;
    test::WriteBytes(Path("a.jpg"), test::WithMetadata(test::Jpeg(Detailed(160, 128)), m));
    Output("jpegtran", {"-rotate", "90", "-outfile", Path("upright.jpg"), Path("a.jpg")});
    TJobInput job = Job("a.jpg", "out/a.jpg");
    job.Settings.BarPosition = EBarPosition::Above;
    CaptionFile(job);
    const QImage saved(Path("out/a.jpg"));
    ASSERT_EQ(saved.width(), 128);
    const int top = saved.height() - 160;
    // The default ratio gives 160 * 0.2 = 32, already two whole block rows, so nothing is rounded.
    EXPECT_EQ(top, 32) << "a bar of 32 rows, whole block rows";
    EXPECT_TRUE(DecodedRows(Path("out/a.jpg"), 128, top, 160) == DecodedRows(Path("upright.jpg"), 128, 0, 160));
    const QStringList orientation = QString::fromUtf8(Output("exiftool", {"-n", "-Orientation", Path("out/a.jpg")}))
                                        .split('\n', Qt::SkipEmptyParts);
    // A missing tag and the value 1 both mean upright. Had the 6 been kept, a viewer would turn
    // the already turned picture once more.
    EXPECT_TRUE(orientation.isEmpty() || orientation.front().simplified() == "Orientation : 1")
        << orientation.join('\n').toStdString();
}

// exiftool's lines of a file's Exif tags, each "[group] Tag : value".
QStringList ExifLines(const QString& path)
{
    // -a keeps duplicate tags, -G1 puts the exact group such as IFD0 in front, and -s prints tag
    // names in place of descriptions.
    QStringList lines = QString::fromUtf8(Output("exiftool", {"-a", "-G1", "-s", "-EXIF:all", path}))
                            .split('\n', Qt::SkipEmptyParts);
    // Folds the padding of exiftool's columns into single spaces, so that lines can be compared as
    // whole strings.
    for (QString& line : lines)
        line = line.simplified();
    return lines;
}

TEST_F(CaptionJob, JpegKeepsTheSourcesExifTagsAndGetsItsCaptionInThem)
{
    if (!HasTools({"exiftool"}))
        GTEST_SKIP() << "exiftool is needed";
    test::WriteBytes(Path("a.jpg"), test::Jpeg(Detailed(96, 64)));
    // -overwrite_original keeps exiftool from leaving a backup copy in the folder.
    Output("exiftool", {"-q", "-overwrite_original", "-Make=Canon", "-Model=Canon EOS 6D",
                        "-DateTimeOriginal=2024:05:17 06:12:45", "-GPSLatitude=43.5", "-GPSLatitudeRef=N",
                        Path("a.jpg")});
    const QStringList before = ExifLines(Path("a.jpg"));
    // Makes sure that the tags really went in; without them the loop below would have next to
    // nothing to check.
    ASSERT_TRUE(before.filter("Canon EOS 6D").size() == 1) << before.join('\n').toStdString();
    CaptionFile(Job("a.jpg", "out/a.jpg"));
    const QStringList after = ExifLines(Path("out/a.jpg"));
    for (const QString& line : before)
        EXPECT_TRUE(after.contains(line)) << line.toStdString() << "\nafter:\n" << after.join('\n').toStdString();
    // The line break in the caption may be printed as white space, which is folded to one space,
    // or as a dot for each of its two characters.
    EXPECT_TRUE(after.contains("[IFD0] ImageDescription : Harbour at dawn second line") ||
                after.contains("[IFD0] ImageDescription : Harbour at dawn..second line"))
        << after.join('\n').toStdString();
}

// `Items` goes into the photo's packet as it is, and `Message` is a part of the error that it must
// cause.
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
        // Leaves the test at once, so the check that `out` is empty is reached only after a
        // refusal.
        FAIL() << "captioned";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("a.jpg"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Listed("out").isEmpty());
}

// The photo is 30 rows high. An original height of 31 is more than it has. One of 25 would fit by
// itself, so that case is about the bar above it. In the last, 20 rows fit as well and the
// negative ratio alone must be refused.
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

// A PNG's packet is in its XMP chunk, which no Exif reader looks at: its
// fields are read from there all the same, and a second caption takes the
// first one's text back as the photo's description.
TEST_F(CaptionJob, FieldsOfAPngComeFromItsXmpChunk)
{
    const std::string packet = test::XmpPacket(
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Pier</rdf:li></rdf:Alt></dc:title>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Boats at dawn</rdf:li></rdf:Alt></dc:description>");
    test::WriteBytes(Path("a.png"), test::PngWithXmp(test::Rows(40, 30), packet));
    const TCaptionText text = TCaptionText::Parse("{title}: {description}");
    TJobInput job = Job("a.png", "out/a.png");
    // Called with the fields read from the photo, in place of the fixed caption. The lambda refers
    // to `text`, which outlives the call to CaptionFile.
    job.CaptionFromFields = [&](const TPhotoFields& fields) { return text.Expand(fields, "a.png", true); };
    CaptionFile(job);
    EXPECT_EQ(test::RecordOf(Path("out/a.png"))->Caption, "Pier: Boats at dawn");

    TJobInput again = Job("out/a.png", "out/again.png");
    // "none" would show that no description was found. The expected text is the whole first
    // caption, not the "Boats at dawn" that the photo came with.
    again.CaptionFromFields = [](const TPhotoFields& fields) { return fields.Description().value_or("none"); };
    CaptionFile(again);
    EXPECT_EQ(test::RecordOf(Path("out/again.png"))->Caption, "Pier: Boats at dawn");
}

// The two file extensions decide which way the job goes; with JPEG on both sides the blocks could
// be kept.
struct TUnplaceable {
    const char* Name;
    const char* Input;
    const char* Output;
};

// The JPEG with an XMP segment holding the text as it is.
QByteArray WithXmpSegment(const QByteArray& jpeg, const std::string& text)
{
    // The identifier has 28 characters and a closing zero byte. The explicit 29 keeps that zero,
    // at which a plain C string would end.
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + QByteArray::fromStdString(text);
    // A segment's length counts its own two bytes but not the marker: a text of 46 bytes makes a
    // payload of 75 and a length of 77. Two bytes hold at most 65535, so the text may have up to
    // 65504.
    const qsizetype length = payload.size() + 2;
    // The segment goes in right after the two bytes that start each JPEG, with the high byte of
    // the length first.
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload + jpeg.mid(2);
}

class UnplaceableRecord : public CaptionJob, public ::testing::WithParamInterface<TUnplaceable> {};

// A packet whose top element is no XMP wrapper holds no record, and none can
// be put in: whether the photo's blocks are kept or it is encoded whole,
// nothing is written.
TEST_P(UnplaceableRecord, WritesNothing)
{
    // Well-formed XML, so the refusal has to come from the missing wrapper and not from a parse
    // error.
    const std::string foreign = "<foreign xmlns='urn:f'>kept as it is</foreign>";
    const QImage picture = test::Rows(48, 32);
    // The input's extension also picks the container: a PNG chunk or a JPEG segment around the
    // same text.
    if (QString(GetParam().Input).endsWith(".png"))
        test::WriteBytes(Path(GetParam().Input), test::PngWithXmp(picture, foreign));
    else
        test::WriteBytes(Path(GetParam().Input), WithXmpSegment(test::Jpeg(picture), foreign));
    try {
        CaptionFile(Job(GetParam().Input, GetParam().Output));
        ADD_FAILURE() << "captioned";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Input), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("XMP wrapper"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Listed("out").isEmpty());
}

// Only the first case can keep its blocks; the other three write the picture whole, to either
// format.
INSTANTIATE_TEST_SUITE_P(Table, UnplaceableRecord,
                         ::testing::Values(TUnplaceable{"JpegKeepingItsBlocks", "a.jpg", "out/a.jpg"},
                                           TUnplaceable{"JpegEncodedWhole", "a.jpg", "out/a.png"},
                                           TUnplaceable{"PngToPng", "a.png", "out/a.png"},
                                           TUnplaceable{"PngToJpeg", "a.png", "out/a.jpg"}),
                         [](const auto& row) { return std::string(row.param.Name); });

// A photo whose blocks cannot be kept is encoded anew, and the job says why.
TEST_F(CaptionJob, BlocksThatCannotBeKeptAreNamedWithTheReason)
{
    const QByteArray plain = test::Jpeg(test::Rows(32, 24));
    // The first table's last step made 0: decoders read it, no kept block
    // can be requantized against it.
    QByteArray stepless = plain;
    const qsizetype table = stepless.indexOf(QByteArray("\xFF\xDB", 2));
    // indexOf gives -1 when nothing is found, and the write below would then hit an unrelated
    // byte.
    ASSERT_GE(table, 0);
    // After the marker (2 bytes), the length (2) and the byte with precision and table number (1)
    // come 64 steps of one byte each, so the last is at offset 5 + 63 = 68.
    stepless[table + 5 + 63] = '\0';
    test::WriteBytes(Path("a.jpg"), stepless);
    const TJobResult encoded = CaptionFile(Job("a.jpg", "out/a.jpg"));
    // Must hold before the reason is read from the optional below. The job itself succeeds: losing
    // the blocks is reported, not thrown.
    ASSERT_TRUE(encoded.BlocksNotKept);
    EXPECT_NE(encoded.BlocksNotKept->find("step of 0"), std::string::npos) << *encoded.BlocksNotKept;
    test::WriteBytes(Path("b.jpg"), plain);
    // The same photo with its table untouched must give no reason, which ties the result above to
    // the changed step.
    EXPECT_FALSE(CaptionFile(Job("b.jpg", "out/b.jpg")).BlocksNotKept);
}

} // namespace
} // namespace qm
