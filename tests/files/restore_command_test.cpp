// quillmark-meta restore, the command line's undo of a caption save: the
// photo comes back with its own pixels and metadata, judged by djpeg and
// exiftool; files it cannot undo are refused and nothing is written.

#include "inspector/inspector_run.h"
#include "jpeg/support/JpegFixtures.h"

#include "common/ScratchFolder.h"
#include "files/CaptionDocument.h"
#include "files/support/PictureFiles.h"
#include "jpeg/JpegBlocks.h"
#include "jpeg/JpegQuality.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <algorithm>

namespace qm::test {
namespace {

using inspector_test::HaveTool;
using inspector_test::Quote;
using inspector_test::RunCommand;

// Runs the restore command as a separate process on captioned files made in a scratch folder, then
// compares what it wrote with the photo the caption was put on. The fixture makes the original and
// its captioned copy; tests that need a record the program would not write itself put an edited
// packet into the file with write-xmp. Pixels are compared after decoding and metadata as
// exiftool's JSON, while refusals are checked by exit code, message and a folder listing taken
// before and after. The tests share one Qt application, which must exist before documents are
// opened and saved.
void EnsureGuiApplication()
{
    // QGuiApplication keeps references to argc and argv for as long as it lives, so they are
    // static and not locals.
    static int argc = 1;
    static char name[] = "restore_command_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QGuiApplication(argc, argv);
}

// Every tag exiftool shows but those of the file itself and of exiftool.
QJsonObject MetadataOf(const std::filesystem::path& path)
{
    const auto run = RunCommand("exiftool -j -a -G1 -n -charset UTF8 -x File:all -x System:all -x Composite:all "
                                "-x ExifTool:ExifToolVersion " +
                                Quote(path.string()));
    // With -j exiftool prints an array with one object per file. SourceFile is the path, which
    // would differ between any two files compared.
    QJsonObject tags = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).array().at(0).toObject();
    tags.remove("SourceFile");
    return tags;
}

// The packet that held the record stays without it: what else it holds is
// the packet's, which the record test reads; the rest is the photo's own.
// The caption save declares the IPTC text UTF-8 (its text is UTF-8 from
// then on), and the undo cannot tell whether the photo had declared it.
QJsonObject WithoutXmp(QJsonObject tags)
{
    // keys() returns a list of its own, so removing tags does not disturb the loop. The prefix
    // takes in every XMP group, such as XMP-dc.
    for (const QString& key : tags.keys())
        if (key.startsWith("XMP") || key == "IPTC:CodedCharacterSet")
            tags.remove(key);
    return tags;
}

// Every file and folder in folder, sorted.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files.push_back(entry.path());
    // The directory iterator promises no order; two listings can be compared only once sorted.
    std::sort(files.begin(), files.end());
    return files;
}

// The parentheses and 2>&1 put standard error into Out beside standard output, so a test can look
// for notes and refusals there, and an empty Out means that neither was written.
inspector_test::TRunResult Restore(const std::filesystem::path& captioned, const std::filesystem::path& out)
{
    // Standard error is what the user reads.
    return RunCommand("(" + Quote(QM_INSPECTOR) + " restore " + Quote(captioned.string()) + " " +
                      Quote(out.string()) + " 2>&1)");
}

class RestoreCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        // A skip here leaves folder_ empty and the test body unrun, but TearDown still runs and
        // then has nothing to remove.
        if (!TJudges::Available() || !HaveTool("exiftool"))
            GTEST_SKIP() << "djpeg, jpegtran or exiftool is not installed";
        folder_ = MakeScratchFolder("qm-restore");
        judges_ = std::make_unique<TJudges>(folder_ / "judges");
        // The judges' folder lies inside folder_, so it is removed with it and stands in both
        // listings that FilesIn makes for a test.
        std::filesystem::create_directories(folder_ / "judges");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A camera-like JPEG: detail in every block, Exif and IPTC of its own.
    std::filesystem::path Original(int width, int height)
    {
        const std::filesystem::path path = folder_ / "original.jpg";
        WriteFile(path, MakeJpeg(DetailedPicture(width, height, 5), TJpegOptions()));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // path. -overwrite_original keeps exiftool from leaving a backup copy in the folder.
        EXPECT_EQ(RunCommand("exiftool -q -overwrite_original -Make=Maker -Model='Model 7' -Artist='A. Person' "
                             "-DateTimeOriginal='2020:02:03 04:05:06' -IPTC:Keywords=quay -IPTC:By-line=Person " +
                             Quote(path.string()))
                      .ExitCode,
                  0);
        return path;
    }

    // Saves a JPEG whatever the original is, so a PNG original is encoded here for the first time.
    // The position is the stored number, 0 for a bar below and 1 for one above; it must be one
    // that BarPositionFromStored knows, since the result is used unchecked.
    std::filesystem::path Captioned(const std::filesystem::path& original, int position, float ratio)
    {
        TCaptionDocument d = OpenCaptionDocument(QString::fromStdString(original.string()));
        // The ampersand cannot stand unescaped in the XML packet, so a mistake in escaping would
        // show.
        d.Caption = "Pier at noon & night";
        d.Settings.BarPosition = *BarPositionFromStored(position);
        d.Settings.BarRatio = ratio;
        const std::filesystem::path path = folder_ / "captioned.jpg";
        SaveCaptionDocument(d, QString::fromStdString(path.string()));
        return path;
    }

    std::filesystem::path folder_;
    std::unique_ptr<TJudges> judges_;
};

struct TBar {
    const char* Name;
    int Position;
    float Ratio;
};

// Lets GoogleTest print the case by name in its messages; otherwise it would print the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const TBar& c)
{
    return out << c.Name;
}

// On a photo of 64 rows these bars come to 16, 19.2 and 1.92 rows: one that ends on a boundary of
// 8-row blocks, one that ends inside a block and one thinner than a block.
const TBar kBars[] = {{"below", 0, 0.25f}, {"above", 1, 0.3f}, {"above_thin", 1, 0.03f}};

// WithParamInterface and not TestWithParam, which would bring in testing::Test a second time
// beside the one from RestoreCommand.
class RestoredPhoto : public RestoreCommand, public ::testing::WithParamInterface<TBar> {};

TEST_P(RestoredPhoto, HasTheOriginalsPixelsAndMetadataWithoutTheCaption)
{
    const std::filesystem::path original = Original(96, 64);
    const std::filesystem::path captioned = Captioned(original, GetParam().Position, GetParam().Ratio);
    const QJsonObject captionedTags = MetadataOf(captioned);
    // The caption must first be in the captioned file, or its absence after the restore would
    // prove nothing.
    ASSERT_EQ(captionedTags.value("IFD0:ImageDescription").toString(), "Pier at noon & night");
    ASSERT_EQ(captionedTags.value("IPTC:Caption-Abstract").toString(), "Pier at noon & night");

    const std::filesystem::path out = folder_ / "restored.jpg";
    const auto run = Restore(captioned, out);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;

    const std::vector<std::uint8_t> restored = ReadFile(out);
    // Compares decoded pixels, since the files' bytes may differ. EXPECT_TRUE keeps a failure from
    // printing both pictures.
    EXPECT_TRUE(judges_->Djpeg(restored) == judges_->Djpeg(ReadFile(original))) << "pixels differ";
    const QJsonObject tags = WithoutXmp(MetadataOf(out));
    const QJsonObject expected = WithoutXmp(MetadataOf(original));
    EXPECT_EQ(tags, expected) << QJsonDocument(tags).toJson().toStdString() << "\nexpected\n"
                              << QJsonDocument(expected).toJson().toStdString();
    // An empty object means that the inspector finds no caption record in the restored file.
    const auto record = RunCommand(Quote(QM_INSPECTOR) + " record " + Quote(out.string()));
    EXPECT_EQ(record.Out, "{}\n");
}

INSTANTIATE_TEST_SUITE_P(Bars, RestoredPhoto, ::testing::ValuesIn(kBars),
                         [](const auto& test) { return std::string(test.param.Name); });

// Covers what WithoutXmp hides from the test above: the packet loses the caption's description but
// keeps the photo's own entries. Subject is given twice, so a list of values has to come through
// too.
TEST_F(RestoreCommand, PhotosOwnXmpStaysAndTheRecordGoes)
{
    const std::filesystem::path original = Original(96, 64);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -XMP-dc:Creator=Ann -XMP-dc:Subject=harbour "
                         "-XMP-dc:Subject=boats -XMP-dc:Rights='All mine' " +
                         Quote(original.string()))
                  .ExitCode,
              0);
    const std::filesystem::path out = folder_ / "restored.jpg";
    const auto run = Restore(Captioned(original, 1, 0.25f), out);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;

    const QJsonObject before = MetadataOf(original);
    const QJsonObject after = MetadataOf(out);
    for (const char* key : {"XMP-dc:Creator", "XMP-dc:Subject", "XMP-dc:Rights"})
        EXPECT_EQ(after.value(key), before.value(key)) << key;
    EXPECT_FALSE(after.contains("XMP-dc:Description"));
}

TEST_F(RestoreCommand, NeverCaptionedFileIsRefusedAndNothingIsWritten)
{
    const std::filesystem::path original = Original(96, 64);
    // Taken after the original is made, so that the one thing that could add a path is the
    // restore.
    const std::vector<std::filesystem::path> before = FilesIn(folder_);
    const auto run = Restore(original, folder_ / "restored.jpg");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Out.find("carries no Quillmark caption"), std::string::npos) << run.Out;
    EXPECT_EQ(FilesIn(folder_), before);
}

TEST_F(RestoreCommand, PhotoFromAPngComesOffAsTheCaptionedFileHoldsIt)
{
    // A picture from a PNG has no blocks to keep: those encoded for it under
    // a bar of 64 x 0.3 rows, grown to whole block rows, are cut out as
    // they are.
    QImage picture(96, 64, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    const QString png = QString::fromStdString((folder_ / "original.png").string());
    ASSERT_TRUE(picture.save(png, "PNG"));
    const std::filesystem::path captioned = Captioned(png.toStdString(), 1, 0.3f);
    const std::filesystem::path out = folder_ / "restored.jpg";
    const auto run = Restore(captioned, out);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    // No note either: the blocks were cut out and not encoded again.
    EXPECT_EQ(run.Out, "");
    // The bar is above, so the photo is the last 64 rows. The offset comes from the height of the
    // saved file, because the bar was grown beyond 64 x 0.3 rows. The comparison is with
    // jpegtran's lossless crop and not with the PNG, whose pixels the JPEG encoding has already
    // changed.
    const std::vector<std::uint8_t> saved = ReadFile(captioned);
    const std::vector<std::uint8_t> cut =
        judges_->JpegtranCrop(saved, 96, 64, jpeg::TJpegBlocks::Read(saved.data(), saved.size()).Height() - 64);
    ASSERT_FALSE(cut.empty());
    EXPECT_TRUE(judges_->Djpeg(ReadFile(out)) == judges_->Djpeg(cut)) << "not the captioned file's photo blocks";
}

// The restored PNG holds the rows the window shows when it opens the
// captioned PNG; restore does not use Qt.
TEST_F(RestoreCommand, PhotoOfACaptionedPngIsWhatTheWindowCutsOff)
{
    // Both passes use the same file names, so the second restore also has to write over the
    // restored.png of the first.
    for (const TBar& bar : {TBar{"below", 0, 0.25f}, TBar{"above", 1, 0.25f}}) {
        QImage picture(96, 64, QImage::Format_RGB32);
        // Red is y * 4, up to 252, so no two rows are alike and a cut that is one row off changes
        // the picture.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(y * 4, x * 2, (x * y) % 256));
        const QString png = QString::fromStdString((folder_ / "original.png").string());
        ASSERT_TRUE(picture.save(png, "PNG"));
        TCaptionDocument d = OpenCaptionDocument(png);
        d.Caption = "Pier";
        d.Settings.BarPosition = *BarPositionFromStored(bar.Position);
        d.Settings.BarRatio = bar.Ratio;
        const std::filesystem::path captioned = folder_ / "captioned.png";
        SaveCaptionDocument(d, QString::fromStdString(captioned.string()));

        const std::filesystem::path out = folder_ / "restored.png";
        const auto run = Restore(captioned, out);
        ASSERT_EQ(run.ExitCode, 0) << run.Out;
        // QImage's comparison takes in the format as well as the pixels, so both sides are brought
        // to RGB32.
        const QImage shown = OpenCaptionDocument(QString::fromStdString(captioned.string()))
                                 .OriginalPicture.convertToFormat(QImage::Format_RGB32);
        const QImage restored = QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(restored, shown) << bar.Name;
        // PNG is lossless, so the restored rows can be held to the source picture exactly, which
        // the JPEG from a PNG cannot.
        EXPECT_EQ(restored, picture) << bar.Name;
    }
}

// The record stores the ratio in hundred-thousandths of the photo's height: 19 / 64 is 0.296875,
// written 29687.5, while 30000 is 0.3 and gives 19.2 rows.
struct TOffRow {
    const char* Name;
    const char* BarRatio; // of a photo of 64 rows under a bar of 19 rows
};

std::ostream& operator<<(std::ostream& out, const TOffRow& c)
{
    return out << c.Name;
}

// Photos that begin inside a block row, as files from elsewhere may have
// them: on the 19th row, and 0.2 rows further down.
const TOffRow kOffRows[] = {{"whole_row", "29687.5"}, {"fractional_row", "30000"}};

class OffBlockRow : public RestoreCommand, public ::testing::WithParamInterface<TOffRow> {};

TEST_P(OffBlockRow, PhotoIsEncodedAgainWithANote)
{
    const TPicture photo = DetailedPicture(96, 64, 5);
    const std::filesystem::path captioned = folder_ / "captioned.jpg";
    // Row 19 lies inside the block row of rows 16 to 23, so the photo's blocks cannot be cut out
    // whole. The file has 83 rows; with 30000 the record's 19.2 + 64 ends 0.2 rows past them and
    // must still be accepted.
    WriteFile(captioned, MakeJpeg(Stacked(BarPicture(96, 19), photo), TJpegOptions()));
    const std::string packet =
        RecordPacket("Pier", std::vector<std::string>{"pos=1", std::string("barratio=") + GetParam().BarRatio,
                                                      "originalheight=64", "textalign=0"});
    WriteFile(folder_ / "packet.xml", std::vector<std::uint8_t>(packet.begin(), packet.end()));
    ASSERT_EQ(RunCommand(Quote(QM_INSPECTOR) + " write-xmp " + Quote(captioned.string()) + " " +
                         Quote((folder_ / "packet.xml").string()))
                  .ExitCode,
              0);

    const std::filesystem::path out = folder_ / "restored.jpg";
    const auto run = Restore(captioned, out);
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("encoded again at its quality (90)"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("does not begin on a block row"), std::string::npos) << run.Out;
    const std::vector<std::uint8_t> restored = ReadFile(out);
    const jpeg::TJpegBlocks blocks = jpeg::TJpegBlocks::Read(restored.data(), restored.size());
    EXPECT_EQ(blocks.Width(), 96);
    // Exactly 64 rows, also when the photo begins at a fraction of a row. Pixels are not compared,
    // since encoding again changes them.
    EXPECT_EQ(blocks.Height(), 64);
    EXPECT_EQ(jpeg::EstimateQuality(blocks), 90);
    const auto record = RunCommand(Quote(QM_INSPECTOR) + " record " + Quote(out.string()));
    EXPECT_EQ(record.Out, "{}\n");
}

INSTANTIATE_TEST_SUITE_P(Records, OffBlockRow, ::testing::ValuesIn(kOffRows),
                         [](const auto& test) { return std::string(test.param.Name); });

// From is the start of a field in the packet's text; the field is replaced by To, value and all.
struct TMisfit {
    const char* Name;
    const char* From;
    const char* To;
};

std::ostream& operator<<(std::ostream& out, const TMisfit& c)
{
    return out << c.Name;
}

// Records whose original height or bar does not match the picture they
// came with.
const TMisfit kMisfits[] = {
    {"taller_than_the_picture", "originalheight=", "originalheight=500"},
    {"no_height", "originalheight=", "originalheight=0"},
    {"bar_not_at_the_photo", "barratio=", "barratio=10000"},
};

class Misfit : public RestoreCommand, public ::testing::WithParamInterface<TMisfit> {};

TEST_P(Misfit, RecordThatDoesNotFitIsRefusedAndNothingIsWritten)
{
    // Starts from a record that fits and changes one field, so the refusal can come only from that
    // field. A barratio of 10000 puts the photo 6.4 rows down (64 x 0.1), well inside the bar made
    // for 0.3.
    const std::filesystem::path captioned = Captioned(Original(96, 64), 1, 0.3f);
    std::string packet = OpenCaptionDocument(QString::fromStdString(captioned.string())).PacketText;
    const std::size_t at = packet.find(GetParam().From);
    ASSERT_NE(at, std::string::npos) << packet;
    // A field's value runs up to the next tag, so originalheight=64 becomes originalheight=500 as
    // a whole, even where the new text is longer.
    const std::size_t end = packet.find('<', at);
    packet.replace(at, end - at, GetParam().To);
    WriteFile(folder_ / "packet.xml", std::vector<std::uint8_t>(packet.begin(), packet.end()));
    ASSERT_EQ(RunCommand(Quote(QM_INSPECTOR) + " write-xmp " + Quote(captioned.string()) + " " +
                         Quote((folder_ / "packet.xml").string()))
                  .ExitCode,
              0);

    // Listed after packet.xml is written, so the test's own files are not taken for output of the
    // restore.
    const std::vector<std::filesystem::path> before = FilesIn(folder_);
    const auto run = Restore(captioned, folder_ / "restored.jpg");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Out.find("Cannot restore"), std::string::npos) << run.Out;
    EXPECT_EQ(FilesIn(folder_), before);
}

// The names become parts of test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Records, Misfit, ::testing::ValuesIn(kMisfits),
                         [](const auto& test) { return std::string(test.param.Name); });

} // namespace
} // namespace qm::test
