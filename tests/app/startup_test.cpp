// The window right after start: controls, their settings, the fields and the
// first layout.

#include "app/support/Window.h"

#include "description/Template.h"
#include "files/StartPicture.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TrackBar.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>

#include <bit>
#include <cstdint>

namespace qm::test {
namespace {

using StartUp = WindowTest;

// These tests check the window as it stands before the user has done anything: the place and state
// of its controls, the start values of the document and the dialogs, and the text box laid over
// the start picture's bar. Almost all of them read the form that the fixture provides, and a few
// resize it or change its title. Many numbers depend on each other, since the client area, the
// picture, the bar ratio and the track bars' start values together decide where everything lies. A
// change to one of them usually has to be followed through several tests.
TEST_F(StartUp, WindowCaptionNameAndClientSize)
{
    EXPECT_EQ(Form().objectName(), "Form1");
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b");
    EXPECT_EQ(Form().size(), QSize(640, 572));
    // The picture's 550 rows and the status bar's 22 make up the window's 572.
    EXPECT_EQ(Form().Image->geometry(), QRect(0, 0, 640, 550));
    EXPECT_EQ(Form().StatusBar1->geometry(), QRect(0, 550, 640, 22));
    EXPECT_EQ(Form().Label1->text(), "Open a picture (Ctrl+O), or drop one here");
}

// Only what differs between the buttons is listed. Their top of 2 and their size of 18 x 18 are
// the same for all and stand in the test.
struct ButtonCase {
    const char* name;
    int x;
    const char* hint;
    // This is the picture's name in the image list. The test gets it through the button's image
    // index, so a reordered list is noticed too.
    const char* image;
    // For the three alignment buttons the tag is the alignment that they choose: 0 left, 1 centre,
    // 2 right.
    int tag;
    bool toggle;
    bool pressed;
};

// The status bar from the right edge leftwards; btnPlace shows "up" once the
// bar has been put below the picture.
const ButtonCase kButtons[] = {
    {"btnAlignRight", 620, "Text Align to right", "ri", 2, true, false},
    {"btnAlignCenter", 598, "Text Align to Center", "ce", 1, true, false},
    {"btnAlignLeft", 576, "Text Align to Left", "le", 0, true, true},
    {"btnPlace", 554, "Description Bar on Bottom", "up", 0, true, false},
    {"btnSave", 532, "Save Image", "save", 0, false, false},
    {"btnLoad", 510, "Load Image", "open", 0, false, false},
};

TEST_F(StartUp, StatusBarButtons)
{
    for (const ButtonCase& c : kButtons) {
        SCOPED_TRACE(c.name);
        auto* b = Form().StatusBar1->findChild<TSpeedButton*>(QLatin1String(c.name));
        // This ends the whole test and not just this round, because every check after it uses the
        // pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->geometry(), QRect(c.x, 2, 18, 18));
        EXPECT_EQ(b->Hint(), QLatin1String(c.hint));
        EXPECT_EQ(Form().ImageList1->Name(b->ImageIndex()), QLatin1String(c.image));
        EXPECT_FALSE(Form().ImageList1->Picture(b->ImageIndex()).isNull());
        EXPECT_EQ(b->Tag(), c.tag);
        EXPECT_EQ(b->StaysPressed(), c.toggle);
        EXPECT_EQ(b->IsPressed(), c.pressed);
    }
    // The text names where the bar is now, while the button's picture, up, shows where a click
    // would move it.
    EXPECT_EQ(Form().btnPlace->text(), "Place Down");
}

TEST_F(StartUp, TrackBarsAndLabel)
{
    struct Case {
        TTrackBar* bar;
        int x;
        float min, max, value;
    };
    // The parts of the status bar follow from right to left. TrackBar1 covers 406 to 506, just
    // before the load button at 510, and TrackBar2 covers 302 to 402. The next button ends at 298,
    // again 4 before its neighbour.
    for (const Case& c : {Case{Form().TrackBar1, 406, 1, 200, 50}, Case{Form().TrackBar2, 302, 1, 30, 2}}) {
        SCOPED_TRACE(c.bar->objectName().toStdString());
        EXPECT_EQ(c.bar->parentWidget(), Form().StatusBar1);
        EXPECT_EQ(c.bar->x(), c.x);
        EXPECT_EQ(c.bar->width(), 100);
        EXPECT_EQ(c.bar->Min(), c.min);
        EXPECT_EQ(c.bar->Max(), c.max);
        EXPECT_EQ(c.bar->Value(), c.value);
    }
    // The status ends where the album's buttons begin.
    EXPECT_EQ(Form().btnPrevious->geometry(), QRect(258, 2, 18, 18));
    EXPECT_EQ(Form().btnNext->geometry(), QRect(280, 2, 18, 18));
    // The label ends at 256, 2 before the previous button at 258.
    EXPECT_EQ(Form().Label1->geometry(), QRect(0, 0, 256, 22));
}

TEST_F(StartUp, InANarrowWindowTheStatusRunsUnderNoControlAndKeepsRoom)
{
    // In the narrower cases the status gets the window's width less 384, plus whatever the track
    // bars give up. At 500 that is 116 + 2 * (100 - 78) = 160, and at 400 it is 16 + 2 * (100 -
    // 40) = 136. The track bars stop at 40, so at 200 the sum is -64 and the label's width becomes
    // 0.
    const struct {
        QSize size;
        int statusWidth;
        int trackBarWidth;
    } cases[] = {
        {QSize(640, 572), 256, 100},
        {QSize(1200, 600), 417, 100},
        // The track bars narrow, so that the status keeps room for a few words.
        {QSize(400, 300), 136, 40},
        {QSize(500, 300), 160, 78},
        // Too narrow for all: the status gives way.
        {QSize(200, 150), 0, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        Form().resize(c.size);
        // Layout work that was posted by the resize has to run before the geometry is read.
        QCoreApplication::processEvents();
        const QRect status = Form().Label1->geometry();
        EXPECT_EQ(status.width(), c.statusWidth);
        // Only the sum of both widths is compared, so this does not tell whether they are equal.
        EXPECT_EQ(Form().TrackBar1->width() + Form().TrackBar2->width(), 2 * c.trackBarWidth);
        // Only direct children are taken, because their geometry is in the status bar's
        // coordinates like the label's. A widget inside a track bar would report a position
        // relative to the track bar.
        for (QWidget* w : Form().StatusBar1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w != Form().Label1 && w->isVisible()) {
                // A label without any width covers nothing, so it passes without a comparison.
                EXPECT_TRUE(status.isEmpty() || !status.intersects(w->geometry())) << w->objectName().toStdString();
            }
        }
    }
}

TEST_F(StartUp, ImageListHoldsTheSevenImagesByName)
{
    // The order matters as well as the names, since the buttons refer to their pictures by index.
    const char* names[] = {"down", "up", "ce", "le", "ri", "open", "save"};
    ASSERT_EQ(Form().ImageList1->Count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Form().ImageList1->Name(i), QLatin1String(names[i]));
        // An icon may report a smaller size than it was asked for, so this catches a picture that
        // cannot fill 16 x 16.
        const QSize sizes = Form().ImageList1->Picture(i).actualSize(QSize(16, 16));
        EXPECT_EQ(sizes, QSize(16, 16)) << names[i];
    }
    // Each picture differs from the others.
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j)
            EXPECT_NE(Form().ImageList1->Picture(i).pixmap(16).toImage(),
                      Form().ImageList1->Picture(j).pixmap(16).toImage())
                << names[i] << " " << names[j];
}

TEST_F(StartUp, FieldsHoldTheirStartValues)
{
    // The bits are those of 0.2 as a float. Comparing them demands exactly this value, with no
    // rounding on the way.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Form().FDocument.Settings.BarRatio), 0x3E4CCCCDu);
    EXPECT_EQ(Form().FHoldRatio, 0.0f);
    EXPECT_EQ(Form().FDocument.Settings.TextAlign, 0);
    // No handle is being dragged yet, so there is no picked edge and the press position is still
    // zero.
    EXPECT_EQ(Form().FPickedEdge, nullptr);
    EXPECT_EQ(Form().FPressPos.X, 0.0f);
    EXPECT_EQ(Form().FPressPos.Y, 0.0f);
    EXPECT_TRUE(Form().FDocument.FileName.isEmpty());
    // The original picture is the start picture, transparency and all.
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(1600, 1200));
    EXPECT_TRUE(Form().FDocument.OriginalPicture.hasAlphaChannel());
    // QImage compares the contents, so a picture made anew for the test can be equal to the one
    // the form holds.
    EXPECT_EQ(Form().FDocument.OriginalPicture, MakeStartPicture());
}

TEST_F(StartUp, MemoHasTheMarginsOfTrackBar2ScaleOneLeftAlignmentAndItsStyle)
{
    TMemo& memo = *Form().Memo1;
    EXPECT_EQ(memo.parentWidget(), Form().Rectangle1);
    EXPECT_TRUE(memo.Text().isEmpty());
    // The preview shows the margins that a save paints.
    EXPECT_EQ(memo.Margins(), QMarginsF(2, 2, 2, 2));
    // The text scale is the track bar's value divided by 50, and TrackBar1 starts at 50.
    EXPECT_EQ(memo.Scale(), 1.0f);
    EXPECT_EQ(memo.TextAlign(), Qt::AlignLeft);
    EXPECT_EQ(memo.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(memo.StyleLookup(), "Memo1Style1");
    EXPECT_EQ(memo.palette().color(QPalette::Text).rgba(), 0xFF000000u);
    // Colours are written with alpha first: the text is opaque black, and the selection is about
    // half transparent.
    EXPECT_EQ(memo.palette().color(QPalette::Highlight).rgba(), 0x7F2A96FFu);
    // The memo lies over the bar that is already part of the picture. Its base colour is fully
    // transparent and its viewport does not fill itself, so that the bar shows through.
    EXPECT_EQ(memo.palette().color(QPalette::Base).alpha(), 0);
    EXPECT_FALSE(memo.viewport()->autoFillBackground());
}

TEST_F(StartUp, TemplatesDialogsAndStyleBook)
{
    EXPECT_EQ(Form().FDocument.PacketText, BuiltInPacketTemplate());

    // The open and the save dialog are held to one list, in this order.
    const QStringList filters{"JPEG File (*.jpg)",  "PNG File (*.png)",  "Bitmap File (*.bmp)",
                              "HEIF File (*.heic *.heif *.hif)", "AVIF File (*.avif)", "WebP File (*.webp)", "TIFF File (*.tif *.tiff)"};
    EXPECT_EQ(Form().OpenDialog1->windowTitle(), "Pick image to load");
    EXPECT_EQ(Form().OpenDialog1->nameFilters(), filters);
    EXPECT_EQ(Form().OpenDialog1->defaultSuffix(), "jpg");
    EXPECT_EQ(Form().OpenDialog1->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(Form().OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(Form().SaveDialog1->windowTitle(), "Please specify name of image to save");
    EXPECT_EQ(Form().SaveDialog1->nameFilters(), filters);
    EXPECT_EQ(Form().SaveDialog1->defaultSuffix(), "jpg");
    EXPECT_EQ(Form().SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_NE(Form().findChild<QObject*>("StyleBook1"), nullptr);
}

TEST_F(StartUp, TextBoxAndHandlesLieOverTheBar)
{
    // Start-up's relayout: 1600 x 1440 shown 611 x 550 from x 14; the bar's
    // 240 of 1440 rows are the bottom 91.67 units.
    EXPECT_EQ(Form().Image->Bitmap().size(), QSize(1600, 1440));
    // The picture is 1600 * 550 / 1440 = 611 units wide. Centred in 640 it would start at 14.5,
    // and the expected position is the whole number below.
    EXPECT_EQ(Form().Rectangle1->X(), 14.0f);
    // The vertical values are not rounded to whole units: the bar starts at 458.33, and its 91.67
    // reach down to 550.
    EXPECT_FLOAT_EQ(Form().Rectangle1->Y(), 1200 * 550 / 1440.0f);
    EXPECT_EQ(Form().Rectangle1->Width(), 611.0f);
    EXPECT_FLOAT_EQ(Form().Rectangle1->Height(), 240 * 550 / 1440.0f);
    EXPECT_FALSE(Form().Rectangle1->Fill().has_value());
    EXPECT_TRUE(Form().Rectangle1->StrokeDashed());
    EXPECT_FALSE(Form().Rectangle1->HitTest());
    for (TRectangleShape* e : {Form().Edge1, Form().Edge2, Form().Edge3, Form().Edge4, Form().Edge5, Form().Edge6,
                               Form().Edge7, Form().Edge8}) {
        EXPECT_EQ(e->parentWidget(), Form().Rectangle1);
        // The fill is optional, and an empty one is not equal to any colour, so this also fails
        // for a handle without a fill.
        EXPECT_EQ(e->Fill(), 0xFFE0E0E0u);
        EXPECT_EQ(e->Width(), 6.0f);
        EXPECT_EQ(e->Height(), 6.0f);
    }
    // Shown without its file name until a file is opened.
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b");
}

// The files need not exist, since only the title is set. The name keeps its extension, its
// capitals and its spaces.
TEST_F(StartUp, CaptionNamesTheFileWithoutItsFolder)
{
    const struct {
        const char* path;
        const char* caption;
    } cases[] = {
        {"/pics/cat.jpg", "Quillmark v0.0.0.2b - cat.jpg"},
        {"relative/dir/Photo 1.PNG", "Quillmark v0.0.0.2b - Photo 1.PNG"},
        {"cat.bmp", "Quillmark v0.0.0.2b - cat.bmp"},
    };
    for (const auto& c : cases) {
        Form().ShowFileInCaption(QString::fromUtf8(c.path));
        EXPECT_EQ(Form().windowTitle(), QString::fromUtf8(c.caption));
    }
}

TEST(StartPicture, IsAFolderAndCameraOnTransparency)
{
    // This test has no fixture to create the application, and one has to exist before the picture
    // is made.
    EnsureApplication();
    const QImage picture = MakeStartPicture();
    EXPECT_EQ(picture.size(), QSize(1600, 1200));
    // With a ratio of 1 the size above is in real pixels.
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    // The corner is transparent and the centre is opaque, so the test would notice both a filled
    // background and an empty picture.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(800, 600)), 255);
}

} // namespace
} // namespace qm::test
