#include "files/PictureCodec.h"

#include "files/FileErrors.h"
#include "files/HeifCodec.h"
#include "files/KeptSamples.h"
#include "files/PictureBounds.h"
#include "files/PngChunks.h"
#include "files/PngDamage.h"
#include "files/TextBridge.h"
#include "files/WebpCodec.h"
#include "metadata/FormatConstants.h"
#include "metadata/JpegFrameHeader.h"
#include "metadata/JpegHeaderParser.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/paint/ImageMemory.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace qm {
namespace {

// Qt refuses decodes beyond this; the pixel bound comes first, this covers
// codecs that cannot tell the size in advance and formats of up to eight
// bytes a pixel.
constexpr int kDecodeAllocationLimitMiB = int(kLargestBounds.MaxPixels * 8 / (1024 * 1024));

// Qt's TIFF codec leaves libtiff's message handlers as they are, and they
// print on the console ahead of the message that names the file. The
// codec's own failure says that the file cannot be read; libtiff's details
// name a file of Qt's ("foo") and would only confuse.
void QuietTiffLibrary()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Why a picture of this size in this format is not opened, if it is not.
std::optional<QString> TooLarge(const QSize& size, const QByteArray& format)
{
    const TPictureBounds bounds = BoundsOfFormat(format);
    if (const std::optional<std::string> refused = RefusePictureSize(size.width(), size.height(), bounds))
        return QString::fromStdString("the picture is " + *refused);
    return std::nullopt;
}

[[noreturn]] void Fail(const char* what, const QString& fileName, const QString& reason)
{
    throw EPictureFileError(std::string(what) + " " + QFileInfo(fileName).fileName().toStdString() + ": " +
                            reason.toStdString());
}

// The opaque picture without its alpha channel. A 32-bit picture whose
// alpha is 255 everywhere holds exactly the bytes of the same picture
// without alpha, so it is read in place rather than copied.
QImage WithoutAlpha(const QImage& picture)
{
    // Grey and 16-bit samples stay what they are.
    if (!picture.hasAlphaChannel())
        return picture;
    if (picture.depth() == 64)
        return picture.convertToFormat(QImage::Format_RGBX64);
    if (picture.format() == QImage::Format_ARGB32_Premultiplied || picture.format() == QImage::Format_ARGB32) {
        QImage opaque(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                      QImage::Format_RGB32);
        opaque.setColorSpace(picture.colorSpace());
        return opaque;
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

// The size the file's header announces, before any pixel is decoded. A
// top-down bitmap announces a negative height. Qt's JPEG codec tells no size
// for a frame beyond its own limit of 65500 pixels a side; the frame header
// does.
QSize AnnouncedSize(const QImageReader& reader, const TFileBytes& bytes)
{
    QSize size = reader.size();
    if (size.height() < 0)
        size.setHeight(-size.height());
    if (size.isValid())
        return size;
    try {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        if (!IsJPEGStream(stream))
            return size;
        if (const std::optional<TJPEGFrameSize> frame = ReadJPEGFrameSize(stream))
            return QSize(int(frame->Width), int(frame->Height));
    } catch (const Exception&) {
        // The codec's own error says why the file cannot be read.
    }
    return size;
}

// Where the entropy-coded data of the first scan starts; nothing for a
// stream that is no JPEG or has no scan.
std::optional<std::size_t> FirstScanData(const TFileBytes& bytes)
{
    try {
        TUserMemoryStream stream(bytes.data(), bytes.size());
        if (!IsJPEGStream(stream))
            return std::nullopt;
        for (const auto& segment : Enumerate(ParseJPEGSegments(stream, TJPEGMarkers{jmSOS})))
            return std::size_t(segment->Offset() + segment->TotalSize());
    } catch (const Exception&) {
        // A header that does not walk is the decoder's to report.
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<const TFileBytes> ReadPictureFile(const QString& fileName)
{
    const QFileInfo file(fileName);
    if (file.exists() && !file.isFile())
        Fail("Cannot open picture", fileName, QStringLiteral("not a regular file"));
    try {
        TFileStream in(NativePath(fileName), TFileStream::TFileMode::fmOpenReadDenyWrite);
        auto bytes = std::make_shared<TFileBytes>();
        // A photo's bytes are tens of megabytes of fresh memory.
        bytes->reserve(std::size_t(in.Size()));
        AdviseHugePages(bytes->data(), bytes->capacity());
        bytes->resize(std::size_t(in.Size()));
        in.ReadBuffer(bytes->data(), bytes->size());
        return bytes;
    } catch (const std::bad_alloc&) {
        Fail("Cannot open picture", fileName, QStringLiteral("not enough memory to read the file"));
    } catch (const Exception& e) {
        Fail("Cannot open picture", fileName, QString::fromUtf8(e.what()));
    }
}

QImage DecodePicture(const TFileBytes& bytes, const QString& fileName)
{
    // Qt has no HEIF codec.
    if (IsHeifData(bytes))
        return DecodeHeif(bytes, fileName);
    // The PNG codec would set aside what a chunk claims before reading it.
    TUserMemoryStream stream(bytes.data(), bytes.size());
    if (const std::optional<std::string> refused = RefusePNGChunkLengths(stream))
        Fail("Cannot open picture", fileName, QString::fromStdString(*refused));
    if (const std::optional<std::string> damage = PNGDamageOf(bytes.data(), bytes.size()))
        Fail("Cannot open picture", fileName, QString::fromStdString(*damage));
    QuietTiffLibrary();
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = PictureFormatOf(buffer, fileName);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeAllocationLimitMiB);
    const QSize announced = AnnouncedSize(reader, bytes);
    if (announced.isValid())
        if (const std::optional<QString> refused = TooLarge(announced, format))
            Fail("Cannot open picture", fileName, *refused);
    // A photo is decoded into memory made ready here from the size and format
    // the JPEG codec tells in advance (it reuses an image of that size and
    // format). Not every codec's answer about its format can be trusted.
    QImage picture;
    if (announced.isValid() && reader.format() == "jpeg")
        picture = NewLargeImage(announced, reader.imageFormat());
    if (!reader.read(&picture) || picture.isNull())
        Fail("Cannot open picture", fileName, reader.errorString());
    if (const std::optional<QString> refused = TooLarge(picture.size(), format))
        Fail("Cannot open picture", fileName, *refused);
    if (IsWebpData(bytes))
        return UprightWebp(picture, bytes);
    return picture;
}

QByteArray PictureFormatOf(QIODevice& buffer, const QString& fileName)
{
    QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty())
        format = QFileInfo(fileName).suffix().toLower().toLatin1();
    buffer.seek(0);
    return format;
}

int ExifOrientationOf(const TFileBytes& bytes)
{
    // Qt's JPEG reader, handed another format's bytes, warns on the console.
    TUserMemoryStream stream(bytes.data(), bytes.size());
    if (!IsJPEGStream(stream))
        return 1;
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Qt names the Exif orientations 1 to 8 by the turn that shows the
    // picture upright.
    switch (reader.transformation()) {
    case QImageIOHandler::TransformationNone: return 1;
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    }
    return 1;
}

bool IsJpegData(const TFileBytes& bytes)
{
    return IsJPEGData(bytes.data(), bytes.size());
}

std::optional<std::string> DamageOf(const TFileBytes& bytes)
{
    const std::optional<std::size_t> scan = FirstScanData(bytes);
    if (!scan)
        return std::nullopt;
    // Inside entropy-coded data a 0xFF is always followed by 0x00 or a
    // restart marker, so FF D9 behind the first scan is the end of image.
    // It is looked for from the file's end, where it nearly always is: a
    // search from the scan would read every byte of a large photo.
    const std::size_t from = std::min(*scan, bytes.size());
    for (std::size_t at = bytes.size(); at >= from + 2; --at)
        if (bytes[at - 2] == 0xFF && bytes[at - 1] == jmEOI)
            return std::nullopt;
    return "the file ends inside its picture data; the rest of the picture could not be read";
}

QByteArray EncodePicture(const QImage& picture, const QString& fileName)
{
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    QuietTiffLibrary();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A picture on the opaque white of its bar needs no alpha channel; the
    // codecs that could store one would only make the file larger.
    const QImage written = IsOpaque(picture) ? WithoutAlpha(picture) : picture;
    if (!writer.write(written))
        Fail("Cannot save picture", fileName, writer.errorString());
    return encoded;
}

void WritePictureFile(const QString& fileName, const void* data, std::size_t size)
{
    try {
        TAtomicFile file(NativePath(fileName));
        file.Stream().WriteBuffer(data, size);
        file.Commit();
    } catch (const Exception& e) {
        Fail("Cannot save picture", fileName, QString::fromUtf8(e.what()));
    }
}

} // namespace qm
