// A photo's transparency through caption, save and reopen as HEIC, AVIF and
// WebP: the photo's alpha comes back (exactly where the coding is lossless),
// the bar is opaque, a lossless WebP stays lossless, and the save does not
// say it flattens anything.

#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"
#include "files/support/PictureFiles.h"

#include "files/CaptionDocument.h"
#include "files/PictureCodec.h"
#include "files/SaveFormats.h"
#include "files/WebpCodec.h"

#include <gtest/gtest.h>

#include <QImageWriter>

#include <algorithm>
#include <cstdlib>

namespace qm::test {
namespace {

constexpr int kWidth = 64, kHeight = 48;

// Transparent on the left, half transparent in the middle, opaque on the
// right; colours that change across the photo under all three.
QImage TransparentPhoto()
{
    QImage photo(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int alpha = x < 16 ? 0 : x < 32 ? 128 : 255;
            photo.setPixel(x, y, qRgba(40 + x * 3, 200 - y * 3, 90 + (x + y), alpha));
        }
    return photo;
}

struct TAlphaCase {
    const char* Name;
    const char* Source; // the photo's own file
    const char* Target;
    const char* Coding; // the WebP chunk of the saved picture's coding, or nothing
    int Tolerance;      // a sample's loss through the coding
};

void WriteSource(const QString& path, const char* format)
{
    if (qstrcmp(format, "webp") == 0) {
        const QByteArray lossy = EncodeWebp(TransparentPhoto(), path, {});
        WriteAll(path, lossy);
        return;
    }
    ASSERT_TRUE(QImageWriter(path, format).write(TransparentPhoto()));
}

class KeptTransparency : public ::testing::TestWithParam<TAlphaCase> {};

TEST_P(KeptTransparency, PhotoAlphaComesBackUnderAnOpaqueBar)
{
    const TAlphaCase& c = GetParam();
    const std::filesystem::path folder = MakeScratchFolder("kept-transparency");
    const QString source = QString::fromStdString((folder / "source.").string()) + c.Source;
    const QString saved = QString::fromStdString((folder / "saved.").string()) + c.Target;
    WriteSource(source, c.Source);

    TCaptionDocument document = OpenCaptionDocument(source);
    const QImage photo = document.OriginalPicture.convertToFormat(QImage::Format_ARGB32);
    document.Caption = "Glass";
    document.Settings.BarRatio = 0.25f;
    for (const std::string& dropped : DroppedBySave(document, saved))
        EXPECT_EQ(dropped.find("transparency"), std::string::npos) << dropped;
    SaveCaptionDocument(document, saved);

    const QByteArray file = ReadAll(saved);
    if (c.Coding) {
        EXPECT_TRUE(file.contains(c.Coding)) << "not coded as " << c.Coding;
    }
    const QImage written = DecodePicture(TFileBytes(file.begin(), file.end()), saved);
    ASSERT_EQ(written.height(), kHeight + 12);
    for (int y = kHeight; y < written.height(); ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_GE(qAlpha(written.pixel(x, y)), 255 - c.Tolerance) << "bar at " << x << ", " << y;

    const TCaptionDocument reopened = OpenCaptionDocument(saved);
    EXPECT_TRUE(reopened.Restored.BarCut);
    const QImage back = reopened.OriginalPicture.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), photo.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb was = photo.pixel(x, y), is = back.pixel(x, y);
            ASSERT_LE(std::abs(qAlpha(is) - qAlpha(was)), c.Tolerance) << "alpha at " << x << ", " << y;
            // The colour of a transparent pixel is nobody's to see; a lossy
            // coding's filters reach from the white bar into the last rows.
            if (qAlpha(was) == 0 || (c.Tolerance > 0 && y >= kHeight - 4))
                continue;
            for (const int shift : {16, 8, 0}) // red, green, blue
                ASSERT_LE(std::abs(int((is >> shift) & 0xFF) - int((was >> shift) & 0xFF)), c.Tolerance)
                    << "colour at " << x << ", " << y;
        }
}

const TAlphaCase kAlphaCases[] = {
    {"webp_lossless", "png", "webp", "VP8L", 0},
    {"webp_lossy", "webp", "webp", "ALPH", 16},
    {"heic", "png", "heic", nullptr, 16},
    {"avif", "png", "avif", nullptr, 16},
};

INSTANTIATE_TEST_SUITE_P(Formats, KeptTransparency, ::testing::ValuesIn(kAlphaCases),
                         [](const auto& tested) { return std::string(tested.param.Name); });

} // namespace
} // namespace qm::test
