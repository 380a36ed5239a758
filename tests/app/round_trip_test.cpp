// A picture saved with its caption and settings, then opened again: the bar
// comes off, the caption and every setting come back, and the record in the
// file is the one the program writes.

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>

#include <bit>
#include <cstdint>

namespace qm::test {
namespace {

// The default locale for the test's duration.
class LocaleGuard {
public:
    // A default-constructed QLocale is the current default, so previous_ holds the old locale
    // before the body replaces it. Guards must end in reverse order of creation, as block scopes
    // ensure.
    explicit LocaleGuard(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(previous_); }
    // A copy would set the default back at its own end, while the first guard is still in scope.
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    QLocale previous_;
};

// Compared whole, so the order counts as well as the values, and index 2 must stay the alignment.
// The stored numbers are scaled by 100000: the float 0.2f is 0.200000002980232..., which gives
// 20000.0002980232, and a scale of 50 gives 5000000.
const std::vector<std::string> kWorkedExampleItems = {
    "pos=0",
    "height=",
    "textalign=0",
    "fontsize=",
    "software=Quillmark v0.0.0.2b",
    "url=https://quillmark.app",
    "barratio=20000.0002980232",
    "originalheight=1200",
    "scale=5000000",
    "margins=200000",
};

// QImage's comparison fails for images of different formats even when their pixels agree, so both
// sides are brought to one format first.
QImage AsRgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

using SavedRecord = CommandTest;

TEST_F(SavedRecord, StartSettingsGiveTheWorkedExampleAndKeepTheTemplate)
{
    // Pins the number format, so that the expected items do not depend on the locale of the
    // machine that runs the test.
    LocaleGuard c(QLocale::c());
    Save(Path("start.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    const std::optional<QByteArray> packet = XmpPacketOf(ReadAll(Path("start.jpg")));
    ASSERT_TRUE(packet);
    const StoredRecord record = RecordOf(*packet);
    EXPECT_EQ(record.Items, kWorkedExampleItems);
    // An empty caption leaves dc:description as the photo had it: the
    // template has none to give back.
    EXPECT_EQ(record.CaptionElementText, std::nullopt);
    // The template's other properties travel with the record.
    EXPECT_TRUE(packet->contains("photoshop:AuthorsPosition=\"Moorwatch\""));
    EXPECT_TRUE(packet->contains("stEvt:softwareAgent=\"Corvell Quillpage v2.0.0b\""));
    EXPECT_TRUE(packet->startsWith("<?xpacket begin=\"\xEF\xBB\xBF\""));

    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - start.jpg");
    EXPECT_EQ(Form().Label1->text(), "File saved start.jpg");
    // The bar is part of the saved pixels: 1200 rows of picture and 1200 x 0.2 = 240 rows of bar.
    EXPECT_EQ(Decoded(Path("start.jpg")).size(), QSize(1600, 1440));
}

TEST_F(SavedRecord, CaptionIsStoredEscapedAndSavingTwiceGivesTheSameRecord)
{
    Form().Memo1->SetText(QStringLiteral("A & B\nx<y>z"));
    Save(Path("first.jpg"));
    Save(Path("second.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    const std::optional<QByteArray> first = XmpPacketOf(ReadAll(Path("first.jpg")));
    const std::optional<QByteArray> second = XmpPacketOf(ReadAll(Path("second.jpg")));
    ASSERT_TRUE(first && second);
    // Each save starts again from the template, not from the file before.
    EXPECT_EQ(*first, *second);
    // Looks at the raw bytes of the packet, since the parsed caption below would not show how the
    // characters were escaped. The line break is stored as it is.
    EXPECT_TRUE(first->contains(">A &amp; B\nx&lt;y&gt;z<"));
    EXPECT_EQ(RecordOf(*first).CaptionElementText, "A & B\nx<y>z");
}

TEST_F(SavedRecord, SecondSaveOfALoadedPictureUpdatesItsItemsInPlace)
{
    LocaleGuard c(QLocale::c());
    Save(Path("once.jpg"));
    // After the load the next save starts from the record of once.jpg, no longer from the start
    // template.
    Load(Path("once.jpg"));
    Form().btnAlignRight->click();
    Save(Path("twice.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    std::vector<std::string> expected = kWorkedExampleItems;
    // Only this item may differ. An item appended a second time would make the lists unequal, and
    // so would an original height of 1440, which a bar left on by the load would give.
    expected[2] = "textalign=2";
    EXPECT_EQ(RecordOf(*XmpPacketOf(ReadAll(Path("twice.jpg")))).Items, expected);
}

// One layout to save and load. The rows follow from a picture 1200 high: a ratio of 0.3 adds 360
// rows, 1560 in all, and with the bar above the picture starts at row 360; with the bar below it
// starts at row 0.
struct RoundTripCase {
    int position;
    float ratio;
    int firstPictureRow; // of the saved file
    int composedRows;
    const char* placeText;
};

const RoundTripCase kRoundTrips[] = {
    {0, 0.2f, 0, 1440, "Place Down"},
    {1, 0.2f, 240, 1440, "Place Up"},
    {1, 0.3f, 360, 1560, "Place Up"},
    {0, 0.45f, 0, 1740, "Place Down"},
};

class RoundTrip : public CommandTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, PictureComesBackWithoutItsBarAndEverySettingIsRestored)
{
    const RoundTripCase& c = GetParam();
    TForm1& form = Form();
    const QImage start = form.FDocument.OriginalPicture;
    if (c.position == 1)
        form.btnPlace->click();
    // Writing the setting does not compose the picture again; the ImageResized call after it does,
    // and the assertion on the bitmap's height relies on that.
    form.FDocument.Settings.BarRatio = c.ratio;
    form.ImageResized(form.Image);
    form.Memo1->SetText(QStringLiteral("Harbour at dawn & dusk\n  second line <b>"));
    form.TrackBar1->SetValue(80);
    form.TrackBar2->SetValue(7);
    form.btnAlignCenter->click();
    ASSERT_EQ(form.Image->Bitmap().height(), c.composedRows);
    Save(Path("captioned.jpg"));

    // Another state before the load, so that every restored value shows.
    if (c.position == 1)
        form.btnPlace->click();
    form.FDocument.Settings.BarRatio = 0.6f;
    form.Memo1->SetText(QStringLiteral("something else"));
    form.TrackBar1->SetValue(10);
    form.TrackBar2->SetValue(20);
    form.btnAlignRight->click();
    Load(Path("captioned.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    const QImage file = Decoded(Path("captioned.jpg"));
    ASSERT_EQ(file.size(), QSize(1600, c.composedRows));
    ASSERT_EQ(form.FDocument.OriginalPicture.size(), start.size());
    // JPEG is lossy, so the restored picture is compared with the rows cut from the decoded file,
    // not with the picture from before the save.
    EXPECT_EQ(AsRgb32(form.FDocument.OriginalPicture), AsRgb32(file.copy(0, c.firstPictureRow, 1600, 1200)));

    EXPECT_EQ(form.Memo1->Text(), "Harbour at dawn & dusk\n  second line <b>");
    EXPECT_EQ(StoredBarPosition(form.FDocument.Settings.BarPosition), c.position);
    EXPECT_EQ(form.btnPlace->text(), c.placeText);
    // Compares the bits, with no tolerance: the ratio goes through decimal text and must come back
    // as the very same float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(form.FDocument.Settings.BarRatio), std::bit_cast<std::uint32_t>(c.ratio));
    EXPECT_EQ(form.TrackBar1->Value(), 80);
    EXPECT_EQ(form.TrackBar2->Value(), 7);
    EXPECT_EQ(form.FDocument.Settings.TextAlign, 1);
    EXPECT_TRUE(form.btnAlignCenter->IsPressed());
    EXPECT_FALSE(form.btnAlignRight->IsPressed());
    // The view shows the restored picture with a fresh bar.
    EXPECT_EQ(form.Image->Bitmap().size(), QSize(1600, c.composedRows));
    EXPECT_EQ(form.FDocument.FileName, Path("captioned.jpg"));
    EXPECT_EQ(form.windowTitle(), "Quillmark v0.0.0.2b - captioned.jpg");
    EXPECT_EQ(form.Label1->text(), "File loaded captioned.jpg");
}

INSTANTIATE_TEST_SUITE_P(Places, RoundTrip, ::testing::ValuesIn(kRoundTrips));

using LocaleNumbers = CommandTest;

TEST_F(LocaleNumbers, ARecordReadsTheSameUnderEveryLocale)
{
    {
        // German writes decimals with a comma; the record must have a point all the same.
        LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
        Form().btnPlace->click();
        Form().TrackBar1->SetValue(75);
        Save(Path("comma.jpg"));
        const StoredRecord record = RecordOf(*XmpPacketOf(ReadAll(Path("comma.jpg"))));
        EXPECT_NE(std::find(record.Items.begin(), record.Items.end(), "barratio=20000.0002980232"),
                  record.Items.end());
    }
    {
        LocaleGuard c(QLocale::c());
        Form().FDocument.Settings.BarRatio = 0.5f;
        // Switches the bar back below the picture, so that the Above expected after the load can
        // only come from the file.
        Form().btnPlace->click();
        Form().TrackBar1->SetValue(10);
        Load(Path("comma.jpg"));
        EXPECT_EQ(Form().FDocument.Settings.BarRatio, 0.2f);
        // The file is 1440 rows high; a ratio misread here would cut off the wrong number of rows.
        EXPECT_EQ(Form().FDocument.OriginalPicture.height(), 1200);
        EXPECT_EQ(Form().FDocument.Settings.BarPosition, EBarPosition::Above);
        EXPECT_EQ(Form().TrackBar1->Value(), 75);
    }
    {
        // As a save under a comma-decimal locale once wrote it, read under
        // the other one.
        LocaleGuard c(QLocale::c());
        QByteArray packet = *XmpPacketOf(ReadAll(Path("comma.jpg")));
        packet.replace("barratio=20000.0002980232", "barratio=20000,0002980232");
        packet.replace("scale=7500000", "scale=7500000,0");
        // The pixels stay those of comma.jpg and only the packet is exchanged, so the expected
        // values are the same as in the block before.
        WriteAll(Path("old-comma.jpg"), WithXmpSegment(ReadAll(Path("comma.jpg")), packet));
        // Moves the values away again, since the load before has already left 0.2 and 75 in the
        // form.
        Form().FDocument.Settings.BarRatio = 0.5f;
        Form().TrackBar1->SetValue(10);
        Load(Path("old-comma.jpg"));
        EXPECT_EQ(Form().FDocument.Settings.BarRatio, 0.2f);
        EXPECT_EQ(Form().FDocument.OriginalPicture.height(), 1200);
        EXPECT_EQ(Form().TrackBar1->Value(), 75);
    }
    // No block clears the errors, so this covers the save and both loads.
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

} // namespace
} // namespace qm::test
