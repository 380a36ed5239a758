// A PNG saved with its record: the packet in PNG's XMP chunk, read back by
// the program and by independent readers (exiftool, exiv2), beside the
// chunks the opened PNG carried.

#include "files/PngMetadata.h"

#include "common/ScratchFolder.h"
#include "files/support/PictureFiles.h"
#include "inspector/inspector_run.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using inspector_test::HaveTool;
using inspector_test::Quote;
using inspector_test::RunCommand;

const std::string kCaption = "Zürich — 東京";

std::string Packet(const std::string& description)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           description + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"w\"?>";
}

QByteArray BigEndian32(std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// A chunk with its checksum, as a writer makes it.
QByteArray Chunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return BigEndian32(std::uint32_t(data.size())) + body +
           BigEndian32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// The PNG with the chunks inserted right behind IHDR.
QByteArray WithChunks(const QByteArray& png, const QByteArray& chunks)
{
    const qsizetype behindHeader = 8 + 12 + 13;
    return png.left(behindHeader) + chunks + png.mid(behindHeader);
}

// How often a chunk type stands in the PNG.
int CountOf(const QByteArray& png, const char* type) { return int(png.count(QByteArray(type, 4))); }

QByteArray XmpChunkData(const QByteArray& text, bool compressed)
{
    return QByteArray("XML:com.adobe.xmp\0", 18) + char(compressed ? 1 : 0) + '\0' + QByteArray("\0\0", 2) + text;
}

class PngMetadataTest : public ::testing::Test {
protected:
    void SetUp() override { FFolder = MakeScratchFolder("qm-png-metadata"); }
    void TearDown() override { fs::remove_all(FFolder); }

    QString Place(const QByteArray& png, const char* name)
    {
        const QString path = QString::fromStdString((FFolder / name).string());
        WriteAll(path, png);
        return path;
    }

    fs::path FFolder;
};

// The opened PNG: an Adobe RGB profile, 5000 dots a metre, an author, a
// transparency chunk of its palette, an unknown chunk that may be copied
// and one that may not, and an old packet.
QByteArray Source()
{
    QImage image = Stripes(8, 4);
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    image.setDotsPerMeterX(5000);
    image.setDotsPerMeterY(5000);
    return WithChunks(Png(image), Chunk("tEXt", QByteArray("Author\0Ana", 10)) + Chunk("tRNS", QByteArray(2, '\0')) +
                                      Chunk("quIl", "safe") + Chunk("quIL", "unsafe") +
                                      Chunk("iTXt", XmpChunkData(QByteArray::fromStdString(Packet("old")), false)));
}

TEST_F(PngMetadataTest, KeepsTheSourceChunksAndStoresOnePacket)
{
    // The new picture as the codec writes it, with its own text by the
    // source's keyword and an sRGB profile of its own.
    QImage fresh = Stripes(8, 6);
    fresh.setText("Author", "Qt");
    const QByteArray spliced = SplicePngMetadata(Png(fresh), Source(), Packet(kCaption));

    EXPECT_EQ(ReadPngXmpPacket(spliced), Packet(kCaption));
    EXPECT_EQ(CountOf(spliced, "iTXt"), 1);
    EXPECT_EQ(CountOf(spliced, "iCCP"), 1);
    EXPECT_EQ(CountOf(spliced, "pHYs"), 1);
    EXPECT_EQ(CountOf(spliced, "tRNS"), 0);
    EXPECT_EQ(CountOf(spliced, "quIl"), 1);
    EXPECT_EQ(CountOf(spliced, "quIL"), 0);
    const QImage decoded = QImage::fromData(spliced, "PNG");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.size(), QSize(8, 6));
    EXPECT_EQ(decoded.dotsPerMeterX(), 5000);
    EXPECT_EQ(decoded.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    EXPECT_EQ(decoded.text("Author"), "Ana");
}

TEST_F(PngMetadataTest, IndependentReadersReadThePacket)
{
    if (!HaveTool("exiftool") || !HaveTool("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    const QString path = Place(SplicePngMetadata(Png(Stripes(8, 6)), Source(), Packet(kCaption)), "saved.png");
    const std::string file = Quote(path.toStdString());

    EXPECT_EQ(RunCommand("exiftool -s3 -charset UTF8 -XMP-dc:Description " + file).Out, kCaption + "\n");
    EXPECT_EQ(RunCommand("exiftool -s3 -PNG:Author " + file).Out, "Ana\n");
    EXPECT_EQ(RunCommand("exiftool -a -warning -error -validate " + file).Out.find("Warning"), std::string::npos);
    EXPECT_NE(RunCommand("exiv2 -px " + file).Out.find(kCaption), std::string::npos);
}

TEST_F(PngMetadataTest, ReadsACompressedPacketAndNothingWithoutOne)
{
    const QByteArray packet = QByteArray::fromStdString(Packet(kCaption));
    const QByteArray compressed = qCompress(packet).mid(4); // zlib stream behind Qt's length prefix
    const QByteArray png = WithChunks(Png(Stripes(2, 2)), Chunk("iTXt", XmpChunkData(compressed, true)));

    EXPECT_EQ(ReadPngXmpPacket(png), packet.toStdString());
    EXPECT_EQ(ReadPngXmpPacket(Png(Stripes(2, 2))), std::nullopt);
}

TEST_F(PngMetadataTest, SavingAPngFromAnotherFormatOrWithoutPacketAddsOnlyWhatIsGiven)
{
    const QByteArray fresh = Png(Stripes(4, 4));
    EXPECT_EQ(SplicePngMetadata(fresh, QByteArray("\xFF\xD8\xFF", 3), ""), fresh);
    EXPECT_EQ(ReadPngXmpPacket(SplicePngMetadata(fresh, {}, Packet("new"))), Packet("new"));
}

struct HostileCase {
    const char* name;
    QByteArray png;
    const char* message; // a part of the error's message
    bool structural;     // the splice refuses it too; a bad packet only the packet's reader
};

class HostilePng : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePng, IsRefusedWithAClearError)
{
    const HostileCase& c = GetParam();
    std::vector<std::function<void()>> attempts{[&] { ReadPngXmpPacket(c.png); }};
    if (c.structural) {
        attempts.push_back([&] { SplicePngMetadata(c.png, {}, "p"); });
        attempts.push_back([&] { SplicePngMetadata(Png(Stripes(2, 2)), c.png, "p"); });
    }
    for (const auto& attempt : attempts) {
        try {
            attempt();
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const EInvalidPngData& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

const QByteArray kPlain = Png(QImage(2, 2, QImage::Format_RGB32));
const QByteArray kBomb = qCompress(QByteArray(5 << 20, ' ')).mid(4);

// A text chunk whose checksum is one bit off.
QByteArray DamagedTextChunk()
{
    QByteArray chunk = Chunk("tEXt", QByteArray("Title\0pier", 10));
    chunk[chunk.size() - 1] = char(chunk[chunk.size() - 1] ^ 1);
    return chunk;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, HostilePng,
    ::testing::Values(
        HostileCase{"HugeLength", kPlain.left(33) + BigEndian32(0xFFFFFFF0) + "tEXt" + kPlain.mid(33), "claims 4294967280", true},
        HostileCase{"LengthPastTheEnd", kPlain.left(33) + BigEndian32(40) + "tEXt" + QByteArray(20, 'a'), "claims 40", true},
        HostileCase{"NoEnd", kPlain.left(kPlain.size() - 12), "without its IEND", true},
        HostileCase{"BadChecksum", WithChunks(kPlain, DamagedTextChunk()), "tEXt chunk at byte 33 of", true},
        HostileCase{"XmpBomb", WithChunks(kPlain, Chunk("iTXt", XmpChunkData(kBomb, true))), "inflates beyond", false},
        HostileCase{"XmpNotCompressed", WithChunks(kPlain, Chunk("iTXt", XmpChunkData("plain text", true))),
                    "not valid compressed", false}),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace qm::test
