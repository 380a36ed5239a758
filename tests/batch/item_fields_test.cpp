// A phone's HEIC and a WebP give the batch's fields from their Exif and XMP
// as a camera JPEG does: made from one by heif-enc and cwebp, which carry
// its metadata over.

#include "batch/PhotoFields.h"
#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qm::test {
namespace {

const std::string kCameraJpeg = QM_CORPUS_DIR "/exiv2-bug876.jpg";

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(ItemFields, HeicAndWebpGiveTheCameraJpegsFields)
{
    if (!Shell("command -v heif-enc") || !Shell("command -v cwebp") || !Shell("command -v exiftool"))
        GTEST_SKIP() << "heif-enc, cwebp or exiftool is not installed";
    const std::filesystem::path folder = MakeScratchFolder("item-fields");
    const std::string jpeg = (folder / "camera.jpg").string();
    std::filesystem::copy_file(kCameraJpeg, jpeg);
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -XMP-dc:Title='Pier at dusk' '" + jpeg + "'"));
    const std::string heic = (folder / "camera.heic").string();
    const std::string webp = (folder / "camera.webp").string();
    ASSERT_TRUE(Shell("heif-enc -q 30 -o '" + heic + "' '" + jpeg + "'"));
    ASSERT_TRUE(Shell("cwebp -q 30 -metadata exif,xmp '" + jpeg + "' -o '" + webp + "'"));

    const TPhotoFields camera = TPhotoFields::ReadFile(jpeg);
    ASSERT_TRUE(camera.Camera());
    for (const std::string& path : {heic, webp}) {
        const TPhotoFields fields = TPhotoFields::ReadFile(path);
        EXPECT_EQ(fields.Camera(), camera.Camera()) << path;
        EXPECT_EQ(fields.Exposure(), camera.Exposure()) << path;
        EXPECT_EQ(fields.Title(), "Pier at dusk") << path;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace qm::test
