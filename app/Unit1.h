#pragma once
// The main window: the picture with its description bar, the text box with its
// eight handles over the bar, and the status bar with the styling controls.
//
// Every control is a Qt widget (or object) under its own name. The window
// edits one caption document (FDocument): the controls show it, and every
// handler changes the document first and the controls from it; they change
// bitmaps, positions and sizes and let Qt repaint.

#include "files/CaptionDocument.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>

class QFileDialog;
class QLabel;

namespace qm {

class TImageList;
class TImageView;
class TMemo;
class TRectangleShape;
class TSpeedButton;
class TStatusBar;
class TStyleBook;
class TTrackBar;

// What the status label says before the first open or save.
QString StartStatus();

// Side of a handle's square.
inline constexpr float kEdgeSize = 6;
// Fill of a handle, and of the one picked for a drag.
inline constexpr QRgb kEdgeFill = 0xFFE0E0E0;
inline constexpr QRgb kPickedEdgeFill = 0xFF008000;

// How often the window paints while it waits for work of its own (a save,
// the blocks coded ahead): often enough to look alive.
inline constexpr std::chrono::milliseconds kPaintEvery{40};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, owned by the window through Qt's parent chain.
    TStatusBar* StatusBar1;
    TSpeedButton* btnAlignRight;
    TSpeedButton* btnAlignCenter;
    TSpeedButton* btnAlignLeft;
    TSpeedButton* btnPlace;
    TSpeedButton* btnSave;
    TSpeedButton* btnLoad;
    // The previous and the next picture of the opened picture's folder.
    TSpeedButton* btnPrevious;
    TSpeedButton* btnNext;
    TTrackBar* TrackBar1;
    TTrackBar* TrackBar2;
    QLabel* Label1;
    TImageView* Image;
    TRectangleShape* Rectangle1;
    TRectangleShape* Edge1;
    TRectangleShape* Edge2;
    TRectangleShape* Edge3;
    TRectangleShape* Edge4;
    TRectangleShape* Edge5;
    TRectangleShape* Edge6;
    TRectangleShape* Edge7;
    TRectangleShape* Edge8;
    TMemo* Memo1;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    TImageList* ImageList1;
    TStyleBook* StyleBook1;

    // The window as a whole.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void ShowFileInCaption(const QString& FileName);
    // The caption or a setting changed (true), or the window shows them as
    // opened or saved (false); the window's title tells which.
    void SetModified(bool Modified);

    // Composition and display geometry.
    void ComposeBarImage(EBarPosition Position);
    bool GetImageDisplayRect(const QImage* Bitmap, TRectF& Rect) const;
    // The display rectangle of the bitmap that the picture view shows now,
    // found without making that bitmap's pixels.
    bool GetShownDisplayRect(TRectF& Rect) const;
    void ImageResized(QObject* Sender);
    void AlignMoveEdges();

    // Handles and pointer.
    void PickEdge(TRectangleShape* Edge);
    void Edge1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, float X, float Y);
    void FormMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, float X, float Y);
    void FormMouseMove(QObject* Sender, Qt::MouseButtons Shift, float X, float Y);
    void FormMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, float X, float Y);
    void StatusBar1Click(QObject* Sender);

    // Styling controls.
    void SelectTextAlign(std::int32_t Index);
    void SetBarPlace(EBarPosition Position);
    void btnAlignClick(QObject* Sender);
    void btnPlaceClicked(QObject* Sender);
    void TrackBar1Change(QObject* Sender);
    void TrackBar2Change(QObject* Sender);
    // The keyboard's way to do what a handle drag does: the bar taller by
    // Step of the picture's height (shorter for a negative Step).
    void StepBarRatio(float Step);

    // Open and save.
    void btnLoadClick(QObject* Sender);
    void btnSaveClick(QObject* Sender);
    // The previous (Step -1) or next (Step 1) picture of the opened
    // picture's folder, in the order of their names.
    void btnAlbumClick(QObject* Sender);
    void OpenAlbumNeighbour(int Step);
    // The open command after its dialog; also opens a file dropped onto the
    // window. The window changes only once the whole file has opened.
    void OpenPictureFile(const QString& FileName);
    // Makes an opened document the one shown: its picture, its packet as
    // the template, and the parts of its caption and settings that its
    // record restored; the settings it did not restore stay as they were.
    void ShowDocument(TCaptionDocument Document);

    // The screen pointer now, in the window's client coordinates. Reads
    // QCursor::pos() unless a source of screen positions has been set.
    TPointF PointerPosNow() const;
    void SetScreenPointerSource(std::function<QPointF()> source);

    // The question asked when the window closes, or another picture is
    // about to be opened, with changes not saved; a modal message box unless
    // replaced (an empty function restores it).
    enum class TChangesAnswer { Save, Discard, Cancel };
    void SetChangesPrompt(std::function<TChangesAnswer()> prompt);
    // True when nothing is unsaved or the user has saved or discarded it;
    // false when the user cancelled or the save did not happen.
    bool MayLeaveChanges();

    // The document shown and edited: the opened source (or the start
    // picture), its picture without the bar, its packet, and the caption and
    // settings as the user has them now. A save writes it as it is.
    TCaptionDocument FDocument;
    // The drag of a handle: the bar ratio and the pointer at the last press.
    float FHoldRatio = 0;
    TRectangleShape* FPickedEdge = nullptr;
    TPointF FPressPos;
    // The caption or a setting changed since start-up, the last open or the
    // last save (both of which end by naming their file in the caption).
    // Changed through SetModified only.
    bool FModified = false;
    // A save is running while the window paints: closing waits for it.
    bool FSaving = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls();
    void BindEvents();
    void ArrangeClient();
    void BindKeyboard();
    bool KeyFilter(QObject* watched, QEvent* event);
    void ShowTitle();
    // The status label's text; the status bar's tool tip holds it whole
    // where the label is too narrow for it.
    void ShowStatus(const QString& Text);
    void ShowOpenedStatus(const TCaptionDocument& Document);
    // The controls brought in line with the document's settings.
    void ShowBarPlace();
    void ShowTextAlign();
    TRectF ViewBounds() const;

    // The view in device pixels: what a scaled picture must cover.
    QSize ViewInDevicePixels() const;
    // A scaled picture decoded again at the larger scale the view now
    // shows, in the background; shown once it is ready (Unit1Scaled.cpp).
    void RescaleForView();
    // A save waits for the photo's blocks coded at its open, saying so in
    // the status and keeping the window painted meanwhile.
    void WaitForCodingAhead(const QString& FileName);
    // A save that takes a while (a HEIF or AVIF encoded anew, a photo
    // decoded whole) runs on a thread of its own while the window paints and
    // says so; nothing typed or clicked meanwhile reaches the window.
    TSaveNotes SaveWhilePainting(const QString& fileName);

    std::function<QPointF()> screenPointer_;
    std::function<TChangesAnswer()> changesPrompt_;
    // The file that the title names, and what the title says of it (its
    // name and its place in its folder); empty before any open or save.
    QString titleFile_;
    QString titleName_;
    // The eighths a scaled picture is being decoded at now, 0 when none.
    int rescaling_ = 0;
    // Last, so that it goes first: the window waits for a decode under way.
    std::future<void> rescale_;
};

} // namespace qm
