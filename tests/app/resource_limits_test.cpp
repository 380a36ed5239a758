// Pictures that announce more than the window takes: a header that claims
// 65535 x 65535 pixels, a packet larger than the XML layer reads. Each is
// refused from what the file announces, before the pixels or the text are
// taken in, with a message; the window keeps what it showed and goes on.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "files/FileErrors.h"
#include "files/PictureCodec.h"
#include "metadata/ExifData.h"
#include "platform/XmlDocument.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <cstdint>

namespace qm::test {
namespace {

void AppendBigEndian(QByteArray& bytes, std::uint32_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

void AppendLittleEndian(QByteArray& bytes, std::uint32_t value, int size)
{
    for (int shift = 0; shift < 8 * size; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A real JPEG whose frame header is changed to announce the size; its
// compressed data are those of a picture of 16 x 16.
QByteArray JpegAnnouncing(std::uint32_t width, std::uint32_t height)
{
    QByteArray jpeg = Encoded(Stripes(16, 16));
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    // Marker, length, precision, then height and width.
    QByteArray size;
    AppendBigEndian(size, height, 2);
    AppendBigEndian(size, width, 2);
    jpeg.replace(sof + 5, 4, size);
    return jpeg;
}

// File header and information header of a 24-bit bitmap; a negative height
// stores the rows from the top. No pixel data.
QByteArray BmpAnnouncing(std::uint32_t width, std::int32_t height)
{
    QByteArray info;
    AppendLittleEndian(info, 40, 4);
    AppendLittleEndian(info, width, 4);
    AppendLittleEndian(info, std::uint32_t(height), 4);
    AppendLittleEndian(info, 1, 2);  // planes
    AppendLittleEndian(info, 24, 2); // bits per pixel
    AppendLittleEndian(info, 0, 4);  // no compression
    info.append(QByteArray(20, '\0'));
    QByteArray file("BM");
    AppendLittleEndian(file, 14 + 40, 4);
    AppendLittleEndian(file, 0, 4);
    AppendLittleEndian(file, 14 + 40, 4);
    return file + info;
}

struct HugePicture {
    const char* Name;
    const char* FileName;
    QByteArray (*Bytes)();
    // Refused by the size that the header announces, which the message then
    // names; otherwise the codec itself refuses the header (a bitmap beyond
    // 16384 x 16384 is beyond what Qt's reader takes).
    const char* AnnouncedSize;
};

const HugePicture kHugePictures[] = {
    {"Jpeg65535", "huge.jpg", [] { return JpegAnnouncing(65535, 65535); }, "65535 x 65535"},
    {"Jpeg65000", "huge.jpg", [] { return JpegAnnouncing(65000, 65000); }, "65000 x 65000"},
    {"Png65535", "huge.png", [] { return PngAnnouncing(65535, 65535); }, "65535 x 65535"},
    {"Bitmap65535", "huge.bmp", [] { return BmpAnnouncing(65535, 65535); }, nullptr},
    {"TopDownBitmap65535", "huge.bmp", [] { return BmpAnnouncing(65535, -65535); }, nullptr},
    {"TopDownBitmap12000", "huge.bmp", [] { return BmpAnnouncing(12000, -12000); }, "12000 x 12000"},
    {"Bitmap16384", "huge.bmp", [] { return BmpAnnouncing(16384, 16384); }, "16384 x 16384"},
};

class HugeHeader : public CommandTest, public ::testing::WithParamInterface<HugePicture> {};

TEST_P(HugeHeader, IsRefusedByItsAnnouncedSize)
{
    const QString path = Path(GetParam().FileName);
    WriteAll(path, GetParam().Bytes());
    QString refusal = QStringLiteral("Cannot open picture %1: ").arg(GetParam().FileName);
    if (GetParam().AnnouncedSize)
        refusal += QStringLiteral("the picture is %1 pixels").arg(GetParam().AnnouncedSize);
    try {
        DecodePicture(*ReadPictureFile(path), path);
        FAIL() << "decoded";
    } catch (const EPictureFileError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(refusal)) << error.what();
    }

    const QImage before = Form().FDocument.OriginalPicture;
    Load(path);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith(refusal)) << Errors()[0].toStdString();
    EXPECT_EQ(Form().FDocument.OriginalPicture, before);
    EXPECT_EQ(Form().Label1->text(), StartStatus());

    ClearErrors();
    WriteAll(Path("good.png"), Encoded(Stripes(64, 48), "PNG"));
    Load(Path("good.png"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(64, 48));
    EXPECT_EQ(Form().Label1->text(), "File loaded good.png");
}

INSTANTIATE_TEST_SUITE_P(Formats, HugeHeader, ::testing::ValuesIn(kHugePictures),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// A TIFF (which the codecs read) whose XMP is larger than the XML layer
// reads: the picture opens and the packet is refused with its size, without
// being taken in as the template; the next save starts from an empty packet.
class HugePacket : public CommandTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HugePacket, PictureOpensAndThePacketIsRefusedWithItsSize)
{
    const QString path = Path("packet.tif");
    WriteAll(path, Encoded(Stripes(64, 48), "TIFF"));
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" +
                               std::string(GetParam(), ' ') + "<?xpacket end=\"w\"?>";
    {
        // Held unread, the packet goes into the file as it is.
        auto block = std::make_shared<TMetadataBlock>();
        block->Data().WriteBuffer(packet.data(), packet.size());
        TExifData container;
        container.XMPPacket().SetDataToLazyLoad(block);
        container.SaveToGraphic(path.toStdString());
    }

    Load(path);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(Errors()[0], QStringLiteral("XMP packet is too large: %1 bytes, at most %2 are read")
                               .arg(packet.size())
                               .arg(xml::kMaxTextSize));
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(64, 48));
    EXPECT_EQ(Form().FDocument.PacketText, TXMPPacket().RawXML());

    ClearErrors();
    Form().Memo1->SetText(QStringLiteral("fresh"));
    Save(Path("after.jpg"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(RecordOf(*XmpPacketOf(ReadAll(Path("after.jpg")))).CaptionElementText, "fresh");
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugePacket, ::testing::Values(xml::kMaxTextSize, std::size_t(100) << 20));

} // namespace
} // namespace qm::test
