// PNG chunk lengths looked at before decoding: a chunk that claims more than
// the file holds is refused by the open command with a message, before the
// codec sets that much memory aside.

#include "files/PngChunks.h"

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include <QLabel>

#include <cstdint>
#include <optional>
#include <string>

namespace qm::test {
namespace {

const std::string kSignature("\x89PNG\r\n\x1A\n", 8);

std::string BigEndian32(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A chunk as stored; the checksum is not looked at, so it is left zero.
std::string Chunk(const char* type, std::uint32_t claimed, const std::string& data)
{
    return BigEndian32(claimed) + type + data + std::string(4, '\0');
}

std::string Chunk(const char* type, const std::string& data)
{
    return Chunk(type, std::uint32_t(data.size()), data);
}

const std::string kHeader = Chunk("IHDR", std::string(13, '\1'));

std::optional<std::string> Refusal(const std::string& bytes)
{
    TUserMemoryStream stream(bytes.data(), bytes.size());
    return RefusePNGChunkLengths(stream);
}

struct ChunkCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> refusal;
};

class ChunkLengths : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkLengths, AreRefusedOnlyWhenTheyRunPastTheFile)
{
    EXPECT_EQ(Refusal(GetParam().bytes), GetParam().refusal);
}

const std::string kPastEnd = "the PNG chunk at byte 33 claims 15 bytes of data, but only 14 bytes follow its type";

INSTANTIATE_TEST_SUITE_P(
    Streams, ChunkLengths,
    ::testing::Values(
        ChunkCase{"NoPng", "\xFF\xD8\xFF\xE0 not a PNG", std::nullopt},
        ChunkCase{"SignatureOnly", kSignature, std::nullopt},
        ChunkCase{"WholeFile", kSignature + kHeader + Chunk("tEXt", std::string("a\0b", 3)) + Chunk("IEND", ""), std::nullopt},
        // The codec reports a file that ends inside a length or a type.
        ChunkCase{"EndsInsideALength", kSignature + kHeader + "\0\0", std::nullopt},
        // Bytes behind IEND are not the decoder's business.
        ChunkCase{"ClaimBehindTheEnd", kSignature + kHeader + Chunk("IEND", "") + BigEndian32(0x7FFFFFF0) + "tEXt",
                  std::nullopt},
        ChunkCase{"DataThatFitsExactly", kSignature + kHeader + Chunk("tEXt", 10, std::string(10, 'x')),
                  std::nullopt},
        // The decoder judges a checksum cut off at the end; it allocates
        // nothing for it.
        ChunkCase{"ChecksumCutOff", kSignature + kHeader + Chunk("tEXt", 14, std::string(10, 'x')), std::nullopt},
        // Ten data bytes and the checksum, fifteen claimed.
        ChunkCase{"OneByteTooMany", kSignature + kHeader + Chunk("tEXt", 15, std::string(10, 'x')), kPastEnd},
        ChunkCase{"GigabytesInAFewBytes", kSignature + kHeader + BigEndian32(1752448281) + "tEXt",
                  "the PNG chunk at byte 33 claims 1752448281 bytes of data, but only 0 bytes follow its type"},
        ChunkCase{"MoreThanAChunkMayHold", kSignature + BigEndian32(0x80000000) + "IDAT",
                  "the PNG chunk at byte 8 claims 2147483648 bytes of data, but only 0 bytes follow its type"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ChunkLengthsOfAPictureFile, LeaveAPngOfTheCodecWithTextAlone)
{
    QImage picture = Stripes(8, 6);
    picture.setText(QStringLiteral("Comment"), QStringLiteral("a text chunk"));
    const QByteArray png = Encoded(picture, "PNG");
    ASSERT_TRUE(png.contains("tEXt") || png.contains("iTXt") || png.contains("zTXt"));
    EXPECT_EQ(Refusal(png.toStdString()), std::nullopt);
}

using OpenCommandOnPng = CommandTest;

TEST_F(OpenCommandOnPng, RefusesAChunkThatClaimsMoreThanTheFileAndKeepsThePicture)
{
    // A whole picture of the codec with a text chunk behind its image data
    // that claims 1.7 GB, as the codec reads it after the pixels.
    QByteArray png = Encoded(Stripes(8, 6), "PNG");
    const qsizetype end = png.size() - 12;
    ASSERT_EQ(png.mid(end + 4, 4), "IEND");
    const std::string claim = BigEndian32(1752448281) + "tEXt" + "comment";
    png.insert(end, claim.data(), qsizetype(claim.size()));
    WriteAll(Path("claim.png"), png);
    const QImage before = Form().FDocument.OriginalPicture;
    const QString title = Form().windowTitle();

    Load(Path("claim.png"));

    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(Errors()[0], QStringLiteral("Cannot open picture claim.png: the PNG chunk at byte %1 claims 1752448281 "
                                          "bytes of data, but only 19 bytes follow its type")
                               .arg(end));
    EXPECT_EQ(Form().FDocument.OriginalPicture, before);
    EXPECT_EQ(Form().windowTitle(), title);
}

} // namespace
} // namespace qm::test
