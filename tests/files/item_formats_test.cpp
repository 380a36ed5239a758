// Phone and web formats (HEIC, AVIF, WebP) through the whole cycle of the
// caption document: opened upright with the camera's Exif, captioned,
// saved, read by independent programs, opened again with the bar cut off
// and the caption back. And a PNG saved from them keeps the camera's Exif.

#include "common/GuiApplication.h"
#include "common/Psnr.h"
#include "common/ScratchFolder.h"

#include "files/CaptionDocument.h"
#include "files/PhotoItems.h"
#include "files/WebpCodec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <libheif/heif.h>

#include <cstring>
#include <filesystem>

namespace qm::test {
namespace {

// A camera JPEG whose Exif the samples carry (Make Canon, 1500 x 1000).
const QString kCameraJpeg = QStringLiteral(QM_CORPUS_DIR "/exiv2-bug876.jpg");

// Smooth colours, a shape and fine texture in the brightness, as a photo
// has, 4:3 and not square so that a turn shows.
QImage SamplePhoto()
{
    QImage photo(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const int grain = ((x / 4 + y / 4) % 2) ? 12 : -12;
            photo.setPixel(x, y, qRgb(30 + x * 180 / 640 + grain, 40 + y * 160 / 480 + grain, 120 + grain));
        }
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 240, 40));
    painter.drawEllipse(QPoint(150, 120), 80, 60);
    return photo;
}

std::vector<std::uint8_t> ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray all = file.readAll();
    return {all.begin(), all.end()};
}

void Check(const heif_error& error) { ASSERT_EQ(error.code, heif_error_Ok) << error.message; }

// A phone's picture as libheif writes it: coded turned a quarter to the
// left, with a rotation that shows it upright, and the camera's Exif.
void WritePhoneHeif(const QString& path, heif_compression_format format)
{
    const QImage sideways = SamplePhoto().transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    Check(heif_image_create(sideways.width(), sideways.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &image));
    Check(heif_image_add_plane(image, heif_channel_interleaved, sideways.width(), sideways.height(), 8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < sideways.height(); ++y)
        std::memcpy(plane + y * stride, sideways.constScanLine(y), std::size_t(sideways.width()) * 3);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context, format, &encoder));
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation_rotate_90_cw;
    heif_image_handle* handle = nullptr;
    Check(heif_context_encode_image(context, image, encoder, options, &handle));
    const std::vector<std::uint8_t> exif = ExifTiffOf(ReadBytes(kCameraJpeg));
    ASSERT_FALSE(exif.empty());
    Check(heif_context_add_exif_metadata(context, handle, exif.data(), int(exif.size())));
    Check(heif_context_write_to_file(context, path.toUtf8().constData()));
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_image_release(image);
}

// What cwebp, an independent writer, makes of the photo with the camera's
// Exif.
void WriteWebp(const QString& folder, const QString& path, bool lossless)
{
    const QString cwebp = QStandardPaths::findExecutable(QStringLiteral("cwebp"));
    ASSERT_FALSE(cwebp.isEmpty()) << "cwebp is not installed";
    const QString png = folder + "/photo.png";
    ASSERT_TRUE(SamplePhoto().save(png));
    // cwebp takes metadata only from a JPEG it also takes the picture from.
    const QStringList coding = lossless ? QStringList{"-lossless"} : QStringList{"-q", "90"};
    ASSERT_EQ(QProcess::execute(cwebp, coding + QStringList{"-quiet", png, "-o", path}), 0);
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    ASSERT_EQ(QProcess::execute(exiftool, {"-q", "-overwrite_original", "-TagsFromFile", kCameraJpeg, "-Exif:all", path}),
              0);
}

struct ExifToolView {
    QJsonObject Tags;
    QString Warnings;
};

ExifToolView ReadWithExifTool(const QString& path)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("exiftool")),
                  {"-j", "-a", "-G1", "-charset", "UTF8", "-Warning", "-IFD0:ImageDescription", "-IFD0:Orientation#",
                   "-IFD0:Make", "-ExifIFD:ExifImageHeight", "-XMP-dc:Description", "-XMP-dc:Subject", path});
    EXPECT_TRUE(process.waitForFinished(60000));
    const QJsonObject tags = QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject();
    QString warnings;
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        if (tag.key().contains(QLatin1String("Warning")))
            warnings += tag.value().toString() + "\n";
    return {tags, warnings};
}

struct Format {
    const char* Name;
    const char* Suffix;
    // The program that judges the file and its arguments before the name.
    const char* Judge;
    enum class Source { Heic, Avif, LossyWebp, LosslessWebp } Made;
    // The photo area of a save against the opened picture.
    double MinPsnr;
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.Name; }

class ItemFormat : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        for (const char* program : {"exiftool", "cwebp", "webpinfo", "heif-info"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed";
        Folder = QString::fromStdString(MakeScratchFolder("item-formats").string());
        Source = Folder + "/photo." + GetParam().Suffix;
        switch (GetParam().Made) {
        case Format::Source::Heic: WritePhoneHeif(Source, heif_compression_HEVC); break;
        case Format::Source::Avif: WritePhoneHeif(Source, heif_compression_AV1); break;
        case Format::Source::LossyWebp: WriteWebp(Folder, Source, false); break;
        case Format::Source::LosslessWebp: WriteWebp(Folder, Source, true); break;
        }
    }
    void TearDown() override
    {
        if (!Folder.isEmpty())
            std::filesystem::remove_all(Folder.toStdString());
    }

    bool Turned() const { return GetParam().Made == Format::Source::Heic || GetParam().Made == Format::Source::Avif; }

    QString Folder;
    QString Source;
};

TEST_P(ItemFormat, OpensUprightSavesTheCaptionAndReopensWithTheBarCut)
{
    const Format& format = GetParam();
    TCaptionDocument opened = OpenCaptionDocument(Source);
    // Upright as the file's rotation says, and the photo it was made from.
    ASSERT_EQ(opened.OriginalPicture.size(), QSize(640, 480));
    EXPECT_GT(Psnr(opened.OriginalPicture, SamplePhoto()), 35);
    EXPECT_FALSE(opened.Restored.Caption);

    opened.Caption = "Harbour at dawn\r\nÅland, ferry “Aurora”";
    opened.Settings.BarRatio = 0.25f;
    const QString saved = Folder + "/captioned." + format.Suffix;
    SaveCaptionDocument(opened, saved);

    const TCaptionDocument reopened = OpenCaptionDocument(saved);
    EXPECT_TRUE(reopened.Restored.Caption);
    EXPECT_EQ(reopened.Caption, opened.Caption);
    EXPECT_TRUE(reopened.Restored.BarCut);
    ASSERT_EQ(reopened.OriginalPicture.size(), QSize(640, 480));
    EXPECT_GE(Psnr(reopened.OriginalPicture, opened.OriginalPicture), format.MinPsnr);

    // Independent readers take the file, the caption and the camera's data.
    EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(QString::fromLatin1(format.Judge)), {saved}), 0);
    const ExifToolView view = ReadWithExifTool(saved);
    EXPECT_EQ(view.Warnings, "");
    // Exif keeps the caption's line ends as the document holds them, as a
    // JPEG's does.
    EXPECT_EQ(view.Tags["IFD0:ImageDescription"].toString(), "Harbour at dawn\r\nÅland, ferry “Aurora”");
    EXPECT_EQ(view.Tags["XMP-dc:Description"].toString(), "Harbour at dawn\nÅland, ferry “Aurora”");
    EXPECT_EQ(view.Tags["IFD0:Make"].toString(), "Canon");
    EXPECT_EQ(view.Tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(view.Tags["ExifIFD:ExifImageHeight"].toInt(), 600);
    EXPECT_TRUE(view.Tags["XMP-dc:Subject"].toArray().contains(QJsonValue("originalheight=480")));
    if (QString::fromLatin1(format.Suffix) == QLatin1String("webp")) {
        EXPECT_EQ(WebpMetadataOf(ReadBytes(saved)).Lossless, format.MinPsnr == 99);
    }
}

TEST_P(ItemFormat, SavedAsPngKeepsTheCameraExifEditedForTheNewPicture)
{
    TCaptionDocument opened = OpenCaptionDocument(Source);
    opened.Caption = "Pier";
    opened.Settings.BarRatio = 0.25f;
    const QString saved = Folder + "/captioned.png";
    SaveCaptionDocument(opened, saved);

    const ExifToolView view = ReadWithExifTool(saved);
    EXPECT_EQ(view.Warnings, "");
    EXPECT_EQ(view.Tags["IFD0:Make"].toString(), "Canon");
    EXPECT_EQ(view.Tags["IFD0:ImageDescription"].toString(), "Pier");
    // Upright pixels: the turn the camera asked for is done.
    EXPECT_EQ(view.Tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(view.Tags["ExifIFD:ExifImageHeight"].toInt(), 600);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ItemFormat,
    ::testing::Values(Format{"Heic", "heic", "heif-info", Format::Source::Heic, 45},
                      Format{"Avif", "avif", "heif-info", Format::Source::Avif, 45},
                      Format{"LossyWebp", "webp", "webpinfo", Format::Source::LossyWebp, 40},
                      Format{"LosslessWebp", "webp", "webpinfo", Format::Source::LosslessWebp, 99}),
    [](const ::testing::TestParamInfo<Format>& tested) { return std::string(tested.param.Name); });

} // namespace
} // namespace qm::test
