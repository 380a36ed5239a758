// The open command: its dialog, decoding, and the restore of a description
// record, setting by setting, including records that do not fit the picture.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>

#include <cmath>

namespace qm::test {
namespace {

// QImage equality also compares the pixel format, so two pictures with the same colours differ
// when one is stored with another format. Both sides of a comparison go through this conversion,
// which leaves just size and colour to decide; alpha is dropped on the way.
QImage AsRgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

using LoadDialog = CommandTest;

TEST_F(LoadDialog, ShowsTitleFilterSuffixAndOptionsAndCancelChangesNothing)
{
    // Picture and status are noted before the click because a fresh window has values of its own;
    // the test compares with these instead of naming them.
    const QImage before = Form().FDocument.OriginalPicture;
    const QString status = Form().Label1->text();
    // An empty optional in the queue of answers plays the user cancelling the dialog. It has to be
    // queued before the click that opens the dialog.
    Prompts().DialogAnswers.push_back(std::nullopt);
    Form().btnLoad->click();

    // An ASSERT, not an EXPECT: the reference taken next indexes the list, which must hold an
    // element by then.
    ASSERT_EQ(Prompts().Dialogs.size(), 1u);
    const DialogSeen& d = Prompts().Dialogs[0];
    EXPECT_EQ(d.Title, "Pick image to load");
    EXPECT_EQ(d.NameFilters, (QStringList{"JPEG File (*.jpg)", "PNG File (*.png)", "Bitmap File (*.bmp)",
                                          "HEIF File (*.heic *.heif *.hif)", "AVIF File (*.avif)", "WebP File (*.webp)", "TIFF File (*.tif *.tiff)"}));
    EXPECT_EQ(d.DefaultSuffix, "jpg");
    EXPECT_EQ(d.Options, QFileDialog::Options());
    EXPECT_EQ(d.FileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(d.AcceptMode, QFileDialog::AcceptOpen);
    EXPECT_TRUE(d.SizeGrip);
    EXPECT_TRUE(d.ProposedName.isEmpty());

    EXPECT_TRUE(Form().FDocument.FileName.isEmpty());
    EXPECT_EQ(Form().FDocument.OriginalPicture, before);
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b");
    EXPECT_EQ(Form().Label1->text(), status);
}

// A window state that differs from every value a test record restores.
void SetOtherState(TForm1& form)
{
    // One click puts the bar above the picture, which is the position the tests expect wherever a
    // record does not bring its own.
    form.btnPlace->click();
    // Assigning the ratio runs no handler of the window, so ImageResized is called by hand right
    // after it.
    form.FDocument.Settings.BarRatio = 0.35f;
    form.ImageResized(form.Image);
    // No case expects this text after a load, so a caption left over from the previous picture
    // would show up as a failure.
    form.Memo1->SetText(QStringLiteral("before"));
    // The values 33, 9 and right alignment (stored as 2) reappear in the expectations of each case
    // whose picture leaves them alone.
    form.TrackBar1->SetValue(33);
    form.TrackBar2->SetValue(9);
    form.btnAlignRight->click();
}

struct PlainCase {
    // The extension matters as well as the name: the file is written under it, while the codec
    // that makes the bytes is chosen separately by the next field.
    const char* fileName;
    const char* format;
};

// Runs on a real window with one file per parameter; none of these files carries a caption record.
class PictureWithoutRecord : public CommandTest, public ::testing::WithParamInterface<PlainCase> {};

// The settings carry over; the caption is the picture's own: none.
TEST_P(PictureWithoutRecord, IsShownWithTheSettingsAsTheyWereAndNoCaption)
{
    const QString path = Path(GetParam().fileName);
    WriteAll(path, Encoded(Stripes(64, 48), GetParam().format));
    SetOtherState(Form());
    Load(path);
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    // The reference is the file decoded again, not the stripes that went in: JPEG loses detail, so
    // the source pixels would not match.
    EXPECT_EQ(AsRgb32(Form().FDocument.OriginalPicture), AsRgb32(Decoded(path)));
    // 48 rows and a bar of 48 x 0.35 = 16.8 rows, above the picture.
    EXPECT_EQ(Form().Image->Bitmap().size(), QSize(64, 65));
    // Even without a record in the file the document holds a packet: it has the rdf:RDF element
    // but no rdf:Description, so it describes nothing yet.
    const std::string& packet = Form().FDocument.PacketText;
    EXPECT_TRUE(packet.find("rdf:RDF") != std::string::npos) << packet;
    EXPECT_TRUE(packet.find("rdf:Description") == std::string::npos) << packet;
    EXPECT_EQ(Form().Memo1->Text(), "");
    EXPECT_EQ(Form().FDocument.Settings.BarPosition, EBarPosition::Above);
    // Exact float comparison is right here, since the ratio must be carried over untouched, not
    // computed again.
    EXPECT_EQ(Form().FDocument.Settings.BarRatio, 0.35f);
    EXPECT_EQ(Form().TrackBar1->Value(), 33);
    EXPECT_EQ(Form().TrackBar2->Value(), 9);
    EXPECT_EQ(Form().FDocument.Settings.TextAlign, 2);
    EXPECT_EQ(Form().FDocument.FileName, path);
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - " + QString(GetParam().fileName));
    EXPECT_EQ(Form().Label1->text(), "File loaded " + QString(GetParam().fileName));
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureWithoutRecord,
                         ::testing::Values(PlainCase{"plain.png", "PNG"}, PlainCase{"plain.bmp", "BMP"},
                                           PlainCase{"no-xmp.jpg", "JPG"}));

// An empty optional leaves the element out of the packet, whereas an empty string or list writes
// it without content. The two differ: with neither caption nor items there is nothing to restore,
// while a caption written as "" is a caption that happens to be empty.
struct RestoreCase {
    const char* name;
    std::optional<std::string> caption; // the caption element's content as written
    std::optional<std::vector<std::string>> items;
    // Expected after the load of a 64 x 60 picture into SetOtherState's window
    // (whose caption never carries over).
    const char* memo;
    // Compared with StoredBarPosition, where 1 stands for the bar above and 0 for the bar below. A
    // stored pos=2 is expected back as 0.
    int position;
    float ratio;
    // With the bar above, the picture starts under it: 60 rows in the file less 48 original rows
    // gives first row 12. With the bar below it starts at row 0.
    int firstRow; // of the loaded picture kept as the original picture
    int rows;
    float scale;
    float margins;
    int align;
    // A null pointer demands that no message appears; otherwise exactly one must appear and
    // contain this text.
    const char* message; // part of the one message shown, or none
};

// Ratio, scale and margins are stored times 100000: 25000 is a ratio of 0.25, 6000000 a scale of
// 60, 300000 margins of 3. A missing scale or margin keeps the window's 33 and 9, but a record
// without textalign gives alignment 0, not the window's 2. A refused ratio keeps 0.35 and also
// leaves the picture uncut at 60 rows, whereas a refused height still lets the ratio through. The
// ratio 2000 from 200000000 would make even 48 rows into 96048, past the limit of 65500.
const RestoreCase kRestores[] = {
    {"FullRecord", "restored",
     std::vector<std::string>{"pos=0", "barratio=25000", "originalheight=48", "textalign=1", "scale=6000000",
                              "margins=300000"},
     "restored", 0, 0.25f, 0, 48, 60, 3, 1, nullptr},
    {"BarAboveIsCutFromBelowTheBar", std::nullopt,
     std::vector<std::string>{"pos=1", "barratio=25000", "originalheight=48"}, "", 1, 0.25f, 12, 48, 33, 9, 0,
     nullptr},
    {"PositionTwoPutsTheBarBelowAndCutsThere", std::nullopt,
     std::vector<std::string>{"pos=2", "barratio=25000", "originalheight=48"}, "", 0, 0.25f, 0, 48, 33, 9, 0,
     nullptr},
    {"FirstItemWithTheKeyCounts", std::nullopt, std::vector<std::string>{"POS=7", "pos=1", "textalign=$2"}, "",
     0, 0.35f, 0, 60, 33, 9, 2, nullptr},
    {"CommaRatioOfAnOlderSave", std::nullopt,
     std::vector<std::string>{"pos=1", "barratio=25000,0", "originalheight=48", "textalign=2", "scale=6000000",
                              "margins=300000,0"},
     "", 1, 0.25f, 12, 48, 60, 3, 2, nullptr},
    {"OriginalHeightNotAnInteger", std::nullopt,
     std::vector<std::string>{"pos=0", "barratio=25000", "originalheight=4.8E1"}, "", 0, 0.25f, 0, 60, 33, 9,
     0, nullptr},
    // Keywords alone are no record: the settings stay as they were.
    {"KeywordsOfAnotherProgram", std::nullopt, std::vector<std::string>{"beach", "holiday"}, "", 1, 0.35f, 0,
     60, 33, 9, 2, nullptr},
    {"CaptionWithoutSettings", "only the caption", std::nullopt, "only the caption", 1, 0.35f, 0, 60, 33, 9, 2,
     nullptr},
    {"EmptyCaptionEmptiesTheTextBox", "", std::vector<std::string>{"pos=1"}, "", 1, 0.35f, 0, 60, 33, 9, 0, nullptr},
    {"CaptionLinesAndEscapes", "one -AMP; two&amp;#xd;\nthree &amp;lt;4&amp;gt;", std::vector<std::string>{"pos=1"},
     "one & two\nthree <4>", 1, 0.35f, 0, 60, 33, 9, 0, nullptr},
    {"RatioOfNoRows", std::nullopt, std::vector<std::string>{"pos=0", "barratio=-100000", "originalheight=48"},
     "", 0, 0.35f, 0, 60, 33, 9, 0, "Bar ratio -1 of the description not restored"},
    {"HugeRatio", std::nullopt, std::vector<std::string>{"pos=0", "barratio=1E30", "originalheight=48"}, "", 0,
     0.35f, 0, 60, 33, 9, 0, "would be more than 65500 rows high"},
    {"RatioTooTallForTheComposition", std::nullopt,
     std::vector<std::string>{"pos=0", "barratio=200000000", "originalheight=48"}, "", 0, 0.35f, 0, 60, 33, 9,
     0, "would be more than 65500 rows high"},
    {"OriginalHeightLargerThanThePicture", std::nullopt,
     std::vector<std::string>{"pos=0", "barratio=25000", "originalheight=100000", "scale=6000000"}, "", 0,
     0.25f, 0, 60, 60, 9, 0, "Original height 100000 of the description not restored"},
    {"OriginalHeightZero", std::nullopt, std::vector<std::string>{"pos=0", "barratio=25000", "originalheight=0"},
     "", 0, 0.25f, 0, 60, 33, 9, 0, "Original height 0 of the description not restored"},
    {"BarAboveWithANegativeRatio", std::nullopt,
     std::vector<std::string>{"pos=1", "barratio=-5000", "originalheight=50"}, "", 1, 0.35f, 0, 60, 33, 9, 0,
     "Bar ratio -0.05"},
};

class RecordRestore : public CommandTest, public ::testing::WithParamInterface<RestoreCase> {};

// Loads one JPEG with the given record into a window whose settings were changed beforehand, then
// checks the settings one by one, so that a value refused in one place is seen not to disturb the
// others.
TEST_P(RecordRestore, RestoresEachSettingOnItsOwn)
{
    const RestoreCase& c = GetParam();
    // A default-constructed QLocale copies the current default, which makes this the value to put
    // back later.
    QLocale previous;
    QLocale::setDefault(QLocale::c());
    const QString path = Path("record.jpg");
    // The stripes are 60 rows high because that is what 48 original rows and a bar of 48 x 0.25 =
    // 12 rows add up to.
    WriteAll(path, WithXmpSegment(Encoded(Stripes(64, 60)),
                                  QByteArray::fromStdString(RecordPacket(c.caption, c.items))));
    SetOtherState(Form());
    Load(path);
    // Put back before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the C locale in force for the tests that follow.
    QLocale::setDefault(previous);

    if (c.message == nullptr) {
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    } else {
        // Exactly one message is required, so a refused ratio must not be followed by a second
        // complaint about the original height.
        ASSERT_EQ(Errors().size(), 1);
        EXPECT_TRUE(Errors()[0].contains(c.message)) << Errors()[0].toStdString();
    }
    EXPECT_EQ(Form().Memo1->Text(), c.memo);
    EXPECT_EQ(StoredBarPosition(Form().FDocument.Settings.BarPosition), c.position);
    EXPECT_EQ(Form().FDocument.Settings.BarRatio, c.ratio);
    // Expected pixels are cut from the decoded file itself, so the crop must be exact to the row:
    // first row 12 and 48 rows where the bar was above, the whole 60 rows where nothing was cut.
    EXPECT_EQ(AsRgb32(Form().FDocument.OriginalPicture), AsRgb32(Decoded(path).copy(0, c.firstRow, 64, c.rows)));
    EXPECT_EQ(Form().TrackBar1->Value(), c.scale);
    EXPECT_EQ(Form().TrackBar2->Value(), c.margins);
    EXPECT_EQ(Form().FDocument.Settings.TextAlign, c.align);
    // The relayout ran with what was restored; the command ran to its end.
    const int composed = int(std::nearbyint(float(c.rows) + float(c.rows) * c.ratio));
    // A record taken whole gives 48 + 12 = 60 rows, the height of the file. With the ratio taken
    // but the height refused it is 60 + 15 = 75, and with the window's own 0.35 it is 60 + 21 =
    // 81.
    EXPECT_EQ(Form().Image->Bitmap().size(), QSize(64, composed));
    // Followed by the settings that fell back to their defaults, if any.
    EXPECT_TRUE(Form().Label1->text().startsWith("File loaded record.jpg")) << Form().Label1->text().toStdString();
}

// The case name becomes the last part of the test name, so it has to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Records, RecordRestore, ::testing::ValuesIn(kRestores),
                         [](const auto& test) { return std::string(test.param.name); });

using LoadFailures = CommandTest;

TEST_F(LoadFailures, BrokenPacketIsReportedWithThePictureOpenedWhole)
{
    // Recognised as a packet by its opening instruction, then cut short.
    const QByteArray broken = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>";
    const QString path = Path("broken.jpg");
    WriteAll(path, WithXmpSegment(Encoded(Stripes(64, 48)), broken));
    // Despite its wording this text must be gone afterwards: the picture did open, and its
    // unreadable caption leaves the text box empty.
    Form().Memo1->SetText(QStringLiteral("kept"));
    Load(path);

    ASSERT_EQ(Errors().size(), 1);
    // The wording is left open, since it comes from the XML error; that something is said is
    // enough.
    EXPECT_FALSE(Errors()[0].isEmpty());
    EXPECT_EQ(Form().FDocument.FileName, path);
    EXPECT_EQ(AsRgb32(Form().FDocument.OriginalPicture), AsRgb32(Decoded(path)));
    // The packet stays the template, so that a save cannot drop what it holds.
    EXPECT_EQ(Form().FDocument.PacketText, broken.toStdString());
    EXPECT_EQ(Form().Memo1->Text(), "");
    // The 48 picture rows plus a bar of 10, laid out with the settings of a fresh window, since
    // the packet could not supply others.
    EXPECT_EQ(Form().Image->Bitmap().size(), QSize(64, 58));
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - broken.jpg");
    EXPECT_EQ(Form().Label1->text(), "File loaded broken.jpg - not restored: caption record unreadable");
}

TEST_F(LoadFailures, CaptionElementHoldingMoreThanTextIsReported)
{
    const QString path = Path("nested.jpg");
    // An element between two pieces of text makes the caption more than one text node, although
    // the XML itself is well formed.
    WriteAll(path, WithXmpSegment(Encoded(Stripes(64, 48)),
                                  QByteArray::fromStdString(RecordPacket("a<rdf:Bag/>b", std::nullopt))));
    Load(path);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].contains("single text node")) << Errors()[0].toStdString();
    EXPECT_EQ(Form().Label1->text(), "File loaded nested.jpg - not restored: caption record unreadable");
}

// A failed open changes nothing: title, picture, caption, settings, and the
// name the next save proposes.
struct FailedOpenCase {
    // Serves as the name of the file on disk and appears again in the expected message.
    const char* name;
    QByteArray bytes;
    const char* message;
};

// The first file fails because it is no picture at all, the second because of the size its header
// announces. The table is filled before main runs, so PngAnnouncing must work without an
// application object.
const FailedOpenCase kFailedOpens[] = {
    {"junk.jpg", "this is not a picture", "Cannot open picture junk.jpg: "},
    {"huge.png", PngAnnouncing(40000, 40000), "Cannot open picture huge.png: "},
};

class FailedOpen : public CommandTest, public ::testing::WithParamInterface<FailedOpenCase> {};

TEST_P(FailedOpen, LeavesTheWindowAsItWas)
{
    // A good picture is opened and then changed first, so that there is a caption, a setting and a
    // file name to lose.
    WriteAll(Path("good.png"), Encoded(Stripes(64, 48), "PNG"));
    Load(Path("good.png"));
    Form().Memo1->SetText(QStringLiteral("typed"));
    Form().btnPlace->click();
    // QImage shares its data until one side writes, so these copies keep the old pixels even if
    // the window later paints into its own.
    const QImage picture = Form().FDocument.OriginalPicture;
    const QImage shown = Form().Image->Bitmap();
    const QString title = Form().windowTitle();

    const QString path = Path(GetParam().name);
    WriteAll(path, GetParam().bytes);
    Load(path);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith(GetParam().message)) << Errors()[0].toStdString();
    EXPECT_EQ(Form().FDocument.FileName, Path("good.png"));
    EXPECT_EQ(Form().FDocument.OriginalPicture, picture);
    EXPECT_EQ(Form().Image->Bitmap(), shown);
    EXPECT_EQ(Form().Memo1->Text(), "typed");
    EXPECT_EQ(Form().FDocument.Settings.BarPosition, EBarPosition::Above);
    EXPECT_EQ(Form().windowTitle(), title);
    EXPECT_EQ(Form().Label1->text(), "File loaded good.png");

    // The next save proposes the picture shown, not the file that failed.
    Prompts().DialogAnswers.push_back(std::nullopt);
    Form().btnSave->click();
    // Both loads went through the open dialog, so the save dialog is the third, at index 2. Its
    // proposal is the shown picture's path with the suffix changed to jpg.
    ASSERT_EQ(Prompts().Dialogs.size(), 3u);
    EXPECT_EQ(Prompts().Dialogs[2].ProposedName, Path("good.jpg"));
}

// No name generator here: the case names contain a dot, which a test name may not, so the cases go
// by their index.
INSTANTIATE_TEST_SUITE_P(Files, FailedOpen, ::testing::ValuesIn(kFailedOpens));

TEST_F(LoadFailures, TruncatedJpegIsShownAndCalledDamaged)
{
    const QByteArray whole = Encoded(Stripes(64, 256));
    // The front half keeps the header with the dimensions and loses later picture data, so the
    // full size of 64 x 256 is still known.
    WriteAll(Path("cut.jpg"), whole.left(whole.size() / 2));
    Load(Path("cut.jpg"));
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("cut.jpg is damaged: ")) << Errors()[0].toStdString();
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(64, 256));
    EXPECT_TRUE(Form().Label1->text().startsWith("File damaged cut.jpg: ")) << Form().Label1->text().toStdString();
}

} // namespace
} // namespace qm::test
