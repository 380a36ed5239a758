// Arbitrary bytes opened as a picture file by the window's open command:
// decoded by the picture codecs, their metadata loaded, the description
// record read and restored, the window laid out and its picture view drawn.
// Bytes that begin with "<" are taken as an XMP packet and opened inside a
// small JPEG, so that the search spends its time on the records rather than
// on finding its way into a segment. Errors are fine; crashes, leaks, hangs
// and a window left without a picture are not.

#include "app/Unit1.h"
#include "files/FileErrors.h"
#include "files/PictureBounds.h"
#include "files/PictureCodec.h"
#include "platform/Exceptions.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Shape.h"
#include "platform/ui/TrackBar.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Pictures that fit the window's bounds but would take seconds to decode
// only slow the search down; their decoding is Qt's, not ours.
constexpr std::int64_t kMaxFuzzedPixels = std::int64_t(1) << 22;

// The window state that the open command writes, as it was right after
// start-up; restored before every input so that each input runs alone.
struct TStartState {
    float Ratio;
    float Scale;
    float Margins;
    float BoxX, BoxY, BoxWidth, BoxHeight;
};

// The picture the window shows before each input: small, so that resetting
// costs next to nothing.
QImage PreviousPicture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    return picture;
}

// The picture that carries a fuzzed packet: 16 x 20 pixels, as JPEG.
QByteArray PacketCarrier()
{
    QImage picture(16, 20, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(y * 12, x * 16, 128));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "jpg").write(picture))
        std::abort();
    return buffer.data();
}

// The file to open: the input itself, or the carrier with the input as the
// packet of an XMP segment behind its start of image. A segment holds at
// most 65533 bytes after its length field (ISO/IEC 10918-1, B.1.1.4).
QByteArray FileBytes(const QByteArray& carrier, const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QByteArray signature("http://ns.adobe.com/xap/1.0/", 29);
    const std::size_t length = 2 + std::size_t(signature.size()) + size;
    if (size == 0 || data[0] != '<' || length > 0xFFFF)
        return input;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(signature).append(input);
    return carrier.left(2) + segment + carrier.mid(2);
}

// The format is recognised by content first and by the extension second;
// bytes without a known signature get one of the three extensions that the
// open dialog offers.
const char* ExtensionFor(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = std::size_t(bytes.size());
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return "jpg";
    if (size >= 4 && std::memcmp(data, "\x89PNG", 4) == 0)
        return "png";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return "bmp";
    static const char* const others[] = {"jpg", "png", "bmp"};
    return others[size == 0 ? 0 : data[size - 1] % 3];
}

struct TFuzzWindow {
    QString Folder;
    qm::TForm1* Form;
    TStartState Start;
    QImage Previous;
    QByteArray Carrier;
};

// The application and the window live for the whole process: Qt's own
// globals (the codec plugins among them) are gone by the time static objects
// would be destroyed.
TFuzzWindow& Window()
{
    static TFuzzWindow* const window = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_picture_decode";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        // The codecs' complaints about each broken input would drown the
        // fuzzer's own output.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        qm::SetErrorReporter([](const QString&) {});

        auto* w = new TFuzzWindow;
        // Inputs go to memory rather than to the disk when the system offers it.
        const QString shm = QStringLiteral("/dev/shm");
        w->Folder = QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
        w->Form = new qm::TForm1;
        w->Form->show();
        QCoreApplication::processEvents();
        const qm::TForm1& f = *w->Form;
        w->Start = TStartState{f.FDocument.Settings.BarRatio,           f.TrackBar1->Value(),    f.TrackBar2->Value(),
                               f.Rectangle1->X(),  f.Rectangle1->Y(),       f.Rectangle1->Width(),
                               f.Rectangle1->Height()};
        w->Previous = PreviousPicture();
        w->Carrier = PacketCarrier();
        return w;
    }();
    return *window;
}

void Reset(TFuzzWindow& w)
{
    qm::TForm1& f = *w.Form;
    f.FDocument.OriginalPicture = w.Previous;
    f.FDocument.Settings.BarRatio = w.Start.Ratio;
    f.TrackBar1->SetValue(w.Start.Scale);
    f.TrackBar2->SetValue(w.Start.Margins);
    f.SelectTextAlign(0);
    f.Rectangle1->SetBounds(w.Start.BoxX, w.Start.BoxY, w.Start.BoxWidth, w.Start.BoxHeight);
    f.SetBarPlace(qm::EBarPosition::Below);
}

bool Fits(const QSize& size)
{
    return size.width() <= qm::kLargestBounds.MaxSide && size.height() <= qm::kLargestBounds.MaxSide &&
           std::int64_t(size.width()) * size.height() <= qm::kLargestBounds.MaxPixels;
}

} // namespace

// Fontconfig keeps a cache for the process's life that the leak checker
// cannot see from the heap's roots.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)Window();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzWindow& w = Window();
    const QByteArray bytes = FileBytes(w.Carrier, data, size);
    const QString path = w.Folder + QStringLiteral("/fuzz-picture-%1.%2")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(QLatin1String(ExtensionFor(bytes)));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    {
        // A top-down bitmap announces a negative height.
        QSize announced = QImageReader(path).size();
        announced.setHeight(std::abs(announced.height()));
        if (announced.isValid() && Fits(announced) &&
            std::int64_t(announced.width()) * announced.height() > kMaxFuzzedPixels) {
            QFile::remove(path);
            return 0;
        }
    }

    qm::TForm1& form = *w.Form;
    Reset(w);
    bool opened = true;
    try {
        form.OpenPictureFile(path);
    } catch (const qm::Exception&) {
        opened = false;
    }
    QFile::remove(path);

    // The window stays usable: it holds a picture that fits its bounds, the
    // one it had when the open failed, and lays it out and draws it again.
    const QImage& picture = form.FDocument.OriginalPicture;
    if (picture.isNull() || !Fits(picture.size()) || !form.Image->HasBitmap())
        __builtin_trap();
    if (!opened && form.FDocument.OriginalPicture != w.Previous)
        __builtin_trap();
    const QString name = QFileInfo(path).fileName();
    const QString status = form.Label1->text();
    if (opened && status != QStringLiteral("File loaded ") + name &&
        !status.startsWith(QStringLiteral("File loaded ") + name + QStringLiteral(" - not restored: ")) &&
        !status.startsWith(QStringLiteral("File damaged ") + name + QStringLiteral(": ")))
        __builtin_trap();
    form.ImageResized(form.Image);
    if (form.Image->BitmapSize().width() != form.FDocument.OriginalPicture.width())
        __builtin_trap();
    (void)form.Image->grab();
    return 0;
}
