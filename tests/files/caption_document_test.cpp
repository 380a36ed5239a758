// The caption document without a window: what an open reads and restores,
// what it refuses, and what a save writes.

#include "files/support/PictureFiles.h"

#include "description/PacketRecord.h"
#include "files/CaptionDocument.h"
#include "files/FileErrors.h"
#include "files/PictureCodec.h"
#include "files/StartPicture.h"
#include "metadata/XMPErrors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qm::test {
namespace {

// QImage's == is false for two pictures of different pixel formats, so both sides of a comparison
// go through here first.
QImage AsRgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

class CaptionDocument : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, the parameterized ones included, so it has
    // to bear being called again in one process.
    static void SetUpTestSuite()
    {
        // QGuiApplication keeps references to argc and argv for as long as it lives; static
        // storage keeps them valid after this function returns.
        static int argc = 1;
        static char name[] = "caption_document_test";
        static char* argv[] = {name, nullptr};
        // Only the first suite to get here makes the application, since Qt allows one per process.
        // It is not deleted, so later suites can go on using it.
        if (QCoreApplication::instance() == nullptr)
            new QGuiApplication(argc, argv);
        // Numbers that are formatted through the default QLocale must not follow the settings of
        // the machine running the tests.
        QLocale::setDefault(QLocale::c());
    }

    // GoogleTest builds a new fixture for each test, so each has its own folder and names such as
    // saved.jpg can be reused without clashing.
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A 64 x 60 JPEG whose packet holds a record with these items.
    QString RecordJpeg(const std::vector<std::string>& items, const char* name = "record.jpg")
    {
        const QString path = Path(QString::fromLatin1(name));
        WriteAll(path, WithXmpSegment(Encoded(Stripes(64, 60)),
                                      QByteArray::fromStdString(RecordPacket("the caption", items))));
        return path;
    }

private:
    QTemporaryDir dir_;
};

// The record stores its fractions as whole numbers, 100000 to the unit: barratio=25000 is 0.25,
// scale=6000000 is 60 and margins=300000 is 3. The 48 rows of the original and its bar of 12 make
// up the 60 rows of the JPEG.
TEST_F(CaptionDocument, OpenKeepsTheBytesAndRestoresTheRecordWithTheBarCutOff)
{
    const QString path = RecordJpeg({"pos=1", "barratio=25000", "originalheight=48", "textalign=2", "scale=6000000",
                                     "margins=300000"});
    const TCaptionDocument d = OpenCaptionDocument(path);

    EXPECT_EQ(d.FileName, path);
    // An assertion that ends the test, because the next check dereferences the pointer.
    ASSERT_TRUE(d.SourceBytes);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.SourceBytes->data()), qsizetype(d.SourceBytes->size())),
              ReadAll(path));
    // 48 rows x 0.25 = a bar of 12 rows above them.
    EXPECT_EQ(AsRgb32(d.OriginalPicture), AsRgb32(Decoded(path).copy(0, 12, 64, 48)));
    EXPECT_EQ(d.Caption, "the caption");
    EXPECT_EQ(d.Settings.BarPosition, EBarPosition::Above);
    // Exact comparison works for this and the two floats below: 0.25, 60 and 3 all have an exact
    // float form.
    EXPECT_EQ(d.Settings.BarRatio, 0.25f);
    EXPECT_EQ(d.Settings.OriginalHeight, 48);
    EXPECT_EQ(d.Settings.TextAlign, 2);
    EXPECT_EQ(d.Settings.TextScale, 60.0f);
    EXPECT_EQ(d.Settings.Margins, 3.0f);
    EXPECT_TRUE(d.Restored.Caption && d.Restored.Settings && d.Restored.BarRatio && d.Restored.BarCut &&
                d.Restored.TextScale && d.Restored.Margins);
    EXPECT_TRUE(d.Notes.empty());
    EXPECT_TRUE(d.Refusals.empty());
    EXPECT_FALSE(d.RecordError);
    EXPECT_FALSE(d.Damage);
    // The packet's raw text is kept beside the values read from it; a save uses it as its
    // template.
    EXPECT_NE(d.PacketText.find("pos=1"), std::string::npos);
}

// The message is only a part of the refusal expected, so the wording around it may change.
struct RatioCase {
    const char* name;
    std::vector<std::string> items;
    const char* message;
};

// At 100000 to the unit, -5000 reads as -0.05. A ratio of -1 on 48 rows gives 48 - 48 = 0 rows,
// and 1E30 asks for a bar of 48 x 1E25 rows, far beyond the limit of 65500.
const RatioCase kRatios[] = {
    {"Negative", {"pos=0", "barratio=-5000", "originalheight=50"}, "Bar ratio -0.05"},
    {"NegativeAbove", {"pos=1", "barratio=-5000", "originalheight=50"}, "Bar ratio -0.05"},
    {"NoRowsLeft", {"pos=0", "barratio=-100000", "originalheight=48"}, "Bar ratio -1"},
    {"BeyondTheComposition", {"pos=0", "barratio=1E30", "originalheight=48"}, "more than 65500 rows"},
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class RefusedRatio : public CaptionDocument, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(RefusedRatio, IsNamedAndThePictureStaysWhole)
{
    const TCaptionDocument d = OpenCaptionDocument(RecordJpeg(GetParam().items));
    // Exactly one refusal, and the test stops here otherwise, since the next line reads the first
    // element.
    ASSERT_EQ(d.Refusals.size(), 1u);
    EXPECT_NE(d.Refusals[0].find(GetParam().message), std::string::npos) << d.Refusals[0];
    EXPECT_FALSE(d.Restored.BarRatio);
    EXPECT_FALSE(d.Restored.BarCut);
    EXPECT_EQ(d.OriginalPicture.size(), QSize(64, 60));
    // With the ratio refused, the height follows the whole picture of 60 rows and not the 48 or 50
    // that the record names.
    EXPECT_EQ(d.Settings.OriginalHeight, 60);
}

INSTANTIATE_TEST_SUITE_P(Ratios, RefusedRatio, ::testing::ValuesIn(kRatios),
                         [](const auto& test) { return std::string(test.param.name); });

// Notes are compared whole and in order, while refusals are only counted.
struct NoteCase {
    std::vector<std::string> items;
    std::vector<std::string> notes;
    std::size_t refusals;
};

// Each of the first four cases spoils one setting: an unknown place, a missing ratio, an original
// height of 4800 in a picture of 60 rows, an unknown alignment. Only the impossible height is also
// a refusal; a missing value is just noted. The fifth case fixes the order of the notes when
// several settings fall back, and the last shows that a sound record gives none.
const NoteCase kNotes[] = {
    {{"pos=9", "barratio=25000", "originalheight=48", "textalign=1"}, {"Error in Place Loading"}, 0},
    {{"pos=0", "originalheight=48", "textalign=1"}, {"!Error in Description Loading"}, 0},
    {{"pos=0", "barratio=25000", "originalheight=4800", "textalign=1"}, {"!Error in Description Loading"}, 1},
    {{"pos=0", "barratio=25000", "originalheight=48", "textalign=3"}, {"!Error in TextAlign Loading"}, 0},
    {{"pos=9", "textalign=3"},
     {"Error in Place Loading", "!Error in Description Loading", "!Error in TextAlign Loading"},
     0},
    {{"pos=0", "barratio=25000", "originalheight=48", "textalign=1"}, {}, 0},
};

class SettingNotes : public CaptionDocument, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(SettingNotes, ASettingThatFallsBackIsNoted)
{
    const TCaptionDocument d = OpenCaptionDocument(RecordJpeg(GetParam().items));
    EXPECT_EQ(d.Notes, GetParam().notes);
    EXPECT_EQ(d.Refusals.size(), GetParam().refusals);
}

INSTANTIATE_TEST_SUITE_P(Steps, SettingNotes, ::testing::ValuesIn(kNotes));

// The rows are the height of the picture once its bar is cut off, whether it was streamed or
// decoded.
struct StreamCase {
    const char* name;
    std::vector<std::string> items;
    bool streamed; // else decoded
    int rows;
};

// A bar above of 32 x 0.5 = 16 rows ends exactly on a block row, so the blocks below it can be
// kept; 48 x 0.25 = 12 rows ends inside one and forces decoding. In the third case the height
// comes from the record: 32 rows, not the 44 left under the bar. The first case has no settings,
// but its packet still carries the caption.
const StreamCase kStreams[] = {
    {"NoRecord", {}, true, 60},
    {"BarBelowCut", {"pos=0", "barratio=25000", "originalheight=48"}, true, 48},
    {"BarAboveEndingOnABlockRow", {"pos=1", "barratio=50000", "originalheight=32"}, true, 32},
    {"BarAboveEndingInsideABlockRow", {"pos=1", "barratio=25000", "originalheight=48"}, false, 48},
};

class StreamedOpen : public CaptionDocument, public ::testing::WithParamInterface<StreamCase> {};

// A JPEG opened for one save that keeps its blocks is not decoded, unless
// its stored bar ends inside a block row of 16 (the blocks then cannot be
// cut there); its record is restored all the same.
TEST_P(StreamedOpen, DecodesNothingWhereTheBlocksCanBeKept)
{
    const QString path = RecordJpeg(GetParam().items);
    const TCaptionDocument d = OpenCaptionDocument(ReadPictureFile(path), path, EBlocksAhead::Stream);
    // A null picture is the sign that nothing was decoded; the check below ties the kept blocks to
    // the same condition, so a document has one or the other.
    EXPECT_EQ(d.OriginalPicture.isNull(), GetParam().streamed);
    EXPECT_EQ(d.StreamedBlocks != nullptr, GetParam().streamed);
    // The size has to come from PictureSizeOf, because a streamed document's null picture has none
    // of its own.
    EXPECT_EQ(PictureSizeOf(d), QSize(64, GetParam().rows));
    EXPECT_EQ(d.Settings.OriginalHeight, GetParam().rows);
    EXPECT_EQ(d.Caption, "the caption");
    EXPECT_TRUE(d.Refusals.empty());
}

INSTANTIATE_TEST_SUITE_P(Records, StreamedOpen, ::testing::ValuesIn(kStreams),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(CaptionDocument, TruncatedJpegOpensAsFarAsItReadsAndIsCalledDamaged)
{
    // The picture is tall so that most of the file is picture data, and a cut at two thirds falls
    // inside it and not in the headers.
    const QByteArray whole = WithXmpSegment(Encoded(Stripes(64, 256)), "");
    WriteAll(Path("whole.jpg"), whole);
    WriteAll(Path("cut.jpg"), whole.left(whole.size() * 2 / 3));
    // The whole file is the control: the damage reported below must come from the cut alone.
    EXPECT_FALSE(OpenCaptionDocument(Path("whole.jpg")).Damage);
    const TCaptionDocument cut = OpenCaptionDocument(Path("cut.jpg"));
    ASSERT_TRUE(cut.Damage);
    EXPECT_NE(cut.Damage->find("ends inside its picture data"), std::string::npos);
    // The picture keeps its full declared height, although the data for the last rows is gone.
    EXPECT_EQ(cut.OriginalPicture.size(), QSize(64, 256));
    // A PNG says nothing of damage.
    WriteAll(Path("plain.png"), Encoded(Stripes(8, 8), "PNG"));
    EXPECT_FALSE(OpenCaptionDocument(Path("plain.png")).Damage);
}

TEST_F(CaptionDocument, FileThatIsNoPictureOrNoRegularFileRaises)
{
    WriteAll(Path("junk.jpg"), "this is not a picture");
    EXPECT_THROW(OpenCaptionDocument(Path("junk.jpg")), EPictureFileError);
    // This path is the temporary folder itself, which exists but is no regular file.
    EXPECT_THROW(OpenCaptionDocument(Path(".")), EPictureFileError);
    EXPECT_THROW(OpenCaptionDocument(Path("missing.jpg")), EPictureFileError);
}

TEST_F(CaptionDocument, BrokenPacketOpensThePictureAndKeepsThePacketAsTheTemplate)
{
    // The rdf prefix is never declared and no element is closed, so an XML parser has to reject
    // this packet.
    const QByteArray broken = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>";
    WriteAll(Path("broken.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), broken));
    const TCaptionDocument d = OpenCaptionDocument(Path("broken.jpg"));
    EXPECT_TRUE(d.RecordError);
    // The text is kept byte for byte, even though no record could be read from it.
    EXPECT_EQ(d.PacketText, broken.toStdString());
    EXPECT_EQ(d.OriginalPicture.size(), QSize(64, 48));
    EXPECT_FALSE(d.Restored.Caption || d.Restored.Settings);
}

TEST_F(CaptionDocument, SavedDocumentOpensWithItsCaptionAndSettings)
{
    TCaptionDocument d = StartCaptionDocument();
    // XML parsers turn a raw CR LF into a single LF, so this caption comes back unchanged only if
    // the save stores the line break in a form that survives parsing.
    d.Caption = "one\r\ntwo";
    d.Settings.BarPosition = EBarPosition::Above;
    d.Settings.TextAlign = 1;
    SaveCaptionDocument(d, Path("saved.jpg"));

    const TCaptionDocument back = OpenCaptionDocument(Path("saved.jpg"));
    EXPECT_EQ(back.Caption, "one\r\ntwo");
    EXPECT_EQ(back.Settings.BarPosition, EBarPosition::Above);
    // The test never sets the ratio, so 0.2 is what the start document brings along.
    EXPECT_EQ(back.Settings.BarRatio, 0.2f);
    EXPECT_EQ(back.Settings.TextAlign, 1);
    // Getting the start size back shows that the bar added by the save was cut off again on
    // opening.
    EXPECT_EQ(back.OriginalPicture.size(), QSize(kStartPictureWidth, kStartPictureHeight));
    EXPECT_TRUE(back.Refusals.empty());
}

TEST_F(CaptionDocument, NegativeRatioIsSavedAsNoBar)
{
    TCaptionDocument d = StartCaptionDocument();
    d.Settings.BarRatio = -0.5f;
    SaveCaptionDocument(d, Path("no-bar.jpg"));
    EXPECT_EQ(Decoded(Path("no-bar.jpg")).height(), kStartPictureHeight);
    const StoredRecord record = RecordOf(*XmpPacketOf(ReadAll(Path("no-bar.jpg"))));
    // Exactly one such item: the ratio is written as zero, not left out, and not listed twice.
    EXPECT_EQ(std::count(record.Items.begin(), record.Items.end(), "barratio=0"), 1);
    EXPECT_EQ(OpenCaptionDocument(Path("no-bar.jpg")).OriginalPicture.height(), kStartPictureHeight);
}

TEST_F(CaptionDocument, PacketWithoutRdfIsMadeValidAndKeepsTheOtherProgramsXml)
{
    TCaptionDocument d = StartCaptionDocument();
    d.Caption = "made valid";
    // Well-formed XML without an rdf:RDF element. The save has to add what is missing around the
    // foreign note, whereas a packet that is not well-formed makes it throw.
    d.PacketText = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                   "<o:note xmlns:o=\"urn:other\">kept</o:note></x:xmpmeta><?xpacket end=\"w\"?>";
    SaveCaptionDocument(d, Path("valid.jpg"));
    const QByteArray packet = *XmpPacketOf(ReadAll(Path("valid.jpg")));
    EXPECT_TRUE(packet.contains("<o:note xmlns:o=\"urn:other\">kept</o:note>"));
    EXPECT_EQ(OpenCaptionDocument(Path("valid.jpg")).Caption, "made valid");
}

// A JPEG APP1 segment continuing a large packet (Adobe's XMP storage guide):
// signature, GUID, full length and offset, then the packet's part.
QByteArray ExtendedXmpSegment(const QByteArray& guid, const QByteArray& part)
{
    // The signature is 34 characters and a closing zero byte, which has to be appended by hand
    // because the explicit length leaves it out.
    QByteArray data = QByteArray("http://ns.adobe.com/xmp/extension/", 34) + '\0' + guid;
    // Two 32-bit big-endian numbers: the full length, equal to this part's size as one segment
    // holds everything, and the offset, 0 for the same reason.
    for (const int value : {int(part.size()), 0})
        for (int shift = 24; shift >= 0; shift -= 8)
            data += char((value >> shift) & 0xFF);
    data += part;
    // A JPEG segment's length counts its own two bytes but not the marker. A part of 37 bytes
    // gives 35 + 32 + 8 + 37 = 112 bytes of data and a length of 114. The field has 16 bits, so a
    // part may be at most 65458 bytes.
    const int length = int(data.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + data;
}

TEST_F(CaptionDocument, SaveKeepsTheExtendedXmpAndTheLinkToIt)
{
    // The same 32 digits go into the main packet and into the extension segment; a reader joins
    // the two by them.
    const QByteArray guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                               "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                               "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"><xmpNote:HasExtendedXMP>" +
                               guid.toStdString() +
                               "</xmpNote:HasExtendedXMP></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    QByteArray jpeg = WithXmpSegment(Encoded(Stripes(64, 48)), QByteArray::fromStdString(packet));
    const QByteArray extension = ExtendedXmpSegment(guid, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    // Offset 2 is just behind the JPEG's start marker, which has to stay first.
    jpeg.insert(2, extension);
    WriteAll(Path("extended.jpg"), jpeg);

    TCaptionDocument d = OpenCaptionDocument(Path("extended.jpg"));
    d.Caption = "caption beside extended XMP";
    SaveCaptionDocument(d, Path("extended-saved.jpg"));
    const QByteArray saved = ReadAll(Path("extended-saved.jpg"));
    EXPECT_TRUE(saved.contains(extension)) << "the extended XMP segment stays as it was";
    const QByteArray savedPacket = *XmpPacketOf(saved);
    EXPECT_TRUE(savedPacket.contains("HasExtendedXMP")) << savedPacket.toStdString();
    EXPECT_TRUE(savedPacket.contains(guid));
    EXPECT_EQ(OpenCaptionDocument(Path("extended-saved.jpg")).Caption, "caption beside extended XMP");
}

// Damaged photos whose blocks read but cannot be written as they are (found
// by fuzzing the kept-blocks writer): the save encodes what the window shows
// instead of crashing or writing a broken stream.
class UnkeepableBlocks : public CaptionDocument, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnkeepableBlocks, SaveEncodesThePictureShown)
{
    // Resolves the ".." steps in the text of the path alone, without asking the file system.
    const std::string source = (std::filesystem::path(QM_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "regressions" /
                                "kept_blocks" / GetParam())
                                   .lexically_normal()
                                   .string();
    TCaptionDocument d = OpenCaptionDocument(QString::fromStdString(source));
    d.Caption = "saved all the same";
    SaveCaptionDocument(d, Path("saved.jpg"));
    const QImage saved = Decoded(Path("saved.jpg"));
    ASSERT_FALSE(saved.isNull());
    // Only the top of the saved file, as large as the picture shown, is compared, which leaves out
    // a bar standing below it.
    const QImage shown = AsRgb32(d.OriginalPicture);
    const QImage photo = AsRgb32(saved.copy(0, 0, shown.width(), shown.height()));
    // Encoding costs a little everywhere; a block written wrong costs a lot
    // in its own pixels.
    int far = 0;
    // Counts the pixels whose grey value is off by more than 64 of 255, which ordinary JPEG loss
    // should not reach. A single one fails the test.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            far += std::abs(qGray(shown.pixel(x, y)) - qGray(photo.pixel(x, y))) > 64;
    EXPECT_EQ(far, 0) << "the saved photo is what the window showed";
    EXPECT_EQ(OpenCaptionDocument(Path("saved.jpg")).Caption, "saved all the same");
}

INSTANTIATE_TEST_SUITE_P(FuzzInputs, UnkeepableBlocks,
                         ::testing::Values("zero-quantization-step.jpg", "coefficients-beyond-baseline.jpg"),
                         [](const auto& test) {
                             // GoogleTest allows no dots or hyphens in test names, so
                             // zero-quantization-step.jpg becomes zero_quantization_step.
                             std::string name = test.param;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CaptionDocument, PacketThatIsNoXmlWritesNothing)
{
    TCaptionDocument d = StartCaptionDocument();
    // The rdf:RDF element is still open when x:xmpmeta closes, so this is not well-formed.
    d.PacketText = "<x:xmpmeta><rdf:RDF></x:xmpmeta>";
    EXPECT_THROW(SaveCaptionDocument(d, Path("never.jpg")), EInvalidXMPPacket);
    // The error has to come before the target is created, so that a failed save leaves no file
    // behind.
    EXPECT_FALSE(QFileInfo::exists(Path("never.jpg")));
}

// Neither path needs to exist: the answer depends on the name's ending, whatever its case. The
// suite has its own name because GoogleTest does not let TEST share one with the TEST_F fixture
// above.
TEST(CaptionDocumentFormats, OnlyABitmapCannotHoldTheRecord)
{
    EXPECT_FALSE(CanHoldRecord("/pics/a.bmp"));
    EXPECT_FALSE(CanHoldRecord("/pics/a.BMP"));
    EXPECT_TRUE(CanHoldRecord("/pics/a.jpg"));
    EXPECT_TRUE(CanHoldRecord("/pics/a.png"));
}

} // namespace
} // namespace qm::test
