// What a photo carried survives the window's save, judged by exiftool,
// exiv2 and ImageMagick: a camera JPEG's Exif, maker notes, GPS, ICC profile
// and IPTC, with the caption in Exif and IPTC too; a PNG's record, colour
// profile and text chunks.

#include "app/support/CommandWindow.h"
#include "inspector/inspector_run.h"

#include "files/CaptionDocument.h"
#include "platform/ui/Memo.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <filesystem>
#include <vector>

namespace qm::test {
namespace {

using inspector_test::HaveTool;
using inspector_test::Quote;
using inspector_test::RunCommand;

// The save tests record what the source carries, drive the window through Load, a new caption and
// Save, then read the written file with the same outside tools and compare. TagsOf supplies the
// tags as one JSON object, Binary a single tag's raw bytes, and KeptAsItWas decides which tags
// have to match. The camera test chains its saves: the second opens the file the first wrote, yet
// is still compared with the first source. A test is skipped when a tool or the corpus photo it
// needs is absent. The last test calls OpenCaptionDocument directly and listens to Qt's messages
// instead.
const char* const kCanonPhoto = QM_CORPUS_DIR "/exiv2-bug876.jpg";

// Every tag exiftool finds, keyed "Group:Tag", values as numbers where it can.
QJsonObject TagsOf(const QString& path)
{
    // -G1 gives the keys the group prefix that KeptAsItWas splits off, -a keeps tags that occur
    // more than once, and -n leaves numbers unconverted, so an orientation reads 1 and not a
    // phrase.
    const auto run = RunCommand("exiftool -j -a -G1 -n -charset UTF8 " + Quote(path.toStdString()));
    const QJsonArray files = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).array();
    // exiftool prints an array with one object per file. Output that is empty or not JSON gives an
    // empty array, hence an object without tags, and the callers' checks for expected tags then
    // fail.
    return files.isEmpty() ? QJsonObject() : files[0].toObject();
}

// An absent tag gives an empty string. The tests therefore assert that the source's profile is not
// empty before comparing, or two missing profiles would pass as equal.
std::string Binary(const QString& path, const char* tag)
{
    return RunCommand(std::string("exiftool -b -") + tag + " " + Quote(path.toStdString())).Out;
}

// The groups a caption save keeps as they were, and the tags in them that it
// rewrites: the caption, the upright orientation, the saved picture's size.
bool KeptAsItWas(const QString& key)
{
    // Groups outside this list are not compared at all; File, for one, describes the written file
    // itself and has to be free to change.
    static const QStringList groups = {"Canon", "CanonCustom", "GPS", "ExifIFD", "IFD0", "InteropIFD",
                                       "ICC-header", "ICC_Profile", "ICC-view", "ICC-meas", "IPTC"};
    // These are full keys, so a tag is exempt in the named group only and stays compared in the
    // others.
    static const QStringList rewritten = {"IFD0:ImageDescription", "IFD0:Orientation", "ExifIFD:ExifImageWidth",
                                          "ExifIFD:ExifImageHeight", "IPTC:Caption-Abstract",
                                          "IPTC:CodedCharacterSet", "IFD0:ImageWidth", "IFD0:ImageHeight"};
    // "IFD0:Model" gives the group "IFD0" and is compared; "IFD0:Orientation" passes the group
    // test but is in the rewritten list; "SourceFile", which has no colon, gives itself and
    // matches no group.
    return groups.contains(key.section(':', 0, 0)) && !rewritten.contains(key);
}

// The saved file's tags against the source's: every kept tag equal, none
// lost or added, no warning of exiftool's (a maker-note offset gone wrong
// shows as one); the caption in Exif and IPTC; orientation 1.
void ExpectCarried(const QJsonObject& source, const QJsonObject& saved, const QString& caption)
{
    // This pass finds lost tags as well as changed ones, because value() of a missing key is
    // undefined and equals nothing the source holds.
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (KeptAsItWas(it.key())) {
            EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    // Tags that only the saved file has are invisible to the pass above, so the saved keys are
    // walked too.
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (KeptAsItWas(it.key())) {
            EXPECT_TRUE(source.contains(it.key())) << "added: " << it.key().toStdString();
        }
    }
    EXPECT_FALSE(saved.contains("ExifTool:Warning")) << saved.value("ExifTool:Warning").toString().toStdString();
    EXPECT_EQ(saved.value("IFD0:ImageDescription").toString(), caption);
    EXPECT_EQ(saved.value("IPTC:Caption-Abstract").toString(), caption);
    EXPECT_EQ(saved.value("IFD0:Orientation").toInt(), 1);
}

// ImageMagick estimates the quality from the JPEG's quantisation tables. A result such as "80
// 2x1,1x1,1x1" means quality 80 with the colour channels at half the width, so equal strings show
// that the save kept the source's compression settings.
std::string QualityAndSampling(const QString& path)
{
    return RunCommand("identify -format '%Q %[jpeg:sampling-factor]' " + Quote(path.toStdString())).Out;
}

// The colours alone: a profile or text that a picture carries is not compared.
std::vector<QRgb> Pixels(const QImage& picture)
{
    // Bringing both pictures to one opaque format makes the values comparable, whatever format
    // each was loaded in.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> pixels;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            pixels.push_back(rgb.pixel(x, y));
    return pixels;
}

using CarriedMetadata = CommandTest;

TEST_F(CarriedMetadata, CameraPhotoKeepsExifMakerNotesGpsIccAndIptcThroughTwoSaves)
{
    if (!std::filesystem::exists(kCanonPhoto))
        GTEST_SKIP() << "the corpus is absent";
    if (!HaveTool("exiftool") || !HaveTool("identify"))
        GTEST_SKIP() << "exiftool or ImageMagick is not installed";
    const QString source = Path("canon.jpg");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(kCanonPhoto), source));
    // The copy takes over the corpus file's permissions, which may be read-only, and exiftool has
    // to change it below.
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
    const QString icc = Path("p3.icc");
    {
        // The inner block ends the file object's life, which flushes and closes the profile before
        // exiftool reads it by name.
        QFile file(icc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QColorSpace(QColorSpace::DisplayP3).iccProfile());
    }
    // "<=" sets a tag from a file's contents; the whole argument is quoted so that a shell does
    // not take "<" as a redirection. Giving Keywords twice makes a list of two, read back below as
    // an array.
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original " + Quote("-ICC_Profile<=" + icc.toStdString()) +
                         " -IPTC:Keywords=harbour -IPTC:Keywords=dawn -GPSLatitude=48.8566 -GPSLatitudeRef=N"
                         " -GPSLongitude=2.3522 -GPSLongitudeRef=E " +
                         Quote(source.toStdString()))
                  .ExitCode,
              0);
    // Taken after exiftool's additions and before any save, this is the reference for both steps.
    const QJsonObject before = TagsOf(source);
    // ExpectCarried compares only what the source has, so the tags this test is about must be
    // shown to be there first.
    ASSERT_EQ(before.value("IFD0:Model").toString(), "Canon EOS 6D");
    ASSERT_TRUE(before.contains("GPS:GPSLatitude") && before.contains("IPTC:Keywords") &&
                before.contains("ICC-header:ProfileCMMType"));
    const std::string profile = Binary(source, "ICC_Profile");
    ASSERT_FALSE(profile.empty());
    const std::string quality = QualityAndSampling(source);
    // A known value here means that the later comparison cannot hold merely because identify
    // printed nothing both times.
    ASSERT_EQ(quality, "80 2x1,1x1,1x1");

    // Position is the bar's place as its stored number, which BarPositionFromStored turns into the
    // enum.
    struct TStep {
        QString From;
        QString To;
        QString Caption;
        int Position;
    };
    // The second step shows what goes wrong only when a saved record is read and written again,
    // such as an old caption left beside the new one. The texts hold accented letters and the
    // characters &, < and >, which XML has to escape.
    const TStep steps[] = {
        {source, Path("captioned.jpg"), QString::fromUtf8("Café by the harbour & <b>boats</b>"), 0},
        {Path("captioned.jpg"), Path("again.jpg"), QString::fromUtf8("Zweite Fassung: Ufer über Nacht"), 1},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.To.toStdString());
        Load(step.From);
        Form().Memo1->SetText(step.Caption);
        Form().SetBarPlace(*BarPositionFromStored(step.Position));
        Save(step.To);
        // A failed save ends the test here, before the tools are run on a file that may not exist.
        ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
        const QJsonObject after = TagsOf(step.To);
        // The sizes are the saved picture's; the old thumbnail showed the
        // photo without its caption.
        EXPECT_EQ(after.value("ExifIFD:ExifImageWidth"), after.value("File:ImageWidth"));
        EXPECT_EQ(after.value("ExifIFD:ExifImageHeight"), after.value("File:ImageHeight"));
        // The two comparisons above would also hold between two missing values; a height over 1000
        // shows that the number is really there.
        EXPECT_GT(after.value("File:ImageHeight").toInt(), 1000);
        EXPECT_NE(Binary(step.To, "ThumbnailImage"), Binary(source, "ThumbnailImage"));
        ExpectCarried(before, after, step.Caption);
        // Literal values back up ExpectCarried, which would pass over a tag that had not been read
        // from the source either.
        EXPECT_EQ(after.value("IFD0:Make").toString(), "Canon");
        EXPECT_EQ(after.value("Canon:LensModel").toString(), "EF35mm f/2 IS USM");
        EXPECT_EQ(after.value("ExifIFD:DateTimeOriginal").toString(), "2013:01:11 13:02:14");
        EXPECT_EQ(after.value("IPTC:Keywords").toArray(), (QJsonArray{"harbour", "dawn"}));
        EXPECT_EQ(Binary(step.To, "ICC_Profile"), profile);
        // Comparing bytes is stricter than comparing tags, since it also covers parts of the maker
        // notes that exiftool lists under no tag.
        EXPECT_EQ(Binary(step.To, "MakerNotes"), Binary(source, "MakerNotes"));
        EXPECT_EQ(QualityAndSampling(step.To), quality);
        // The caption the record holds is the one typed.
        EXPECT_EQ(OpenCaptionDocument(step.To).Caption, step.Caption.toStdString());
    }
}

using PngSave = CommandTest;

TEST_F(PngSave, RecordReopensAndIsReadByExiftoolAndExiv2WhileColourAndTextChunksStay)
{
    if (!HaveTool("exiftool") || !HaveTool("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    QImage picture(80, 60, QImage::Format_RGB32);
    // The colours differ from pixel to pixel, so a row lost or shifted when the bar is cut off
    // shows in the last comparison. Red reaches 79 * 3 = 237 and green 59 * 4 = 236, so only blue
    // needs the remainder.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 3, y * 4, (x * y) % 256));
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    picture.setText("Title", "Harbour");
    picture.setText("Author", "Ann Example");
    // 5000 dots per metre is 127 dpi, unlike the common 72 and 96, so an equal value after the
    // save was carried over and not filled in.
    picture.setDotsPerMeterX(5000);
    picture.setDotsPerMeterY(5000);
    const QString source = Path("source.png");
    ASSERT_TRUE(picture.save(source, "PNG"));
    const QJsonObject before = TagsOf(source);
    ASSERT_TRUE(before.contains("PNG:Title") && before.contains("PNG-pHYs:PixelsPerUnitX"));
    const std::string profile = Binary(source, "ICC_Profile");
    ASSERT_FALSE(profile.empty());

    Load(source);
    const QString caption = QString::fromUtf8("Quay & <crane>, blå time");
    Form().Memo1->SetText(caption);
    Form().SetBarPlace(EBarPosition::Above);
    Save(Path("captioned.png"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    const QJsonObject after = TagsOf(Path("captioned.png"));
    EXPECT_FALSE(after.contains("ExifTool:Warning")) << after.value("ExifTool:Warning").toString().toStdString();
    EXPECT_FALSE(after.value("XMP-dc:Description").toString().isEmpty());
    // The bar's place is one item of the subject list, and 1 is the stored form of Above.
    // toArray() gives an empty array for a lone string, so this also needs the subject to be a
    // real list.
    EXPECT_TRUE(after.value("XMP-dc:Subject").toArray().contains(QJsonValue("pos=1")));
    EXPECT_EQ(after.value("PNG:Title"), before.value("PNG:Title"));
    EXPECT_EQ(after.value("PNG:Author"), before.value("PNG:Author"));
    EXPECT_EQ(after.value("PNG-pHYs:PixelsPerUnitX"), before.value("PNG-pHYs:PixelsPerUnitX"));
    EXPECT_EQ(Binary(Path("captioned.png"), "ICC_Profile"), profile);
    // exiv2 reads the XMP with a parser of its own, so a record that only exiftool accepts fails
    // here.
    const auto exiv2 = RunCommand("exiv2 -px " + Quote(Path("captioned.png").toStdString()));
    EXPECT_EQ(exiv2.ExitCode, 0);
    EXPECT_NE(exiv2.Out.find("Xmp.dc.description"), std::string::npos) << exiv2.Out;
    EXPECT_NE(exiv2.Out.find("pos=1"), std::string::npos) << exiv2.Out;

    // Opened again, the caption and the bar come back for editing.
    Form().Memo1->SetText(QStringLiteral("something else"));
    // The caption and the place are both moved away from the saved ones, so the checks below hold
    // only if Load brought them back.
    Form().SetBarPlace(EBarPosition::Below);
    Load(Path("captioned.png"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().Memo1->Text(), caption);
    EXPECT_TRUE(Form().FDocument.Restored.BarCut);
    EXPECT_EQ(Form().FDocument.Settings.BarPosition, EBarPosition::Above);
    // PNG loses nothing, so with the bar cut off the pixels must equal the source's exactly.
    EXPECT_EQ(Pixels(Form().FDocument.OriginalPicture), Pixels(QImage(source)));
}

// A PNG's colour profile goes into the JPEG saved from it, also once the
// PNG has been captioned and is opened with its bar cut off.
TEST_F(PngSave, ColourProfileGoesIntoTheJpegSavedFromIt)
{
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    ASSERT_TRUE(picture.save(Path("source.png"), "PNG"));
    const std::string profile = Binary(Path("source.png"), "ICC_Profile");
    ASSERT_FALSE(profile.empty());

    Load(Path("source.png"));
    Form().Memo1->SetText(QStringLiteral("first"));
    // Both saves start from the same loaded source; the captioned PNG is then opened again to
    // produce the third file.
    Save(Path("direct.jpg"));
    Save(Path("captioned.png"));
    Load(Path("captioned.png"));
    // Without a cut bar the last save would only repeat the case of a plain PNG.
    ASSERT_TRUE(Form().FDocument.Restored.BarCut);
    Form().Memo1->SetText(QStringLiteral("second"));
    Save(Path("reopened.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    EXPECT_EQ(Binary(Path("direct.jpg"), "ICC_Profile"), profile);
    EXPECT_EQ(Binary(Path("captioned.png"), "ICC_Profile"), profile);
    EXPECT_EQ(Binary(Path("reopened.jpg"), "ICC_Profile"), profile);
}

// Qt takes the message handler as a plain function pointer, so its lambda cannot capture a local
// list and reaches this one by name. The list outlives a test, so it is cleared before use.
std::vector<std::string>& Warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

TEST(PngOpen, AsksNoJpegReaderAndSoWarnsOfNothing)
{
    EnsureApplication();
    QTemporaryDir dir;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = dir.filePath("plain.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    Warnings().clear();
    // The handler serves the whole process, so the previous one is put back straight after the
    // call under test.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { Warnings().push_back(message.toStdString()); });
    const TCaptionDocument d = OpenCaptionDocument(path);
    qInstallMessageHandler(previous);
    // A file that failed to open could be silent too; the size shows that the picture was read.
    EXPECT_EQ(d.OriginalPicture.size(), QSize(16, 16));
    EXPECT_EQ(d.SourceOrientation, 1);
    // front() is evaluated only when the expectation fails, and then the list has an entry.
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

} // namespace
} // namespace qm::test
