// A PNG keeps what its photo had through open, caption, save and reopen,
// as PNG and as TIFF: transparency (the bar opaque), 16 bits per sample,
// grey. Both are lossless, so the reopened photo, its bar cut off, is the
// source's very pixels.

#include "common/GuiApplication.h"
#include "common/ScratchFolder.h"

#include "files/CaptionDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

namespace qm::test {
namespace {

struct TSampleCase {
    const char* Name;
    QImage::Format Format;
    bool Transparent;
    int BitDepth;  // as the IHDR chunk says
    int ColourType; // 0 grey, 2 RGB, 6 RGBA
};

// A photo in the given format whose samples use the format's whole range:
// gradients in every channel, odd values in the low bits of a 16-bit one,
// alpha from 0 to opaque where it has alpha.
QImage SamplePhoto(const TSampleCase& sample)
{
    QImage photo(53, 37, QImage::Format_RGBA64);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const quint16 alpha = sample.Transparent ? quint16((x * 65535 / 52) | 1) : 65535;
            line[x] = QRgba64::fromRgba64(quint16(x * 1237 + y * 7 + 3), quint16(y * 1771 + x * 13 + 1),
                                          quint16((x + y) * 719 + 5), x == 0 && sample.Transparent ? 0 : alpha);
        }
    }
    return photo.convertToFormat(sample.Format);
}

void WritePng(const QImage& image, const QString& path)
{
    QImageWriter writer(path, "png");
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

// Bit depth and colour type of a PNG file's IHDR chunk, as any reader
// takes them.
std::pair<int, int> HeaderOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(26);
    EXPECT_EQ(head.mid(12, 4), QByteArray("IHDR"));
    return {quint8(head[24]), quint8(head[25])};
}

// Bits per sample and samples per pixel as tiffinfo reads them from the
// first directory; tiffinfo fails on a file it does not accept.
std::pair<int, int> TiffHeaderOf(const QString& path)
{
    QProcess tiffinfo;
    tiffinfo.start(QStringLiteral("tiffinfo"), {path});
    EXPECT_TRUE(tiffinfo.waitForFinished(60000));
    const QString errors = QString::fromUtf8(tiffinfo.readAllStandardError());
    EXPECT_EQ(tiffinfo.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    const QString out = QString::fromUtf8(tiffinfo.readAllStandardOutput());
    // A field left out has its default value, 1 for both.
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(name) + ": (\\d+)").match(out);
        return match.hasMatch() ? match.captured(1).toInt() : 1;
    };
    return {field("Bits/Sample"), field("Samples/Pixel")};
}

// Every sample the same, or off by at most `tolerance` in an 8-bit one.
// What exiftool reads as the caption, having validated the file without
// a warning.
std::string ExiftoolCaption(const QString& path)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-validate"), QStringLiteral("-warning"),
                                                QStringLiteral("-s3"), QStringLiteral("-XMP-dc:Description"), path});
    EXPECT_TRUE(exiftool.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("OK")) << lines.join('\n').toStdString();
    return lines.value(1).toStdString();
}

void ExpectSamePixels(const QImage& reopened, const QImage& source, int tolerance = 0)
{
    ASSERT_EQ(reopened.size(), source.size());
    ASSERT_EQ(reopened.format(), source.format());
    const std::size_t lineBytes = std::size_t(source.width()) * std::size_t(source.depth() / 8);
    for (int y = 0; y < source.height(); ++y) {
        if (tolerance == 0) {
            ASSERT_EQ(std::memcmp(reopened.constScanLine(y), source.constScanLine(y), lineBytes), 0) << "row " << y;
            continue;
        }
        for (std::size_t i = 0; i < lineBytes; ++i)
            ASSERT_LE(std::abs(int(reopened.constScanLine(y)[i]) - int(source.constScanLine(y)[i])), tolerance)
                << "row " << y << ", byte " << i;
    }
}

// The source's pixels as Qt's TIFF reader gives them: the file holds
// unassociated alpha as the PNG does, which the reader premultiplies for 8
// bits (libtiff's own rounding, one off here and there).
QImage AsTiffReads(const QImage& decoded)
{
    return decoded.format() == QImage::Format_ARGB32 ? decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                     : decoded;
}

class KeptSamples : public ::testing::TestWithParam<std::tuple<TSampleCase, EBarPosition, const char*>> {};

TEST_P(KeptSamples, SurviveCaptionSaveAndReopen)
{
    const auto& [sample, position, extension] = GetParam();
    const std::filesystem::path folder = MakeScratchFolder("kept-samples");
    const QString source = QString::fromStdString((folder / "source.png").string());
    const QString saved = QString::fromStdString((folder / "saved.").string()) + extension;
    const QString again = QString::fromStdString((folder / "again.").string()) + extension;
    WritePng(SamplePhoto(sample), source);
    const bool png = QString::fromLatin1(extension) == QLatin1String("png");
    const QImage decoded = png ? QImageReader(source).read() : AsTiffReads(QImageReader(source).read());

    TCaptionDocument document = OpenCaptionDocument(source);
    document.Caption = "Kept as it was";
    document.Settings.BarPosition = position;
    // 37 rows x 0.3: a bar of a fractional 11.1 rows.
    document.Settings.BarRatio = 0.3f;
    SaveCaptionDocument(document, saved);
    if (png) {
        EXPECT_EQ(HeaderOf(saved), std::make_pair(sample.BitDepth, sample.ColourType));
    } else {
        const int samples = sample.ColourType == 0 ? 1 : sample.ColourType == 2 ? 3 : 4;
        EXPECT_EQ(TiffHeaderOf(saved), std::make_pair(sample.BitDepth, samples));
        EXPECT_EQ(ExiftoolCaption(saved), "Kept as it was");
    }

    // The bar is opaque wherever it lies.
    const QImage written = QImageReader(saved).read();
    ASSERT_EQ(written.height(), 37 + 11 + (position == EBarPosition::Above ? 1 : 0));
    const int barRow = position == EBarPosition::Above ? 0 : written.height() - 1;
    for (int x = 0; x < written.width(); ++x)
        ASSERT_EQ(written.pixelColor(x, barRow).alpha(), 255) << "column " << x;

    // Opened again the bar is cut off and the photo is the source's, and a
    // second save changes nothing of it.
    TCaptionDocument reopened = OpenCaptionDocument(saved);
    EXPECT_TRUE(reopened.Restored.BarCut);
    EXPECT_EQ(reopened.Caption, "Kept as it was");
    const int tolerance = decoded.format() == QImage::Format_ARGB32_Premultiplied ? 1 : 0;
    ExpectSamePixels(reopened.OriginalPicture, decoded, tolerance);
    SaveCaptionDocument(reopened, again);
    ExpectSamePixels(OpenCaptionDocument(again).OriginalPicture, decoded, tolerance);
}

const TSampleCase kSamples[] = {
    {"rgba8", QImage::Format_ARGB32, true, 8, 6},
    {"rgba16", QImage::Format_RGBA64, true, 16, 6},
    {"rgb16", QImage::Format_RGBX64, false, 16, 2},
    {"grey16", QImage::Format_Grayscale16, false, 16, 0},
    {"grey8", QImage::Format_Grayscale8, false, 8, 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, KeptSamples,
                         ::testing::Combine(::testing::ValuesIn(kSamples),
                                            ::testing::Values(EBarPosition::Below, EBarPosition::Above),
                                            ::testing::Values("png", "tif")),
                         [](const auto& tested) {
                             return std::string(std::get<0>(tested.param).Name) +
                                    (std::get<1>(tested.param) == EBarPosition::Above ? "_above_" : "_below_") +
                                    std::get<2>(tested.param);
                         });

} // namespace
} // namespace qm::test
