// How a picture reaches the window: decoded upright, refused when larger than
// the window handles, opened by the keyboard and by dropping a file.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "files/PictureBounds.h"
#include "files/PictureCodec.h"
#include "platform/ui/ImageView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <array>
#include <cstdint>

// Exported by Qt GUI for its own test library: delivers a key event through
// the windowing-system interface.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);
QT_END_NAMESPACE

namespace qm::test {
namespace {

// An Exif segment whose first directory holds only the orientation tag.
QByteArray ExifOrientationSegment(std::uint16_t orientation)
{
    // The literals here contain zero bytes, so each length is given explicitly; without it the
    // array would end at the first zero.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff.append(QByteArray("\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 10));
    // The value is written high byte first, so orientation 6 becomes the bytes 0 and 6, followed
    // by two bytes of padding.
    tiff.append(char(orientation >> 8)).append(char(orientation & 0xFF)).append(QByteArray(2, '\0'));
    tiff.append(QByteArray(4, '\0'));
    const QByteArray data = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment's length counts its own two bytes but not the marker. Here the data is 6 + 26
    // = 32 bytes, so 34 is written.
    segment.append(char((data.size() + 2) >> 8)).append(char((data.size() + 2) & 0xFF));
    return segment + data;
}

// JPEG changes colours slightly, so each channel may be off by up to 23; a difference of 24 no
// longer passes.
bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
           std::abs(qBlue(a) - qBlue(b)) < 24;
}

using PictureInput = CommandTest;

TEST_F(PictureInput, PhonePhotoOpensUpright)
{
    // Stored 40 x 20, red left and blue right; orientation 6 says: turn it a
    // quarter clockwise to show it, so red ends on top.
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            stored.setPixel(x, y, qRgb(0, 0, 255));
    const QByteArray jpeg = Encoded(stored);
    // The segment goes directly behind the two bytes that start every JPEG file, ahead of the
    // segments the encoder wrote.
    WriteAll(Path("phone.jpg"), jpeg.left(2) + ExifOrientationSegment(6) + jpeg.mid(2));
    Load(Path("phone.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    const QImage& picture = Form().FDocument.OriginalPicture;
    // A quarter turn swaps the sides, from 40 x 20 to 20 x 40.
    ASSERT_EQ(picture.size(), QSize(20, 40));
    // Row 5 of the upright picture comes from stored column 5 and row 34 from column 34. Both keep
    // well away from the edge between the colours at 20, where compression blurs them.
    EXPECT_TRUE(Near(picture.pixel(10, 5), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(picture.pixel(10, 34), qRgb(0, 0, 255)));
    // The bar goes under the picture as it is shown.
    EXPECT_EQ(Form().Image->Bitmap().size(), QSize(20, 48));
}

struct TooLargeCase {
    std::uint32_t width;
    std::uint32_t height;
};

class OversizedPicture : public CommandTest, public ::testing::WithParamInterface<TooLargeCase> {};

// The file announces its size without the pixels to match. The message must name that size, which
// shows that the refusal came from the announcement and not from a failed decode.
TEST_P(OversizedPicture, IsRefusedBeforeDecodingAndTheWindowKeepsItsPicture)
{
    const QImage before = Form().FDocument.OriginalPicture;
    const QString path = Path("huge.png");
    WriteAll(path, PngAnnouncing(GetParam().width, GetParam().height));
    Load(path);
    ASSERT_EQ(Errors().size(), 1);
    // For the first case this reads 40000 x 16 pixels, width first.
    const QString size = QStringLiteral("%1 x %2 pixels").arg(GetParam().width).arg(GetParam().height);
    EXPECT_TRUE(Errors()[0].startsWith("Cannot open picture huge.png: the picture is " + size))
        << Errors()[0].toStdString();
    EXPECT_EQ(Form().FDocument.OriginalPicture, before);
    // The refusal is told in a message, and the status stays as it was at the start.
    EXPECT_EQ(Form().Label1->text(), StartStatus());
}

// One side too long; then both sides allowed but too many pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, OversizedPicture,
                         ::testing::Values(TooLargeCase{40000, 16}, TooLargeCase{16, 40000},
                                           TooLargeCase{20000, 20000}));

TEST(PictureBounds, LargestPictureWithinTheBoundsDecodes)
{
    // Decoding needs no window; the bounds are checked on the announced size.
    EnsureApplication();
    QTemporaryDir dir;
    const QString path = dir.filePath("long.png");
    // One side sits exactly at the limit while two rows keep the number of pixels small, so the
    // side limit is tested by itself.
    QImage strip(kPngBounds.MaxSide, 2, QImage::Format_RGB32);
    strip.fill(Qt::green);
    WriteAll(path, Encoded(strip, "PNG"));
    EXPECT_EQ(DecodePicture(*ReadPictureFile(path), path).size(), strip.size());
}

struct DecodeCase {
    const char* name;
    // The source is converted to this format before encoding, which decides what kind of file the
    // codec writes: grey, indexed, deep or with alpha.
    QImage::Format format;
    // Names the encoder and, in lower case, the suffix of the file.
    const char* codec;
    bool alpha;
    std::uint16_t orientation; // 0: no Exif segment
};

class DecodedPicture : public ::testing::TestWithParam<DecodeCase> {};

// The window decodes into memory it prepares from what the codec announces;
// whatever the codec then does with it, the pixels must be Qt's own.
TEST_P(DecodedPicture, IsExactlyWhatQtsReaderGives)
{
    EnsureApplication();
    const DecodeCase& c = GetParam();
    // The odd width matters: QImage pads each row to a multiple of four bytes, so a row of 37
    // one-byte pixels takes 40. Memory prepared with a wrong row length would shift the picture.
    QImage source(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) & 255, c.alpha ? (x * 13) & 255 : 255));
    // Encoding happens once, and both readers then get the same file, so losses in the codec
    // cannot make them differ.
    QByteArray bytes = Encoded(source.convertToFormat(c.format), c.codec);
    // Inserting after the second byte suits JPEG alone, so an orientation may be given just for
    // the JPG cases.
    if (c.orientation != 0)
        bytes = bytes.left(2) + ExifOrientationSegment(c.orientation) + bytes.mid(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.") + QString::fromLatin1(c.codec).toLower());
    WriteAll(path, bytes);

    const QImage decoded = DecodePicture(*ReadPictureFile(path), path);
    const QImage expected = Decoded(path);
    // Without this check two null pictures would compare equal and the test would pass with
    // nothing decoded.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(decoded.format(), expected.format());
    EXPECT_EQ(decoded, expected);
}

// Orientation 6 swaps the sides, giving 23 x 37, while 2 mirrors the picture and keeps 37 x 23.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodedPicture,
    ::testing::Values(DecodeCase{"ColourJpeg", QImage::Format_RGB32, "JPG", false, 0},
                      DecodeCase{"GreyJpeg", QImage::Format_Grayscale8, "JPG", false, 0},
                      DecodeCase{"TurnedJpeg", QImage::Format_RGB32, "JPG", false, 6},
                      DecodeCase{"MirroredJpeg", QImage::Format_RGB32, "JPG", false, 2},
                      DecodeCase{"IndexedPng", QImage::Format_Indexed8, "PNG", false, 0},
                      DecodeCase{"AlphaPng", QImage::Format_ARGB32, "PNG", true, 0},
                      DecodeCase{"DeepPng", QImage::Format_RGBA64, "PNG", true, 0},
                      DecodeCase{"Bmp", QImage::Format_RGB32, "BMP", false, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

using DroppedFile = CommandTest;

TEST_F(DroppedFile, OpensAsIfChosenInTheDialog)
{
    WriteAll(Path("dropped.png"), Encoded(Stripes(64, 48), "PNG"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path("dropped.png"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Form(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Form(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop is accepted at once, but the file is opened from the event loop, so the checks
    // below need this call.
    QCoreApplication::processEvents();

    // The path came with the drop, so no dialog may have appeared.
    EXPECT_TRUE(Prompts().Dialogs.empty());
    EXPECT_EQ(Form().FDocument.FileName, Path("dropped.png"));
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(64, 48));
    EXPECT_EQ(Form().Label1->text(), "File loaded dropped.png");
}

TEST_F(DroppedFile, SomethingElseThanALocalFileIsNotTaken)
{
    // One address is not a local file, the other is local but names a file that was never written.
    const std::array<QList<QUrl>, 2> drags = {QList<QUrl>{QUrl("https://example.org/picture.jpg")},
                                              QList<QUrl>{QUrl::fromLocalFile(Path("missing.png"))}};
    for (const QList<QUrl>& urls : drags) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts from refused, so an accepted event can come only from the window having taken it.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&Form(), &enter);
        EXPECT_FALSE(enter.isAccepted()) << urls.first().toString().toStdString();
    }
    // Gives an open that was put off until after the drag the chance to run before the name is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form().FDocument.FileName.isEmpty());
}

using Shortcuts = CommandTest;

TEST_F(Shortcuts, CtrlOAndCtrlSRunTheOpenAndSaveCommands)
{
    Form().activateWindow();
    QCoreApplication::processEvents();
    // Shortcuts go to the active window. Where the platform activates none, the keys would reach
    // nothing, so the test is skipped instead of failing.
    if (QApplication::activeWindow() != &Form())
        GTEST_SKIP() << "the platform does not activate windows";
    QWindow* window = Form().windowHandle();
    // Both dialogs are cancelled; the test is about which commands the keys start, not about their
    // results.
    Prompts().DialogAnswers = {std::nullopt, std::nullopt};
    qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
    qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_O, Qt::ControlModifier);
    qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier);
    // The order of the two dialogs shows that each key ran its own command.
    ASSERT_EQ(Prompts().Dialogs.size(), 2u);
    EXPECT_EQ(Prompts().Dialogs[0].Title, "Pick image to load");
    EXPECT_EQ(Prompts().Dialogs[1].Title, "Please specify name of image to save");
}

} // namespace
} // namespace qm::test
