// A camera's Exif follows a photo that is no JPEG into a JPEG save, and a
// photo of any format into a TIFF save: edited as a JPEG-to-JPEG save edits
// it, read back by exiftool without a warning. Exif too large for a JPEG
// segment is named before the save and left out of it.

#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"

#include "files/CaptionDocument.h"
#include "files/SaveFormats.h"
#include "files/support/PictureFiles.h"
#include "metadata/PngChunks.h"
#include "metadata/TiffWriter.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qm::test {
namespace {

QImage Photo()
{
    QImage photo(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 5, y * 7, 120));
    return photo;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TExifTag Ascii(std::uint16_t id, std::string_view text)
{
    std::vector<std::uint8_t> value = Bytes(text);
    value.push_back(0);
    return {id, tdAscii, std::uint32_t(value.size()), value};
}

// Fractions n/d, big-endian.
TExifTag Fractions(std::uint16_t id, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values)
{
    TExifTag tag{id, tdLongWordFraction, std::uint32_t(values.size()), {}};
    for (const auto& [n, d] : values)
        for (const std::uint32_t number : {n, d})
            for (const int shift : {24, 16, 8, 0})
                tag.Data.push_back(std::uint8_t(number >> shift));
    return tag;
}

// A camera's Exif in Motorola order (the saved TIFF is in Intel order):
// a turned picture with its size, when and where it was taken, a
// thumbnail, and `padding` bytes of maker note.
std::vector<std::uint8_t> CameraExif(std::size_t padding)
{
    constexpr TEndianness e = TEndianness::BigEndian;
    TTiffContent content;
    content.Endianness = e;
    TExifSection& general = content.Section(TExifSectionKind::esGeneral);
    general.Set(Ascii(0x010F, "Quillcam"));
    general.Set(Ascii(0x0110, "QC-1"));
    general.Set(MakeUnsignedTag(0x0112, 6, e));
    general.Set(Fractions(0x011A, {{72, 1}}));
    general.Set(Fractions(0x011B, {{72, 1}}));
    general.Set(MakeUnsignedTag(0x0128, 2, e));
    general.Set(Ascii(0x0132, "2021:06:07 08:09:10"));
    general.Set(MakeUnsignedTag(0x0213, 1, e)); // YCbCrPositioning, as a camera's JPEG has it
    TExifSection& details = content.Section(TExifSectionKind::esDetails);
    details.Set({0x9000, tdUndefined, 4, Bytes("0232")});
    details.Set(Ascii(0x9003, "2021:06:07 08:09:10"));
    details.Set({0x9101, tdUndefined, 4, {1, 2, 3, 0}});
    if (padding)
        details.Set({0x927C, tdUndefined, std::uint32_t(padding), std::vector<std::uint8_t>(padding, 'm')});
    details.Set({0xA000, tdUndefined, 4, Bytes("0100")});
    details.Set(MakeUnsignedTag(0xA001, 1, e));
    details.Set(MakeUnsignedTag(ttag::ExifImageWidth, 32, e));
    details.Set(MakeUnsignedTag(ttag::ExifImageHeight, 48, e));
    TExifSection& gps = content.Section(TExifSectionKind::esGPS);
    gps.Set({0x0000, tdByte, 4, {2, 3, 0, 0}});
    gps.Set(Ascii(0x0001, "N"));
    gps.Set(Fractions(0x0002, {{43, 1}, {28, 1}, {28, 10}}));
    gps.Set(Ascii(0x0003, "E"));
    gps.Set(Fractions(0x0004, {{11, 1}, {53, 1}, {101, 10}}));
    const QByteArray thumbnail = Encoded(Photo().scaled(12, 8), "jpeg");
    content.Thumbnail.emplace(thumbnail.begin(), thumbnail.end());
    content.Section(TExifSectionKind::esThumbnail).Set(MakeUnsignedTag(0x0103, 6, e));
    TMemoryStream out;
    WriteTiffStructure(out, content);
    return {out.Memory(), out.Memory() + out.Size()};
}

// A PNG as a camera app writes one: the Exif in an eXIf chunk.
std::string PngWithExif(std::size_t padding)
{
    std::string png = Encoded(Photo(), "png").toStdString();
    const std::vector<std::uint8_t> exif = CameraExif(padding);
    return png.insert(8 + 25, MakePngChunk("eXIf", std::string(exif.begin(), exif.end())));
}

std::string Exiftool() { return QStandardPaths::findExecutable(QStringLiteral("exiftool")).toStdString(); }

// A scan's TIFF whose camera data exiftool wrote, as an independent writer,
// with a user comment of `padding` bytes.
std::string TiffWithExif(std::size_t padding)
{
    const std::filesystem::path folder = MakeScratchFolder("tiff-source");
    const std::filesystem::path path = folder / "scan.tif";
    EXPECT_TRUE(Photo().save(QString::fromStdString(path.string()), "tiff"));
    const std::string command = "'" + Exiftool() +
                                "' -q -overwrite_original -Make=Quillcam -Model=QC-1 -Orientation#=6"
                                " -DateTimeOriginal='2021:06:07 08:09:10' -ExifImageWidth=32 -ExifImageHeight=48"
                                " -GPSLatitude=43.4674 -GPSLatitudeRef=N -GPSLongitude=11.8861 -GPSLongitudeRef=E -UserComment=" +
                                std::string(padding, 'c') + " '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(folder);
    return bytes;
}

struct TExifView {
    QJsonObject Tags;
    QString Warnings;
};

TExifView ReadExif(const std::filesystem::path& file)
{
    QProcess process;
    process.start(QString::fromStdString(Exiftool()),
                  {"-j", "-a", "-G1", "-n", "-validate", "-warning", "-IFD0:all", "-ExifIFD:all", "-GPS:all",
                   "-IFD1:all", QString::fromStdString(file.string())});
    EXPECT_TRUE(process.waitForFinished(60000));
    const QJsonObject tags = QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject();
    QString warnings;
    for (auto tag = tags.begin(); tag != tags.end(); ++tag)
        if (tag.key().contains(QLatin1String("Warning")) || tag.key().contains(QLatin1String("Validate")))
            if (tag.value().toString() != QLatin1String("0 0 0"))
                warnings += tag.key() + ": " + tag.value().toString() + "\n";
    return {tags, warnings};
}

struct TCarryCase {
    const char* Name;
    std::string (*Source)(std::size_t padding);
    const char* Target;
    // What exiftool warns of that is no fault of the save: a TIFF's GPS
    // directory without GPSProcessingMethod, which exiftool asks for even
    // in the TIFFs it writes itself.
    const char* Tolerated;
};

void PrintTo(const TCarryCase& c, std::ostream* out) { *out << c.Name; }

class CarriedExif : public ::testing::TestWithParam<TCarryCase> {
protected:
    void SetUp() override
    {
        if (Exiftool().empty())
            GTEST_SKIP() << "exiftool is not installed";
        Folder = MakeScratchFolder("carried-exif");
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    TCaptionDocument Opened(std::size_t padding) const
    {
        const std::filesystem::path source = Folder / "source";
        std::ofstream(source, std::ios::binary) << GetParam().Source(padding);
        return OpenCaptionDocument(QString::fromStdString(source.string()));
    }

    std::filesystem::path Folder;
};

TEST_P(CarriedExif, TheSaveHoldsTheCameraDataEditedForTheCaptionedPicture)
{
    TCaptionDocument document = Opened(0);
    document.Caption = "Harbour at dawn";
    document.Settings.BarRatio = 0.25f;
    const std::filesystem::path saved = Folder / GetParam().Target;
    const QString savedName = QString::fromStdString(saved.string());
    EXPECT_EQ(DroppedBySave(document, savedName), std::vector<std::string>());
    SaveCaptionDocument(document, savedName);

    const TExifView view = ReadExif(saved);
    EXPECT_EQ(view.Warnings.toStdString(), GetParam().Tolerated);
    const QJsonObject& tags = view.Tags;
    EXPECT_EQ(tags["IFD0:Make"].toString(), "Quillcam");
    EXPECT_EQ(tags["IFD0:Model"].toString(), "QC-1");
    EXPECT_EQ(tags["ExifIFD:DateTimeOriginal"].toString(), "2021:06:07 08:09:10");
    EXPECT_NEAR(tags["GPS:GPSLatitude"].toDouble(), 43.4674, 1e-4);
    EXPECT_EQ(tags["GPS:GPSLatitudeRef"].toString(), "N");
    // The saved pixels stand upright, and the caption is their description.
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 1);
    EXPECT_EQ(tags["IFD0:ImageDescription"].toString(), "Harbour at dawn");
    // A JPEG's Exif gives the size of the picture; a TIFF's own tags do, and
    // its Exif may not.
    const QSize size = QImageReader(savedName).size();
    const bool jpeg = IsJpegName(savedName);
    EXPECT_EQ(tags[jpeg ? "ExifIFD:ExifImageWidth" : "IFD0:ImageWidth"].toInt(), size.width());
    EXPECT_EQ(tags[jpeg ? "ExifIFD:ExifImageHeight" : "IFD0:ImageHeight"].toInt(), size.height());
    EXPECT_EQ(tags.contains("ExifIFD:ExifImageWidth"), jpeg);
    // The thumbnail shows the photo without its bar.
    EXPECT_FALSE(tags.contains("IFD1:ThumbnailLength"));

    const TCaptionDocument reopened = OpenCaptionDocument(savedName);
    EXPECT_EQ(reopened.Caption, "Harbour at dawn");
    EXPECT_TRUE(reopened.Restored.BarCut);
}

// Exif beyond a JPEG segment's 64 KB is named before the save and left out
// of a JPEG; the caption and its record are saved all the same, and a TIFF
// keeps it whole.
TEST_P(CarriedExif, ExifTooLargeForAJpegSegmentIsNamedAndLeftOut)
{
    TCaptionDocument document = Opened(70000);
    document.Caption = "Pier";
    const std::filesystem::path saved = Folder / GetParam().Target;
    const QString savedName = QString::fromStdString(saved.string());
    const bool jpeg = IsJpegName(savedName);
    const std::vector<std::string> dropped = DroppedBySave(document, savedName);
    if (jpeg)
        EXPECT_EQ(dropped, std::vector<std::string>{"its Exif (camera, dates, GPS), too large for a JPEG segment"});
    else
        EXPECT_EQ(dropped, std::vector<std::string>());
    SaveCaptionDocument(document, savedName);

    const TExifView view = ReadExif(saved);
    EXPECT_EQ(view.Tags.contains("IFD0:Make"), !jpeg);
    const TCaptionDocument reopened = OpenCaptionDocument(savedName);
    EXPECT_EQ(reopened.Caption, "Pier");
}

constexpr const char* kNoProcessingMethod =
    "ExifTool:Validate: 0 1 0\nExifTool:Warning: Missing required TIFF GPS tag 0x001b GPSProcessingMethod\n";

const TCarryCase kCarryCases[] = {
    {"png_as_jpeg", PngWithExif, "out.jpg", ""},
    {"png_as_tiff", PngWithExif, "out.tif", kNoProcessingMethod},
    {"tiff_as_jpeg", TiffWithExif, "out.jpeg", ""},
    {"tiff_as_tiff", TiffWithExif, "out.tiff", kNoProcessingMethod},
};

INSTANTIATE_TEST_SUITE_P(Sources, CarriedExif, ::testing::ValuesIn(kCarryCases),
                         [](const auto& tested) { return std::string(tested.param.Name); });

// A camera's maker note, whose own offsets many cameras count from the
// header of the Exif it came in, reads in a TIFF save as it read in the
// photo, and exiftool finds nothing to warn of.
class CorpusMakerNote : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (Exiftool().empty())
            GTEST_SKIP() << "exiftool is not installed";
        Source = std::filesystem::path(QM_CORPUS_DIR) / GetParam();
        if (!std::filesystem::exists(Source))
            GTEST_SKIP() << Source << " is not in the corpus";
        Folder = MakeScratchFolder("maker-note");
    }
    void TearDown() override
    {
        if (!Folder.empty())
            std::filesystem::remove_all(Folder);
    }

    std::filesystem::path Source, Folder;
};

struct TMakerNotes {
    QJsonObject Tags;
    QString Warnings;
};

// The maker notes' values as exiftool reads them, and what it warns of in
// the whole file. The positions in the file of what a maker note locates
// are left out: they follow where its Exif lies in the file.
TMakerNotes MakerNotes(const std::filesystem::path& file)
{
    QProcess process;
    process.start(QString::fromStdString(Exiftool()), {"-j", "-a", "-G1", "-n", "-validate", "-warning",
                                                       "-MakerNotes:all", QString::fromStdString(file.string())});
    EXPECT_TRUE(process.waitForFinished(60000));
    TMakerNotes notes{QJsonDocument::fromJson(process.readAllStandardOutput()).array().at(0).toObject(), {}};
    for (const QString& key : notes.Tags.keys()) {
        if (key.startsWith(QLatin1String("ExifTool:")) && key != QLatin1String("ExifTool:Validate"))
            notes.Warnings += notes.Tags[key].toString() + "\n";
        if (key == QLatin1String("SourceFile") || key.startsWith(QLatin1String("ExifTool:")) ||
            key.endsWith(QLatin1String("Start")))
            notes.Tags.remove(key);
    }
    return notes;
}

void Save(const std::filesystem::path& from, const std::filesystem::path& to)
{
    TCaptionDocument document = OpenCaptionDocument(QString::fromStdString(from.string()));
    document.Caption = "Lake shore";
    SaveCaptionDocument(document, QString::fromStdString(to.string()));
}

// The photo saved as a TIFF, and that TIFF saved again as a TIFF and as a
// JPEG, whose Exif the engine writes anew from the TIFF's directories.
TEST_P(CorpusMakerNote, TiffSaveKeepsTheMakerNoteReadable)
{
    const QJsonObject source = MakerNotes(Source).Tags;
    ASSERT_GT(source.size(), 2);
    const std::filesystem::path tiff = Folder / "saved.tif";
    Save(Source, tiff);
    const TMakerNotes saved = MakerNotes(tiff);
    EXPECT_EQ(saved.Tags, source) << QJsonDocument(saved.Tags).toJson().toStdString();
    EXPECT_EQ(saved.Warnings.toStdString(), "");

    for (const char* again : {"again.tif", "again.jpg"}) {
        SCOPED_TRACE(again);
        Save(tiff, Folder / again);
        const TMakerNotes notes = MakerNotes(Folder / again);
        EXPECT_EQ(notes.Tags, source);
        EXPECT_FALSE(notes.Warnings.contains(QLatin1String("maker"), Qt::CaseInsensitive))
            << notes.Warnings.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, CorpusMakerNote,
                         ::testing::Values("exiv2-canon-eos-20d.jpg", "exiv2-olympus-c8080wz.jpg",
                                           "exiv2-nikon-d70.jpg"),
                         [](const auto& tested) {
                             std::string name = tested.param;
                             name = name.substr(6, name.find('.') - 6);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace qm
