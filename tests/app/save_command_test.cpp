// The save command: its dialog and question, the caption painted into the
// bar and nowhere else, the formats, and the files left behind when a step
// fails.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "description/Record.h"
#include "files/PictureCodec.h"
#include "platform/XmlDocument.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace qm::test {
namespace {

// These tests drive the save command from the window: a test queues the answers that the dialog
// and the questions will get, presses the save button or calls the fixture's Save, and then
// compares the prompts seen, the errors, the window's texts and the files on disk. The prompts and
// errors gather over a whole test, so a count checked at the end also covers the earlier saves.
// Most groups share one fixture under several names, and two parameterised fixtures run tables of
// proposed names and of painted captions. Failure tests compare old file contents byte for byte,
// because a refused save must leave them as they were.
const QStringList kPictureFilters = {"JPEG File (*.jpg)",  "PNG File (*.png)",   "Bitmap File (*.bmp)",
                                     "HEIF File (*.heic *.heif *.hif)", "AVIF File (*.avif)", "WebP File (*.webp)", "TIFF File (*.tif *.tiff)"};

// Hidden files are listed too, so a leftover working file with a dot name would show up when a
// test compares the whole list. The result holds bare names without the folder.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

using SaveDialog = CommandTest;

TEST_F(SaveDialog, ShowsTitleFilterSuffixAndNoOverwritePromptOfItsOwn)
{
    // An empty answer stands for a cancelled dialog, so the click only records how the dialog was
    // set up and saves nothing.
    Prompts().DialogAnswers.push_back(std::nullopt);
    Form().btnSave->click();
    // This must stop the test on failure, since the next line takes a reference to the first
    // entry.
    ASSERT_EQ(Prompts().Dialogs.size(), 1u);
    const DialogSeen& d = Prompts().Dialogs[0];
    EXPECT_EQ(d.Title, "Please specify name of image to save");
    EXPECT_EQ(d.NameFilters, kPictureFilters);
    EXPECT_EQ(d.DefaultSuffix, "jpg");
    // The options are compared as a whole, so an additional option fails as well. The dialog must
    // not confirm an overwrite because the command asks that question itself, and the user would
    // otherwise answer twice.
    EXPECT_EQ(d.Options, QFileDialog::Options(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d.FileMode, QFileDialog::AnyFile);
    EXPECT_EQ(d.AcceptMode, QFileDialog::AcceptSave);
    EXPECT_TRUE(d.SizeGrip);
}

struct ProposalCase {
    const char* opened;
    const char* proposed;
    const char* filter; // the dialog's filter selected with it
};

// Only the last extension of the file name counts: photo.tar.bmp becomes photo.tar.jpg, and the
// dot in the folder holiday.2023 is left alone. A folder called heic does not make its file a HEIF
// either. With no file opened the proposal is the bare extension .jpg.
const ProposalCase kProposals[] = {
    {"", ".jpg", "JPEG File (*.jpg)"},
    {"/pics/photo.png", "/pics/photo.jpg", "JPEG File (*.jpg)"},
    {"/pics/photo", "/pics/photo.jpg", "JPEG File (*.jpg)"},
    {"/pics/photo.JPG", "/pics/photo.jpg", "JPEG File (*.jpg)"},
    {"/pics/holiday.2023/photo", "/pics/holiday.2023/photo.jpg", "JPEG File (*.jpg)"},
    {"/pics/photo.tar.bmp", "/pics/photo.tar.jpg", "JPEG File (*.jpg)"},
    // A phone's and the web's formats are saved as they came.
    {"/pics/IMG_0001.HEIC", "/pics/IMG_0001.HEIC", "HEIF File (*.heic *.heif *.hif)"},
    {"/pics/photo.hif", "/pics/photo.hif", "HEIF File (*.heic *.heif *.hif)"},
    {"/pics/photo.avif", "/pics/photo.avif", "AVIF File (*.avif)"},
    {"/pics/photo.webp", "/pics/photo.webp", "WebP File (*.webp)"},
    {"/pics/heic/photo", "/pics/heic/photo.jpg", "JPEG File (*.jpg)"},
};

class ProposedName : public CommandTest, public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(ProposedName, ExtensionOfTheOpenedFileBecomesJpgOrStaysForItemFormats)
{
    // The name is set straight into the document, so none of the table's paths has to exist on
    // disk.
    Form().FDocument.FileName = QString::fromUtf8(GetParam().opened);
    Prompts().DialogAnswers.push_back(std::nullopt);
    Form().btnSave->click();
    ASSERT_EQ(Prompts().Dialogs.size(), 1u);
    EXPECT_EQ(Prompts().Dialogs[0].ProposedName, GetParam().proposed);
    EXPECT_EQ(Prompts().Dialogs[0].SelectedNameFilter, GetParam().filter);
}

INSTANTIATE_TEST_SUITE_P(Names, ProposedName, ::testing::ValuesIn(kProposals));

using SaveAnswers = CommandTest;

TEST_F(SaveAnswers, CancelAndNoWriteNothingAndLeaveCaptionAndStatus)
{
    Prompts().DialogAnswers.push_back(std::nullopt);
    Form().btnSave->click();
    EXPECT_TRUE(FilesIn(Path(".")).isEmpty());

    // The old content differs from anything the save would write, and it is compared only as
    // bytes, so it does not matter that PNG data lies under a jpg name.
    const QByteArray old = Encoded(Stripes(8, 8), "PNG");
    WriteAll(Path("existing.jpg"), old);
    // The second argument is the answer to the overwrite question, here a no.
    Save(Path("existing.jpg"), false);
    // One question in the whole test also shows that the cancelled dialog before it asked nothing.
    EXPECT_EQ(Prompts().Questions, QStringList{"Overwrite existing file?"});
    EXPECT_EQ(ReadAll(Path("existing.jpg")), old);
    EXPECT_EQ(FilesIn(Path(".")), QStringList{"existing.jpg"});

    // A title without a file name shows that neither attempt counted as a save; a finished one
    // adds the name after a dash.
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b");
    EXPECT_EQ(Form().Label1->text(), StartStatus());
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(SaveAnswers, YesReplacesTheFile)
{
    WriteAll(Path("existing.jpg"), Encoded(Stripes(8, 8)));
    Save(Path("existing.jpg"), true);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    // The start picture is 1600 x 1200 and the bar adds 0.2 of its height, 240 rows, which gives
    // 1440. The old file was 8 x 8, so the size alone tells the two apart.
    EXPECT_EQ(Decoded(Path("existing.jpg")).size(), QSize(1600, 1440));
    EXPECT_TRUE(XmpPacketOf(ReadAll(Path("existing.jpg"))));
    // No second file may remain beside the replaced one.
    EXPECT_EQ(FilesIn(Path(".")), QStringList{"existing.jpg"});
}

// A HEIF is encoded anew on every save, which takes a while: the window
// keeps handling what comes meanwhile and says what it is doing, and does
// not close under the save (asking about the changes would save again).
TEST_F(SaveAnswers, LongSaveKeepsTheWindowAliveAndSaysSo)
{
    Form().Memo1->SetText(QStringLiteral("not saved yet"));
    // Both flags start at the value that fails the test. If the timer never fires during the save,
    // the expectations below fail instead of passing by accident.
    bool handledDuringSave = false;
    bool closedDuringSave = true;
    QString statusDuringSave;
    // A timer of zero fires as soon as events are handled. It is set before the save starts, so it
    // can run in the middle of it only if the save lets the window process events.
    QTimer::singleShot(0, &Form(), [&] {
        // The target not being there yet proves that this ran before the save had finished, not
        // after it.
        handledDuringSave = !QFileInfo::exists(Path("slow.heic"));
        statusDuringSave = Form().Label1->text();
        // close() returns false when the window refuses to close, which is what a running save has
        // to bring about even with unsaved text in the memo.
        closedDuringSave = Form().close();
    });
    Save(Path("slow.heic"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_TRUE(handledDuringSave);
    EXPECT_EQ(statusDuringSave, QStringLiteral("Saving slow.heic..."));
    EXPECT_FALSE(closedDuringSave);
    EXPECT_TRUE(Form().Label1->text().startsWith(QStringLiteral("File saved slow.heic")))
        << Form().Label1->text().toStdString();
    const QByteArray saved = ReadAll(Path("slow.heic"));
    EXPECT_EQ(DecodePicture(TFileBytes(saved.begin(), saved.end()), Path("slow.heic")).size(), QSize(1600, 1440));
}

// Pixels of `saved` that differ from `composed`, as their bounding box.
QRect ChangedArea(const QImage& composed, const QImage& saved)
{
    // Both pictures are brought to the same opaque 32-bit format, so that a row can be read as
    // QRgb values and a difference in alpha alone does not count.
    const QImage a = composed.convertToFormat(QImage::Format_RGB32);
    const QImage b = saved.convertToFormat(QImage::Format_RGB32);
    QRect changed;
    // The bounds come from the first picture only. The second must be at least as large, or rows
    // and pixels outside it would be read, so the caller compares the sizes first.
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x])
                changed |= QRect(x, y, 1, 1);
    }
    // Equal pictures give a null rectangle, which the callers take to mean that nothing was
    // painted.
    return changed;
}

struct PaintCase {
    const char* fileName;
    // 0 puts the bar below the picture and 1 above it.
    int position;
    int margin;
    // For a margin of 2 units, 2 * 1440 / 550 = 5.24 pixels. The left edge is then pixel 5, and
    // the right edge is 1600 - 5.24 = 1594.76, so the last pixel that may change is 1594. QRect
    // counts its bottom right corner as inside.
    QRect paintRect; // in pixels of the composed picture
};

// The built-in picture (1600 x 1200) with the ratio 0.2: 1600 x 1440, which
// fills a 640 x 550 view at 1440 / 550 pixels a unit; the margins are in those
// units (2 -> 5.24 pixels, 30 -> 78.5).
const PaintCase kPaints[] = {
    {"below.png", 0, 2, QRect(QPoint(5, 1205), QPoint(1594, 1434))},
    {"above.png", 1, 2, QRect(QPoint(5, 5), QPoint(1594, 234))},
    {"wide-margin.png", 0, 30, QRect(QPoint(78, 1278), QPoint(1521, 1361))},
};

class CaptionPainting : public CommandTest, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(CaptionPainting, CaptionLiesInsideThePaintRectangleAndNowhereElse)
{
    const PaintCase& c = GetParam();
    // The window starts with the bar below, so one click puts it above, and a case with position 0
    // needs none.
    if (c.position == 1)
        Form().btnPlace->click();
    Form().TrackBar2->SetValue(float(c.margin));
    // This is the picture with its empty bar, taken after the bar has its place and before there
    // is a caption. Whatever differs from it in the saved file is therefore the caption.
    const QImage composed = Form().Image->Bitmap();
    ASSERT_EQ(composed.size(), QSize(1600, 1440));
    // The bar takes the 240 rows that the composed picture has beyond the 1200 of the original.
    const QRect bar = c.position == 1 ? QRect(0, 0, 1600, 240) : QRect(0, 1200, 1600, 240);
    const auto painted = [&](const QString& caption) {
        Form().Memo1->SetText(caption);
        Save(Path(c.fileName));
        const QImage saved = Decoded(Path(c.fileName));
        EXPECT_EQ(saved.size(), composed.size());
        // On a size mismatch the pixels are not compared, since that could read past the end of a
        // row. The null rectangle then ends the test at the caller's assertion.
        return saved.size() == composed.size() ? ChangedArea(composed, saved) : QRect();
    };
    const auto shown = [](const QRect& r) {
        return testing::Message() << "painted (" << r.left() << ", " << r.top() << ")-(" << r.right() << ", "
                                  << r.bottom() << ")";
    };

    // A caption that fits keeps to the bar less its margins.
    const QRect fits = painted(QStringLiteral("Harbour at dawn\nsecond line"));
    ASSERT_FALSE(fits.isNull()) << "no caption was painted";
    EXPECT_TRUE(c.paintRect.contains(fits)) << shown(fits);

    // Longer lines than the bar holds: shrunk with its margins just enough to
    // lie in the bar whole, so that it spans nearly all of the bar's width.
    const QRect overflowing = painted(QStringList(12, QString(200, QChar(0x2588))).join('\n'));
    ASSERT_FALSE(overflowing.isNull()) << "no caption was painted";
    EXPECT_TRUE(bar.contains(overflowing)) << shown(overflowing);
    // For the bar's 1600 pixels this asks for at least 1440. It catches text that was shrunk much
    // more than it had to be.
    EXPECT_GE(overflowing.width(), bar.width() * 0.9) << shown(overflowing);

    // A PNG keeps its record in its XMP chunk.
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Quillmark v0.0.0.2b - ") + c.fileName);
    EXPECT_EQ(Form().Label1->text(), QStringLiteral("File saved ") + c.fileName);
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptionPainting, ::testing::ValuesIn(kPaints));

// The format passed in has an alpha channel in both cases, so the encoder has to decide by the
// pixels. One transparent pixel among 64 is enough to keep the channel.
TEST(PictureEncoding, OpaquePictureGoesWithoutAlphaChannelAndTransparencyIsKept)
{
    EnsureApplication();
    QTemporaryDir dir;
    QImage opaque(8, 8, QImage::Format_ARGB32_Premultiplied);
    opaque.fill(qRgba(10, 200, 30, 255));
    QImage seeThrough = opaque;
    // Writing the pixel detaches this copy from the picture it was made from, so the opaque one
    // keeps all its pixels.
    seeThrough.setPixel(3, 3, qRgba(0, 0, 0, 0));

    const QImage a = QImage::fromData(EncodePicture(opaque, "opaque.png"));
    const QImage b = QImage::fromData(EncodePicture(seeThrough, "see-through.png"));
    EXPECT_FALSE(a.hasAlphaChannel());
    // PNG is lossless, so the colours can be compared exactly.
    EXPECT_EQ(a.pixel(3, 3), qRgb(10, 200, 30));
    ASSERT_TRUE(b.hasAlphaChannel());
    EXPECT_EQ(qAlpha(b.pixel(3, 3)), 0);
    EXPECT_EQ(b.pixel(4, 4), qRgba(10, 200, 30, 255));
}

using SaveFailures = CommandTest;

TEST_F(SaveFailures, FormatNoSaveWritesIsRefusedBeforeAnyQuestionAndLeavesTheFile)
{
    const QByteArray old("GIF89a not really a picture");
    WriteAll(Path("old.gif"), old);
    // The yes is offered although it should not be needed: the refusal has to come first, and the
    // file must survive even with the user's consent at hand.
    Save(Path("old.gif"), true);
    // Refused before the overwrite question would be asked.
    EXPECT_TRUE(Prompts().Questions.isEmpty()) << Prompts().Questions.join('\n').toStdString();
    // The yes above was never asked for. Clearing it keeps the next save from finding an answer
    // meant for another file.
    Prompts().ConfirmAnswers.clear();
    Save(Path("new.gif"));
    // Each of the two refused saves reports exactly one error, whether or not its target exists.
    ASSERT_EQ(Errors().size(), 2);
    EXPECT_TRUE(Errors()[0].startsWith("Cannot save picture old.gif: ")) << Errors()[0].toStdString();
    EXPECT_TRUE(Errors()[0].contains("png")) << Errors()[0].toStdString();
    EXPECT_TRUE(Errors()[1].startsWith("Cannot save picture new.gif: ")) << Errors()[1].toStdString();
    EXPECT_EQ(ReadAll(Path("old.gif")), old);
    EXPECT_EQ(FilesIn(Path(".")), QStringList{"old.gif"});
    EXPECT_EQ(Form().Label1->text(), StartStatus());
}

TEST_F(SaveFailures, BrokenPacketOfALoadedPictureStopsTheSaveBeforeAnythingIsWritten)
{
    // The packet is not well-formed XML, because rdf:RDF is opened and never closed.
    WriteAll(Path("broken.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                                                                      "<x:xmpmeta><rdf:RDF></x:xmpmeta>"));
    Load(Path("broken.jpg"));
    ASSERT_EQ(Errors().size(), 1);
    // Loading already reported the packet once. With that cleared, the list below holds only what
    // the two saves report.
    ClearErrors();

    const QByteArray old = Encoded(Stripes(8, 8));
    WriteAll(Path("existing.jpg"), old);
    Save(Path("existing.jpg"), true);
    Save(Path("fresh.jpg"));
    // The packet is kept with the loaded picture, so each save meets it again and fails by itself,
    // for an existing target and for a new one.
    EXPECT_EQ(Errors(), (QStringList{"XMP packet is not valid", "XMP packet is not valid"}));
    EXPECT_EQ(ReadAll(Path("existing.jpg")), old);
    EXPECT_FALSE(QFileInfo::exists(Path("fresh.jpg")));
}

TEST_F(SaveFailures, OlderWrapperTakesTheRecord)
{
    // The packet uses x:xapmeta as its outer element instead of x:xmpmeta. Both reading the
    // caption and writing a new record into the packet have to accept it.
    const std::string packet = RecordPacket("older wrapper", std::nullopt, "x:xapmeta");
    WriteAll(Path("xap.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), QByteArray::fromStdString(packet)));
    Load(Path("xap.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().Memo1->Text(), "older wrapper");

    Form().Memo1->SetText(QStringLiteral("newer caption"));
    Save(Path("xap-saved.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    const auto kept = XmpPacketOf(ReadAll(Path("xap-saved.jpg")));
    ASSERT_TRUE(kept);
    // The record is renewed inside the wrapper that was there, and the wrapper keeps its name.
    EXPECT_TRUE(kept->contains("x:xapmeta"));
    EXPECT_EQ(RecordOf(*kept).CaptionElementText, "newer caption");
    EXPECT_EQ(RecordOf(*kept).Items.size(), 8u);
}

TEST_F(SaveFailures, PacketThatCannotTakeTheRecordWritesNothing)
{
    // The packet is well-formed, but its root is an element of another kind, with no place for a
    // record. This is a different failure from a packet that cannot be parsed.
    WriteAll(Path("foreign.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), "<html xmlns='urn:f'/>"));
    Load(Path("foreign.jpg"));
    const QByteArray old = ReadAll(Path("foreign.jpg"));
    // The target is the very file that was loaded, so a save that wrote before checking the packet
    // would destroy the source.
    Save(Path("foreign.jpg"), true);
    Save(Path("foreign-saved.jpg"));
    // The errors were not cleared after loading. With one expected from each save, a count of two
    // leaves no room for a complaint by the load.
    ASSERT_EQ(Errors().size(), 2);
    EXPECT_TRUE(Errors()[0].contains("cannot be placed")) << Errors()[0].toStdString();
    EXPECT_EQ(ReadAll(Path("foreign.jpg")), old);
    EXPECT_FALSE(QFileInfo::exists(Path("foreign-saved.jpg")));
}

TEST_F(SaveAnswers, BitmapIsSavedOnlyOnceTheUserKnowsTheCaptionCannotBeEditedAgain)
{
    Prompts().ConfirmAnswers.push_back(false);
    Save(Path("refused.bmp"));
    // The target does not exist, so the one question is about the caption and not about
    // overwriting.
    ASSERT_EQ(Prompts().Questions.size(), 1);
    EXPECT_TRUE(Prompts().Questions[0].contains("cannot be edited again")) << Prompts().Questions[0].toStdString();
    EXPECT_TRUE(FilesIn(Path(".")).isEmpty());

    // The same save goes through after a yes, which shows that the format itself is supported and
    // only the answer stopped it.
    Prompts().ConfirmAnswers.push_back(true);
    Save(Path("kept.bmp"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Decoded(Path("kept.bmp")).size(), QSize(1600, 1440));
    EXPECT_EQ(Form().Label1->text(), "File saved kept.bmp");
}

TEST_F(SaveAnswers, TransparencyIsLeftOutOnlyOnceTheUserKnows)
{
    QImage glass(64, 48, QImage::Format_ARGB32);
    // An alpha of 100 out of 255 over the whole picture makes it translucent everywhere, so
    // flattening it would visibly lose something.
    glass.fill(qRgba(20, 120, 220, 100));
    WriteAll(Path("glass.png"), Encoded(glass, "PNG"));
    Load(Path("glass.png"));

    // As a PNG nothing is lost and nothing is asked.
    Save(Path("glass-saved.png"));
    EXPECT_TRUE(Prompts().Questions.isEmpty()) << Prompts().Questions.join('\n').toStdString();
    EXPECT_TRUE(Decoded(Path("glass-saved.png")).hasAlphaChannel());

    Prompts().ConfirmAnswers.push_back(false);
    Save(Path("glass.jpg"));
    // The questions add up over the test, so a single one here belongs to the JPEG.
    ASSERT_EQ(Prompts().Questions.size(), 1);
    EXPECT_TRUE(Prompts().Questions[0].contains("transparency")) << Prompts().Questions[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("glass.jpg")));
    // A no to the question is the user's choice and is not reported as an error.
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

using SaveTemplate = CommandTest;

TEST_F(SaveTemplate, WrapperWithoutRdfGetsTheRecordAndKeepsTheOtherProgramsXml)
{
    // The wrapper has no rdf:RDF, only an element of another namespace. The save has to create the
    // RDF part itself and put it beside that element.
    const QByteArray packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                              "<o:note xmlns:o=\"urn:other\">kept</o:note></x:xmpmeta><?xpacket end=\"w\"?>";
    WriteAll(Path("other.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), packet));
    Load(Path("other.jpg"));
    Form().Memo1->SetText(QStringLiteral("captioned"));
    Save(Path("other-saved.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    const QByteArray saved = *XmpPacketOf(ReadAll(Path("other-saved.jpg")));
    // The element is searched for as text, so its own namespace declaration must stay on it, and
    // it may not come back with another prefix.
    EXPECT_TRUE(saved.contains("<o:note xmlns:o=\"urn:other\">kept</o:note>")) << saved.toStdString();
    EXPECT_EQ(RecordOf(saved).CaptionElementText, "captioned");
    EXPECT_EQ(RecordOf(saved).Items.size(), 8u);
}


TEST_F(SaveTemplate, PictureWithoutPacketGivesARecordOfItsOwn)
{
    WriteAll(Path("plain.png"), Encoded(Stripes(64, 48), "PNG"));
    Load(Path("plain.png"));
    Form().Memo1->SetText(QStringLiteral("from a PNG"));
    Save(Path("from-png.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    const QByteArray packet = *XmpPacketOf(ReadAll(Path("from-png.jpg")));
    xml::Document document;
    document.LoadFromXML(std::string_view(packet.constData(), std::size_t(packet.size())));
    const xml::NodePtr caption = FindCaptionItem(document.DocumentNode());
    ASSERT_TRUE(caption);
    // The caption sits in a list item, inside a language alternative, inside the property, so
    // three steps up lead to the description element. Its rdf:about is expected to be empty.
    EXPECT_EQ(caption->ParentNode()->ParentNode()->ParentNode()->GetAttribute("rdf:about"), "");
    EXPECT_EQ(caption->GetAttribute("xml:lang"), "x-default");
    EXPECT_EQ(caption->Text(), "from a PNG");
    const StoredRecord record = RecordOf(packet);
    // The items are read by position below, so their number has to be right before that.
    ASSERT_EQ(record.Items.size(), 8u);
    EXPECT_EQ(record.Items[0], "software=Quillmark v0.0.0.2b");
    // 48 is the height of the loaded picture without the rows that the bar adds.
    EXPECT_EQ(record.Items[4], "originalheight=48");
    EXPECT_FALSE(packet.contains("Moorwatch"));
}

TEST_F(SaveTemplate, PacketOfALoadedPictureKeepsItsOtherPropertiesAsWritten)
{
    // A no-break space and other text outside the record must reach the saved
    // packet unchanged through the template.
    std::string packet = RecordPacket("caption", std::vector<std::string>{"pos=0"});
    const std::string rights = "<dc:rights>\xC2\xA9\xC2\xA0"
                               "Ann Lee\xE2\x80\xA8 all rights</dc:rights>";
    // The property goes in just before the closing tag, next to the record's own properties. If
    // the tag were not found, insert would throw and not misplace the text.
    packet.insert(packet.find("</rdf:Description>"), rights);
    WriteAll(Path("rights.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), QByteArray::fromStdString(packet)));
    Load(Path("rights.jpg"));
    Save(Path("rights-saved.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_TRUE(XmpPacketOf(ReadAll(Path("rights-saved.jpg")))->contains(QByteArray::fromStdString(rights)));
}

} // namespace
} // namespace qm::test
