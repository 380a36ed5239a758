/*
 * Builds the main window, connects its controls to their handlers and keeps the title, the status
 * text and the mark for unsaved changes. The constructor creates the controls, places them,
 * connects them and only then runs FormCreate, and each step needs the ones before it. FDocument
 * is the shared state: the sliders and the picture view start from it, and typing in the memo
 * writes the caption back. The title is put together from the file's part and FModified, and
 * closing the window goes through MayLeaveChanges, which may run a save first.
 */
#include "app/Unit1.h"

#include "app/Album.h"
#include "app/ButtonImages.h"
#include "files/TextBridge.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/FileFilter.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/StyleBook.h"
#include "platform/ui/TrackBar.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>

#include <optional>
#include <string>
#include <utility>

namespace qm {
namespace {

constexpr int kClientWidth = 640;
// The status bar takes 22 of these rows, which leaves 550 for the picture view at the start.
constexpr int kClientHeight = 572;
constexpr int kStatusBarHeight = 22;
constexpr QSize kButtonSize(18, 18);
constexpr QMargins kButtonMargins(2, 2, 2, 2);
constexpr QSize kTrackBarSize(100, 19);
constexpr QMargins kTrackBarMargins(2, 0, 2, 0);
constexpr QSize kLabelSize(417, 22);
// In a narrow window the track bars narrow down to this, so that the status
// keeps room for a few words.
constexpr int kLeastTrackBarWidth = 40;
constexpr int kLeastLabelWidth = 160;
// Room around the text box's frame for the handles that sit outside it: half
// a handle, and up to three where a flat box at the view's edge keeps its
// three rows apart.
constexpr int kFrameOverhang = 18;

const char* const kPictureFilter = "JPEG File|*.jpg|PNG File|*.png|Bitmap File|*.bmp|HEIF File|*.heic *.heif *.hif|"
                                   "AVIF File|*.avif|WebP File|*.webp|TIFF File|*.tif *.tiff";
const char* const kDefaultExtension = "*.jpg";
const char* const kMemo1Style = "Memo1Style1";

// The image is an index into the list. The album buttons pass -1 and no list, and get their icon
// from the caller.
TSpeedButton* MakeButton(QWidget* parent, const char* name, const char* hint, int image, int tag,
                         TImageList* images)
{
    auto* b = new TSpeedButton(parent);
    b->setObjectName(QLatin1String(name));
    b->SetHint(QLatin1String(hint));
    b->SetImages(images);
    b->SetImageIndex(image);
    b->SetTag(tag);
    return b;
}

TTrackBar* MakeTrackBar(QWidget* parent, const char* name, const TSettingRange& range, float value)
{
    auto* t = new TTrackBar(parent);
    t->setObjectName(QLatin1String(name));
    // The range goes in before the value, so that the value is set against the range it belongs
    // to.
    t->SetRange(range.Min, range.Max);
    t->SetValue(value);
    return t;
}

// Both dialogs share the filters and the default suffix; only name, title and mode differ.
QFileDialog* MakeFileDialog(QWidget* parent, const char* name, const char* title, QFileDialog::AcceptMode mode)
{
    auto* d = new QFileDialog(parent, QLatin1String(title));
    d->setObjectName(QLatin1String(name));
    d->setAcceptMode(mode);
    d->setNameFilters(NameFiltersFrom(QLatin1String(kPictureFilter)));
    d->setDefaultSuffix(DefaultSuffixFrom(QLatin1String(kDefaultExtension)));
    return d;
}

QString ProgramTitle()
{
    // Built from pointer and length, so the name needs no terminating zero.
    return QString::fromUtf8(kSoftwareName.data(), qsizetype(kSoftwareName.size()));
}

TForm1::TChangesAnswer AskAboutChanges(QWidget* parent)
{
    const QMessageBox::StandardButton b = QMessageBox::question(
        parent, ProgramTitle(), QStringLiteral("The caption has changes that are not saved. Save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Whatever is neither Save nor Discard counts as Cancel, so dismissing the box loses nothing.
    return b == QMessageBox::Save ? TForm1::TChangesAnswer::Save
           : b == QMessageBox::Discard ? TForm1::TChangesAnswer::Discard
                                       : TForm1::TChangesAnswer::Cancel;
}

} // namespace

QString StartStatus()
{
    return QStringLiteral("Open a picture (Ctrl+O), or drop one here");
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), FDocument(StartCaptionDocument())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(ProgramTitle());
    resize(kClientWidth, kClientHeight);
    BuildControls();
    // Qt holds back the resize event of a hidden widget until it is shown, so the resize above
    // places nothing and the first arrangement is made by hand.
    ArrangeClient();
    BindEvents();
    BindKeyboard();
    FormCreate(this);
}

TForm1::~TForm1()
{
    // The child controls still exist here; QWidget's destructor deletes them after this body has
    // run.
    FormDestroy(this);
}

void TForm1::BuildControls()
{
    StyleBook1 = new TStyleBook(this);
    StyleBook1->setObjectName(QStringLiteral("StyleBook1"));
    // Registered before the memo is built, because the memo looks this style up by the same name
    // and dereferences the result.
    StyleBook1->AddMemoStyle(QLatin1String(kMemo1Style), TMemoStyle{});

    ImageList1 = new TImageList(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    FillButtonImages(*ImageList1);

    Image = new TImageView(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->SetBitmap(FDocument.OriginalPicture);

    // The text box is a child of the picture view, and the handles and the memo are children of
    // the text box, so they move along with it.
    Rectangle1 = new TRectangleShape(Image);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    Rectangle1->SetOverhang(kFrameOverhang);
    Rectangle1->SetFill(std::nullopt);
    Rectangle1->SetStrokeDashed(true);
    Rectangle1->SetHitTest(false);
    Rectangle1->setCursor(Qt::SizeAllCursor);
    Rectangle1->SetBounds(184, 256, 186, 50);

    // Pointers to the members let one loop fill them: i = 0 creates "Edge1" and stores it in
    // Edge1.
    TRectangleShape** edges[] = {&Edge1, &Edge2, &Edge3, &Edge4, &Edge5, &Edge6, &Edge7, &Edge8};
    for (int i = 0; i < 8; ++i) {
        auto* e = new TRectangleShape(Rectangle1);
        e->setObjectName(QStringLiteral("Edge%1").arg(i + 1));
        e->SetFill(kEdgeFill);
        e->setCursor(Qt::SizeAllCursor);
        e->SetBounds(0, 0, kEdgeSize, kEdgeSize);
        *edges[i] = e;
    }

    // Created after the handles, the memo would lie on top of them without the lower() below.
    Memo1 = new TMemo(Rectangle1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->ApplyStyle(QLatin1String(kMemo1Style), *StyleBook1->MemoStyle(QLatin1String(kMemo1Style)));
    // Handles over the memo, so that a handle moved inside the frame to stay
    // in view can still be grabbed.
    Memo1->lower();
    Rectangle1->LayoutChildren();

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    Label1 = new QLabel(StartStatus(), StatusBar1);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Clicks on the label are clicks on the status bar.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label1->setIndent(4);
    StatusBar1->AddLeft(Label1, kLabelSize, QMargins(), kLeastLabelWidth);

    // The image numbers follow the order of kButtonImageNames: 4 is "ri", 2 "ce", 3 "le", 0
    // "down", 6 "save" and 5 "open". Changing that order means changing these numbers. The tags 0,
    // 1 and 2 stand for left, centre and right.
    btnAlignRight = MakeButton(StatusBar1, "btnAlignRight", "Text Align to right", 4, 2, ImageList1);
    btnAlignCenter = MakeButton(StatusBar1, "btnAlignCenter", "Text Align to Center", 2, 1, ImageList1);
    btnAlignLeft = MakeButton(StatusBar1, "btnAlignLeft", "Text Align to Left", 3, 0, ImageList1);
    btnPlace = MakeButton(StatusBar1, "btnPlace", "Description Bar on Bottom", 0, 0, ImageList1);
    btnSave = MakeButton(StatusBar1, "btnSave", "Save Image", 6, 0, ImageList1);
    btnLoad = MakeButton(StatusBar1, "btnLoad", "Load Image", 5, 0, ImageList1);
    for (TSpeedButton* b : {btnAlignRight, btnAlignCenter, btnAlignLeft, btnPlace})
        b->SetStaysPressed(true);
    for (TSpeedButton* b : {btnAlignRight, btnAlignCenter, btnAlignLeft, btnPlace, btnSave, btnLoad})
        StatusBar1->AddRight(b, kButtonSize, kButtonMargins);

    // The sliders take their start values from the document's settings, so that both agree from
    // the beginning. Nothing is connected yet, so setting these values runs no handler.
    TrackBar1 = MakeTrackBar(StatusBar1, "TrackBar1", kTextScaleRange, FDocument.Settings.TextScale);
    TrackBar2 = MakeTrackBar(StatusBar1, "TrackBar2", kMarginsRange, FDocument.Settings.Margins);
    StatusBar1->AddRight(TrackBar1, kTrackBarSize, kTrackBarMargins, kLeastTrackBarWidth);
    StatusBar1->AddRight(TrackBar2, kTrackBarSize, kTrackBarMargins, kLeastTrackBarWidth);

    // The album's buttons, left of the styling controls; the tag is the step.
    btnNext = MakeButton(StatusBar1, "btnNext", "Next Picture in the Folder", -1, 1, nullptr);
    // The image list has no arrows to the sides, so these two buttons use the icons of the
    // platform's style.
    btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    btnPrevious = MakeButton(StatusBar1, "btnPrevious", "Previous Picture in the Folder", -1, -1, nullptr);
    btnPrevious->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    StatusBar1->AddRight(btnNext, kButtonSize, kButtonMargins);
    StatusBar1->AddRight(btnPrevious, kButtonSize, kButtonMargins);

    OpenDialog1 = MakeFileDialog(this, "OpenDialog1", "Pick image to load", QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setSizeGripEnabled(true);
    SaveDialog1 = MakeFileDialog(this, "SaveDialog1", "Please specify name of image to save", QFileDialog::AcceptSave);
}

void TForm1::ArrangeClient()
{
    const int w = width();
    const int h = height();
    // The status bar keeps its height at the lower edge, and the view takes all the rest, so only
    // the view grows with the window.
    StatusBar1->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
    Image->SetViewGeometry(QRect(0, 0, w, h - kStatusBarHeight));
}

void TForm1::resizeEvent(QResizeEvent*)
{
    ArrangeClient();
}

// Called once, after BuildControls, since it dereferences the controls; a second call would
// connect each handler twice. The handlers run through RunHandler, except for the memo's short
// one.
void TForm1::BindEvents()
{
    connect(Image, &TImageView::Resized, this, [this] { RunHandler([this] { ImageResized(Image); }); });
    connect(StatusBar1, &TStatusBar::Clicked, this, [this] { RunHandler([this] { StatusBar1Click(StatusBar1); }); });
    for (TSpeedButton* b : {btnAlignLeft, btnAlignCenter, btnAlignRight})
        connect(b, &QToolButton::clicked, this, [this, b] { RunHandler([this, b] { btnAlignClick(b); }); });
    connect(btnPlace, &QToolButton::clicked, this, [this] { RunHandler([this] { btnPlaceClicked(btnPlace); }); });
    connect(btnLoad, &QToolButton::clicked, this, [this] { RunHandler([this] { btnLoadClick(btnLoad); }); });
    connect(btnSave, &QToolButton::clicked, this, [this] { RunHandler([this] { btnSaveClick(btnSave); }); });
    for (TSpeedButton* b : {btnPrevious, btnNext})
        connect(b, &QToolButton::clicked, this, [this, b] { RunHandler([this, b] { btnAlbumClick(b); }); });
    setAcceptDrops(true);
    // From here on a change of a slider reaches its handler, also when code makes it.
    connect(TrackBar1, &TTrackBar::Changed, this, [this] { RunHandler([this] { TrackBar1Change(TrackBar1); }); });
    connect(TrackBar2, &TTrackBar::Changed, this, [this] { RunHandler([this] { TrackBar2Change(TrackBar2); }); });
    // The text box reports a new layout (its scale follows the view) as a
    // change of text too: only a new caption is something to save.
    connect(Memo1, &QTextEdit::textChanged, this, [this] {
        // The memo's text is turned into the document's form before the comparison, as the two can
        // only be compared in the same form. Code that sets FDocument.Caption before it fills the
        // memo with matching text therefore leaves the document unmarked.
        std::string caption = CaptionFromMemoText(Memo1->Text());
        if (caption == FDocument.Caption)
            return;
        FDocument.Caption = std::move(caption);
        SetModified(true);
    });

    // Pointer events of the window, the picture view, the text box, its
    // handles and the memo go through eventFilter (Unit1Pointer.cpp).
    for (QObject* o : std::initializer_list<QObject*>{this, Image, Rectangle1, Memo1, Memo1->viewport(), Edge1, Edge2,
                                                      Edge3, Edge4, Edge5, Edge6, Edge7, Edge8})
        o->installEventFilter(this);
}

void TForm1::FormCreate(QObject*)
{
    FPickedEdge = nullptr;
    // The text box previews the caption with the margins that a save paints.
    TrackBar2Change(TrackBar2);
    ShowTextAlign();
    SetBarPlace(EBarPosition::Below);
    // Stands last, so that a mark left by the steps above does not make a new window look changed.
    SetModified(false);
}

void TForm1::FormDestroy(QObject*)
{
    // Gives up the document's hold on the picture; QImage shares its pixels, so they are freed
    // once the last copy is gone.
    FDocument.OriginalPicture = QImage();
}

void TForm1::ShowFileInCaption(const QString& FileName)
{
    titleFile_ = FileName;
    // The number is formatted apart from the file name, so a "%1" in the name stays as it is. The
    // second of nine pictures gives " - b.jpg (2 of 9)"; a picture alone in its folder, or one not
    // found there, gets no number.
    titleName_ = QStringLiteral(" - ") + QFileInfo(FileName).fileName();
    if (const std::optional<TAlbumPlace> place = AlbumPlaceOf(FileName); place && place->Count > 1)
        titleName_ += QStringLiteral(" (%1 of %2)").arg(place->Number).arg(place->Count);
    // Set directly and not through SetModified, which returns early when the mark does not change
    // and would then leave the old file's name in the title.
    FModified = false;
    ShowTitle();
}

void TForm1::SetModified(bool Modified)
{
    // The memo calls this for each new caption, and only the first change after a save or a load
    // has to rebuild the title.
    if (Modified == FModified)
        return;
    FModified = Modified;
    ShowTitle();
}

void TForm1::ShowTitle()
{
    setWindowTitle(ProgramTitle() + titleName_ + (FModified ? QStringLiteral(" [modified]") : QString()));
}

void TForm1::ShowStatus(const QString& Text)
{
    Label1->setText(Text);
    // The label can be narrowed down to kLeastLabelWidth; the tool tip still shows the whole text.
    StatusBar1->setToolTip(Text);
}

void TForm1::SetChangesPrompt(std::function<TChangesAnswer()> prompt)
{
    // An empty function brings the message box back.
    changesPrompt_ = std::move(prompt);
}

// True when the caller may replace or close the document: nothing is unsaved, the user discards
// the changes, or a save has gone through. Ask before touching FDocument, since a save chosen here
// still needs it.
bool TForm1::MayLeaveChanges()
{
    if (!FModified)
        return true;
    const TChangesAnswer answer = changesPrompt_ ? changesPrompt_() : AskAboutChanges(this);
    if (answer == TChangesAnswer::Save)
        // A save that fails or is cancelled in its dialog leaves the changes
        // unsaved.
        RunHandler([this] { btnSaveClick(btnSave); });
    // FModified tells whether the save worked, so a successful save has to clear it. With Save
    // chosen and the file dialog cancelled it is still true, and the answer is false.
    return answer == TChangesAnswer::Discard || (answer == TChangesAnswer::Save && !FModified);
}

// An event that is not accepted keeps the window open. FSaving is tested first, so that the
// question is skipped during a save.
void TForm1::closeEvent(QCloseEvent* event)
{
    // Asked while a save runs, the question of what to do with the changes
    // would start a second save of the same file.
    event->setAccepted(!FSaving && MayLeaveChanges());
}

TPointF TForm1::PointerPosNow() const
{
    // Either source gives screen coordinates, which are then mapped to the window's own. They can
    // be negative, or beyond the window's size, when the pointer is outside it.
    const QPointF screen = screenPointer_ ? screenPointer_() : QPointF(QCursor::pos());
    const QPointF client = mapFromGlobal(screen);
    return TPointF{float(client.x()), float(client.y())};
}

void TForm1::SetScreenPointerSource(std::function<QPointF()> source)
{
    // An empty function makes PointerPosNow read the real cursor again.
    screenPointer_ = std::move(source);
}

} // namespace qm
