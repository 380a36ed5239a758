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

#include <algorithm>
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
    // A lossy one at cwebp's default quality, as the web hands them out.
    const QStringList coding = lossless ? QStringList{"-lossless"} : QStringList{};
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

// A PNG, a JPEG and a TIFF saved from them keep the camera's Exif, a
// TIFF's without the tags of a compressed picture's size.
TEST_P(ItemFormat, SavedAsPngJpegOrTiffKeepsTheCameraExifEditedForTheNewPicture)
{
    TCaptionDocument opened = OpenCaptionDocument(Source);
    opened.Caption = "Pier";
    opened.Settings.BarRatio = 0.25f;
    for (const char* suffix : {"png", "jpg", "tif"}) {
        SCOPED_TRACE(suffix);
        const QString saved = Folder + "/captioned." + suffix;
        SaveCaptionDocument(opened, saved);

        const ExifToolView view = ReadWithExifTool(saved);
        // A TIFF's Exif lies behind its picture, so the maker note's own
        // offsets, counted from where the camera put it, are off; exiftool
        // finds them all the same and says so.
        const bool tiff = QLatin1String(suffix) == QLatin1String("tif");
        if (tiff && view.Warnings.startsWith("[minor]") && view.Warnings.contains("aker"))
            EXPECT_EQ(view.Warnings.count('\n'), 1) << view.Warnings.toStdString();
        else
            EXPECT_EQ(view.Warnings.toStdString(), "");
        EXPECT_EQ(view.Tags["IFD0:Make"].toString(), "Canon");
        EXPECT_EQ(view.Tags["IFD0:ImageDescription"].toString(), "Pier");
        // Upright pixels: the turn the camera asked for is done.
        EXPECT_EQ(view.Tags["IFD0:Orientation"].toInt(), 1);
        EXPECT_EQ(view.Tags["ExifIFD:ExifImageHeight"].toInt(), tiff ? 0 : 600);
    }
}

// Every file and folder in folder, sorted.
std::vector<std::filesystem::path> FilesIn(const QString& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.toStdString()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Restored {
    int ExitCode;
    QString Said; // standard output and error
};

Restored Restore(const QString& captioned, const QString& out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(QM_INSPECTOR), {"restore", captioned, out});
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// quillmark-meta restore gives back the photo in the same format: the
// pixels the window shows under the bar (the same where the coding is
// lossless, else as close as a save keeps them), the camera's Exif sized
// for the photo with the photo's own description, no record.
TEST_P(ItemFormat, RestoreGivesBackThePhotoInItsFormat)
{
    const Format& format = GetParam();
    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("exiftool")),
                                {"-q", "-overwrite_original", "-IFD0:ImageDescription=Quay, in its own words", Source}),
              0);
    for (const int position : {0, 1}) {
        SCOPED_TRACE(position == 0 ? "bar below" : "bar above");
        TCaptionDocument opened = OpenCaptionDocument(Source);
        opened.Caption = "Harbour at dawn";
        opened.Settings.BarPosition = *BarPositionFromStored(position);
        opened.Settings.BarRatio = 0.3f;
        const QString captioned = Folder + "/captioned." + format.Suffix;
        SaveCaptionDocument(opened, captioned);

        const QString out = Folder + "/restored." + format.Suffix;
        const Restored run = Restore(captioned, out);
        ASSERT_EQ(run.ExitCode, 0) << run.Said.toStdString();
        EXPECT_EQ(run.Said, "");

        const std::vector<std::uint8_t> bytes = ReadBytes(out);
        EXPECT_EQ(IsWebpData(bytes), QString::fromLatin1(format.Suffix) == QLatin1String("webp"));
        EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(QString::fromLatin1(format.Judge)), {out}), 0);
        if (IsWebpData(bytes)) {
            EXPECT_EQ(WebpMetadataOf(bytes).Lossless, format.Made == Format::Source::LosslessWebp);
        }
        const TCaptionDocument restored = OpenCaptionDocument(out);
        EXPECT_FALSE(restored.Restored.Caption);
        const QImage shown = OpenCaptionDocument(captioned).OriginalPicture;
        ASSERT_EQ(restored.OriginalPicture.size(), QSize(640, 480));
        EXPECT_GE(Psnr(restored.OriginalPicture, shown), format.MinPsnr);

        const ExifToolView view = ReadWithExifTool(out);
        EXPECT_EQ(view.Warnings, "");
        EXPECT_EQ(view.Tags["IFD0:ImageDescription"].toString(), "Quay, in its own words");
        EXPECT_FALSE(view.Tags.contains("XMP-dc:Description"));
        EXPECT_FALSE(view.Tags.contains("XMP-dc:Subject"));
        EXPECT_EQ(view.Tags["IFD0:Make"].toString(), "Canon");
        EXPECT_EQ(view.Tags["IFD0:Orientation"].toInt(), 1);
        EXPECT_EQ(view.Tags["ExifIFD:ExifImageHeight"].toInt(), 480);
    }
}

// A photo never captioned, and a captioned file cut short, are refused with
// the reason, and nothing is written.
TEST_P(ItemFormat, RestoreRefusesWhatItCannotUndoAndWritesNothing)
{
    TCaptionDocument opened = OpenCaptionDocument(Source);
    opened.Caption = "Pier";
    const QString captioned = Folder + "/captioned." + GetParam().Suffix;
    SaveCaptionDocument(opened, captioned);
    const QString cut = Folder + "/cut." + GetParam().Suffix;
    {
        QFile file(captioned);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.read(file.size() * 3 / 5));
    }
    for (const QString& refused : {Source, cut}) {
        SCOPED_TRACE(refused.toStdString());
        const std::vector<std::filesystem::path> before = FilesIn(Folder);
        const Restored run = Restore(refused, Folder + "/restored." + GetParam().Suffix);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Said.startsWith("quillmark-meta: Cannot restore \"" + refused + "\": ")) << run.Said.toStdString();
        // The damage is named, not taken for a photo never captioned.
        EXPECT_EQ(run.Said.contains("carries no Quillmark caption"), refused == Source) << run.Said.toStdString();
        EXPECT_EQ(FilesIn(Folder), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ItemFormat,
    ::testing::Values(Format{"Heic", "heic", "heif-info", Format::Source::Heic, 45},
                      Format{"Avif", "avif", "heif-info", Format::Source::Avif, 45},
                      Format{"LossyWebp", "webp", "webpinfo", Format::Source::LossyWebp, 45},
                      Format{"LosslessWebp", "webp", "webpinfo", Format::Source::LosslessWebp, 99}),
    [](const ::testing::TestParamInfo<Format>& tested) { return std::string(tested.param.Name); });

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// An Exif orientation by its TIFF 6.0 definition: the side of the upright
// picture that the stored 0th row and 0th column show.
struct Orientation {
    int Value;
    char Row0;    // 't'op, 'b'ottom, 'l'eft, 'r'ight
    char Column0;
};

void PrintTo(const Orientation& o, std::ostream* out) { *out << o.Value; }

// The picture as a camera held at that orientation stores it.
QImage Stored(const QImage& upright, const Orientation& o)
{
    const int w = upright.width(), h = upright.height();
    const bool across = o.Column0 == 't' || o.Column0 == 'b';
    QImage stored(across ? h : w, across ? w : h, QImage::Format_RGB32);
    for (int r = 0; r < stored.height(); ++r)
        for (int c = 0; c < stored.width(); ++c) {
            int x = 0, y = 0;
            switch (o.Row0) {
            case 't': y = r; break;
            case 'b': y = h - 1 - r; break;
            case 'l': x = r; break;
            default: x = w - 1 - r; break;
            }
            switch (o.Column0) {
            case 'l': x = c; break;
            case 'r': x = w - 1 - c; break;
            case 't': y = c; break;
            default: y = h - 1 - c; break;
            }
            stored.setPixel(c, r, upright.pixel(x, y));
        }
    return stored;
}

class TurnedWebp : public ::testing::TestWithParam<Orientation> {
protected:
    void SetUp() override
    {
        for (const char* program : {"exiftool", "cwebp"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed";
        Folder = QString::fromStdString(MakeScratchFolder("turned-webp").string());
    }
    void TearDown() override
    {
        if (!Folder.isEmpty())
            std::filesystem::remove_all(Folder.toStdString());
    }
    QString Folder;
};

// A WebP whose Exif says how to turn it opens upright, and its save stands
// upright with Orientation 1. Lossless, so every pixel is judged.
TEST_P(TurnedWebp, OpensUprightAndSavesUpright)
{
    const QImage upright = SamplePhoto();
    const QString png = Folder + "/stored.png";
    ASSERT_TRUE(Stored(upright, GetParam()).save(png));
    const QString webp = Folder + "/turned.webp";
    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("cwebp")),
                                {"-quiet", "-lossless", png, "-o", webp}),
              0);
    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("exiftool")),
                                {"-q", "-overwrite_original", "-TagsFromFile", kCameraJpeg, "-Exif:all",
                                 "-IFD0:Orientation#=" + QString::number(GetParam().Value), webp}),
              0);

    TCaptionDocument opened = OpenCaptionDocument(webp);
    EXPECT_EQ(Psnr(opened.OriginalPicture, upright), 99);

    opened.Caption = "Pier";
    const QString saved = Folder + "/captioned.webp";
    SaveCaptionDocument(opened, saved);
    EXPECT_EQ(ReadWithExifTool(saved).Tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(Psnr(OpenCaptionDocument(saved).OriginalPicture, upright), 99);
}

INSTANTIATE_TEST_SUITE_P(Orientations, TurnedWebp,
                         ::testing::Values(Orientation{2, 't', 'r'}, Orientation{3, 'b', 'r'}, Orientation{4, 'b', 'l'},
                                           Orientation{5, 'l', 't'}, Orientation{6, 'r', 't'},
                                           Orientation{7, 'r', 'b'}, Orientation{8, 'l', 'b'}),
                         [](const ::testing::TestParamInfo<Orientation>& tested) {
                             return "Orientation" + std::to_string(tested.param.Value);
                         });

} // namespace
} // namespace qm::test
