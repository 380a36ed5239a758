// What a save says it leaves out, asked before anything is written, for
// each kind of photo and each format it can be saved in; and a name whose
// format nothing writes is refused before a file is made.

#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"

#include "files/CaptionDocument.h"
#include "files/FileErrors.h"
#include "files/SaveFormats.h"
#include "files/support/PictureFiles.h"
#include "metadata/PngChunks.h"

#include <gtest/gtest.h>

#include <QImageWriter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace qm::test {
namespace {

// The length field counts its own two bytes but not the marker, so the 10 bytes of "maker data"
// give 12, stored high byte first as 00 0C. Data beyond 65,533 bytes would not fit the field.
std::string Segment(std::uint8_t marker, const std::string& data)
{
    const std::size_t length = data.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + data;
}

// A camera's JPEG: Exif, an IPTC caption in Photoshop's segment, XMP too
// large for one segment, the preview pictures' index and a maker's APP4.
std::string CameraJpeg()
{
    QImage photo(32, 24, QImage::Format_RGB32);
    photo.fill(qRgb(90, 140, 200));
    const QByteArray bare = Encoded(photo, "jpeg");
    // Lengths are spelled out because these literals hold NUL bytes, where a plain conversion to
    // std::string would stop. Here 6 bytes of identifier, an 8-byte TIFF header and an empty
    // directory of 6 make 20.
    const std::string exif = std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20);
    const std::string iptc = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x07\x1c\x02\x78\0\x02hi\0", 33);
    // The identifier with its NUL takes 35 bytes; a 32-digit id follows, then the full length 4,
    // the offset 0 and the 4 bytes of the packet itself.
    const std::string extended = std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(32, 'A') +
                                 std::string("\0\0\0\x04\0\0\0\0<x/>", 12);
    const std::string mpf = std::string("MPF\0II*\0\x08\0\0\0\0\0\0\0\0\0", 18);
    // The segments go between the start of image and the rest of the encoded file, in the order in
    // which kLossCases expects their phrases.
    return bare.left(2).toStdString() + Segment(0xE1, exif) + Segment(0xED, iptc) + Segment(0xE1, extended) +
           Segment(0xE2, mpf) + Segment(0xE4, "maker data") + bare.mid(2).toStdString();
}

// A PNG with transparency, a text chunk and the camera's Exif.
std::string TransparentPng()
{
    QImage photo(32, 24, QImage::Format_ARGB32);
    photo.fill(qRgba(200, 30, 30, 128));
    photo.setText(QStringLiteral("Author"), QStringLiteral("someone"));
    std::string png = Encoded(photo, "png").toStdString();
    const std::string exif = MakePngChunk("eXIf", std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14));
    // The signature takes 8 bytes and IHDR 25: length 4, type 4, data 13, checksum 4.
    return png.insert(8 + 25, exif); // behind IHDR
}

// No sample value here is a multiple of 257, so a detour through 8 bits would change the colour:
// 1000 would become 4 and come back as 1028.
std::string DeepPng()
{
    QImage photo(32, 24, QImage::Format_RGBX64);
    photo.fill(QColor::fromRgba64(1000, 20000, 40001));
    return Encoded(photo, "png").toStdString();
}

// A scan as a TIFF with the date it was taken in its Exif directory, as
// exiftool writes it.
std::string ScanWithExif()
{
    QImage scan(32, 24, QImage::Format_Grayscale16);
    scan.fill(QColor::fromRgba64(30000, 30000, 30000));
    // The process id keeps test programs that run at the same time from writing over each other's
    // scan.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("scan-" + std::to_string(::getpid()) + ".tif");
    EXPECT_TRUE(QImageWriter(QString::fromStdString(path.string()), "tiff").write(scan));
    // Needs exiftool on the search path. A failed run is recorded but does not stop the function,
    // which then returns the file without the date.
    EXPECT_EQ(std::system(("exiftool -q -overwrite_original -DateTimeOriginal='2001:02:03 04:05:06' '" +
                           path.string() + "'")
                              .c_str()),
              0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

// Source is a function rather than ready bytes, so a picture is made while its test runs, where
// the checks in ScanWithExif count against that test.
struct TLossCase {
    const char* Name;
    std::string (*Source)();
    const char* Target;
    std::vector<const char*> Dropped; // a word of each phrase, in order
};

// An empty list demands that nothing is reported. CameraJpeg gives four phrases as a PNG, which
// keeps the Exif, and five as a bitmap, which does not.
const TLossCase kLossCases[] = {
    {"jpeg_as_jpeg", CameraJpeg, "out.jpg", {}},
    {"jpeg_as_png", CameraJpeg, "out.png", {"IPTC", "extended XMP", "MPF", "APP4"}},
    {"jpeg_as_tiff", CameraJpeg, "out.tif", {"IPTC", "extended XMP", "MPF", "APP4"}},
    {"jpeg_as_bitmap", CameraJpeg, "out.bmp", {"Exif", "IPTC", "extended XMP", "MPF", "APP4"}},
    {"transparent_png_as_png", TransparentPng, "out.png", {}},
    {"transparent_png_as_tiff", TransparentPng, "out.tiff", {"text"}},
    {"transparent_png_as_jpeg", TransparentPng, "out.jpeg", {"transparency", "text"}},
    {"transparent_png_as_bitmap", TransparentPng, "out.bmp", {"transparency", "Exif", "text"}},
    {"transparent_png_as_webp", TransparentPng, "out.webp", {"text"}},
    {"transparent_png_as_avif", TransparentPng, "out.avif", {"text"}},
    {"deep_png_as_png", DeepPng, "out.png", {}},
    {"deep_png_as_heic", DeepPng, "out.heic", {"16 bits per sample (saved with 10)"}},
    {"tiff_scan_as_tiff", ScanWithExif, "out.tif", {}},
    {"tiff_scan_as_jpeg", ScanWithExif, "out.jpg", {"16 bits"}},
    {"tiff_scan_as_bitmap", ScanWithExif, "out.bmp", {"16 bits", "Exif"}},
};

class SaveLosses : public ::testing::TestWithParam<TLossCase> {};

TEST_P(SaveLosses, NameWhatTheFormatLeavesOut)
{
    const TLossCase& c = GetParam();
    const std::filesystem::path folder = MakeScratchFolder("save-losses");
    // The name has no extension, so the kind of photo cannot be told from it.
    const std::filesystem::path source = folder / "source";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is opened below.
    std::ofstream(source, std::ios::binary) << c.Source();
    const TCaptionDocument document = OpenCaptionDocument(QString::fromStdString(source.string()));
    const std::vector<std::string> dropped =
        DroppedBySave(document, QString::fromStdString((folder / c.Target).string()));
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(dropped.size(), c.Dropped.size()) << ::testing::PrintToString(dropped);
    for (std::size_t i = 0; i < dropped.size(); ++i)
        EXPECT_NE(dropped[i].find(c.Dropped[i]), std::string::npos) << dropped[i] << " / " << c.Dropped[i];
}

// Name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, SaveLosses, ::testing::ValuesIn(kLossCases),
                         [](const auto& tested) { return std::string(tested.param.Name); });

TEST(SaveFormat, ANameNoSaveWritesIsRefusedBeforeAnythingIsWritten)
{
    const std::filesystem::path folder = MakeScratchFolder("save-format");
    const TCaptionDocument document = StartCaptionDocument();
    // One format that is not written, one name without an extension, and one more format; a
    // failure on one name does not keep the others from being tried.
    for (const char* name : {"out.ppm", "out", "out.gif"}) {
        const QString path = QString::fromStdString((folder / name).string());
        try {
            SaveCaptionDocument(document, path);
            ADD_FAILURE() << name << " was saved";
        } catch (const EPictureFileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(name), std::string::npos) << message;
            EXPECT_NE(message.find("png"), std::string::npos) << message;
            EXPECT_NE(message.find("tif"), std::string::npos) << message;
        }
        // Checked after the exception is handled, so a file created before the refusal and left
        // behind fails the test too.
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << name;
    }
}

} // namespace
} // namespace qm::test
