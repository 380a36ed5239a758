// A photo of more than 8 bits a sample captioned and saved as HEIC keeps 10
// of them: the file is coded with 10 bits, the photo comes back with finer
// steps than 8 bits have, and the save names only the bits a 16-bit photo
// loses. An AVIF keeps 8 and says so. quillmark-meta restore codes the
// photo again with as many bits as the save did.

#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"
#include "files/support/PictureFiles.h"

#include "files/CaptionDocument.h"
#include "files/HeifCodec.h"
#include "files/SaveFormats.h"

#include <gtest/gtest.h>

#include <QImageWriter>
#include <QProcess>

#include <libheif/heif.h>

#include <cstdlib>
#include <memory>

namespace qm::test {
namespace {

constexpr int kWidth = 64, kHeight = 48;

// Slow ramps: neighbouring pixels a 10-bit step apart, which 8 bits merge.
QImage DeepPhoto()
{
    QImage photo(kWidth, kHeight, QImage::Format_RGBX64);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgba64*>(photo.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            line[x] = QRgba64::fromRgba64(quint16(20000 + x * 64), quint16(30000 + y * 64), quint16(40000 - x * 64),
                                          65535);
    }
    return photo;
}

int LumaBits(const QByteArray& file)
{
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                              &heif_context_free);
    EXPECT_EQ(heif_context_read_from_memory_without_copy(context.get(), file.constData(), std::size_t(file.size()),
                                                         nullptr)
                  .code,
              heif_error_Ok);
    heif_image_handle* primary = nullptr;
    EXPECT_EQ(heif_context_get_primary_image_handle(context.get(), &primary).code, heif_error_Ok);
    const int bits = heif_image_handle_get_luma_bits_per_pixel(primary);
    heif_image_handle_release(primary);
    return bits;
}

struct TDeepCase {
    const char* Name;
    const char* Source;  // a 16-bit PNG, or a HEIF coded with 10 bits
    const char* Target;
    const char* Dropped; // what the save names, or nothing
    int Bits;            // what the saved file is coded with
};

class DeepHeif : public ::testing::TestWithParam<TDeepCase> {};

TEST_P(DeepHeif, KeepsTenBitsASample)
{
    const TDeepCase& c = GetParam();
    const std::filesystem::path folder = MakeScratchFolder("deep-heif");
    const QString source = QString::fromStdString((folder / "source.").string()) + c.Source;
    const QString saved = QString::fromStdString((folder / "saved.").string()) + c.Target;
    if (qstrcmp(c.Source, "png") == 0)
        ASSERT_TRUE(QImageWriter(source, "png").write(DeepPhoto()));
    else
        WriteAll(source, EncodeHeif(DeepPhoto(), source, {}));

    TCaptionDocument document = OpenCaptionDocument(source);
    ASSERT_EQ(document.OriginalPicture.depth(), 64);
    const QImage photo = document.OriginalPicture.convertToFormat(QImage::Format_RGBX64);
    document.Caption = "Dusk";
    document.Settings.BarRatio = 0.25f;
    const std::vector<std::string> dropped = DroppedBySave(document, saved);
    if (c.Dropped) {
        ASSERT_EQ(dropped.size(), 1u) << ::testing::PrintToString(dropped);
        EXPECT_EQ(dropped[0], c.Dropped);
    } else {
        EXPECT_TRUE(dropped.empty()) << ::testing::PrintToString(dropped);
    }
    SaveCaptionDocument(document, saved);
    EXPECT_EQ(LumaBits(ReadAll(saved)), c.Bits);
    const QString restored = QString::fromStdString((folder / "restored.").string()) + c.Target;
    QProcess restore;
    restore.setProcessChannelMode(QProcess::MergedChannels);
    restore.start(QStringLiteral(QM_INSPECTOR), {"restore", saved, restored});
    ASSERT_TRUE(restore.waitForFinished(120000));
    ASSERT_EQ(restore.exitCode(), 0) << restore.readAll().toStdString();
    EXPECT_EQ(LumaBits(ReadAll(restored)), c.Bits);
    if (c.Bits == 8)
        return;

    // 8 bits would be off by a quarter of their step on average; 10 bits
    // coded at the save's quality are off by far less.
    const TCaptionDocument reopened = OpenCaptionDocument(saved);
    EXPECT_TRUE(reopened.Restored.BarCut);
    const QImage back = reopened.OriginalPicture.convertToFormat(QImage::Format_RGBX64);
    ASSERT_EQ(back.size(), photo.size());
    double off = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgba64 was = photo.pixelColor(x, y).rgba64(), is = back.pixelColor(x, y).rgba64();
            off += std::abs(int(is.red()) - int(was.red())) + std::abs(int(is.green()) - int(was.green())) +
                   std::abs(int(is.blue()) - int(was.blue()));
        }
    EXPECT_LT(off / (3.0 * kWidth * kHeight), 257 / 4.0);
}

const TDeepCase kDeepCases[] = {
    {"png16_as_heic", "png", "heic", "its 16 bits per sample (saved with 10)", 10},
    {"heic10_as_heic", "heic", "heic", nullptr, 10},
    {"heic10_as_avif", "heic", "avif", "its 10 bits per sample (saved with 8)", 8},
};

INSTANTIATE_TEST_SUITE_P(Formats, DeepHeif, ::testing::ValuesIn(kDeepCases),
                         [](const auto& tested) { return std::string(tested.param.Name); });

} // namespace
} // namespace qm::test
