// Composition of picture and description bar, and the layout of the text box
// and its handles over the bar.

#include "app/Unit1.h"

#include "description/BarGeometry.h"
#include "platform/paint/CaptionPainter.h"
#include "platform/paint/ComposedBitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Shape.h"

#include <algorithm>

namespace qm {
namespace {

constexpr float kEdgeHalf = kEdgeSize / 2;

// Where each handle sits on the text box's frame, as fractions of its width
// and height; Edge1 to Edge8 run clockwise from the top-left corner.
struct HandlePoint {
    float fx;
    float fy;
};
constexpr HandlePoint kHandlePoints[8] = {{0, 0}, {0.5f, 0}, {1, 0},    {1, 0.5f},
                                          {1, 1}, {0.5f, 1}, {0, 1},    {0, 0.5f}};

float Within(float value, float low, float high)
{
    return std::max(low, std::min(value, high));
}

// Where the handles sit along one side of the text box: centred on its two
// edges and its middle, as long as the view shows them whole there and they
// do not cover each other; otherwise moved inwards, or apart, by as little
// as that takes.
struct HandleAxis {
    float nearSide;
    float middle;
    float farSide;

    float At(float fraction) const { return fraction == 0 ? nearSide : fraction == 1 ? farSide : middle; }
};

HandleAxis PlaceHandles(float size, float low, float high)
{
    // Room for the middle handle between the two edges' handles.
    constexpr float kApart = 2 * kEdgeSize;
    const float last = high - kEdgeSize;
    float nearSide = Within(-kEdgeHalf, low, last);
    float farSide = Within(size - kEdgeHalf, low, last);
    if (farSide - nearSide < kApart) {
        const float centre = (nearSide + farSide) / 2;
        nearSide = centre - kApart / 2;
        farSide = centre + kApart / 2;
        if (farSide > last) {
            nearSide -= farSide - last;
            farSide = last;
        }
        if (nearSide < low) {
            farSide += low - nearSide;
            nearSide = low;
        }
    }
    return HandleAxis{nearSide, (nearSide + farSide) / 2, farSide};
}

} // namespace

void TForm1::ComposeBarImage(EBarPosition Position)
{
    const QImage& picture = FDocument.OriginalPicture;
    if (picture.isNull())
        return;
    DescriptionSettings settings = FDocument.Settings;
    settings.BarPosition = Position;
    const TBarGeometry g = BarGeometryOf(picture.width(), picture.height(), settings);
    // Held as its parts: the view shows it from the picture's own rows, and
    // its full-resolution pixels are made only for whoever reads them.
    Image->SetBitmap(TComposedBitmap(picture, g.PictureTop, g.ComposedRows));
}

bool TForm1::GetImageDisplayRect(const QImage* Bitmap, TRectF& Rect) const
{
    if (Bitmap == nullptr || Bitmap->isNull())
        return false;
    Rect = Image->DisplayRectIn(*Bitmap, ViewBounds());
    return true;
}

bool TForm1::GetShownDisplayRect(TRectF& Rect) const
{
    if (!Image->HasBitmap())
        return false;
    Rect = Image->DisplayRectOfBitmap(ViewBounds());
    return true;
}

TRectF TForm1::ViewBounds() const
{
    const QRect g = Image->geometry();
    return TRectF{float(g.x()), float(g.y()), float(g.x() + g.width()), float(g.y() + g.height())};
}

void TForm1::ImageResized(QObject*)
{
    RescaleForView();
    ComposeBarImage(FDocument.Settings.BarPosition);
    TRectF r;
    if (FDocument.OriginalPicture.isNull() || !GetShownDisplayRect(r))
        return;
    // The text box is the bar as the view shows it, taken afresh from the
    // composed picture every time, so that nothing of an earlier layout
    // (another window size, a box moved by hand) carries over.
    const QSize composed = Image->BitmapSize();
    const float unitsPerRow = r.Height() / float(std::max(composed.height(), 1));
    const TRectF bar = BarRect(composed.width(), FDocument.OriginalPicture.height(), composed.height(),
                               FDocument.Settings.BarPosition);
    Rectangle1->SetBounds(r.Left, r.Top + bar.Top * unitsPerRow, r.Width(), bar.Height() * unitsPerRow);
    // The text box previews the caption as a save paints it into the bar.
    Memo1->SetZoom(CaptionUnit(composed) * unitsPerRow);
    AlignMoveEdges();
}

void TForm1::AlignMoveEdges()
{
    // In the text box's coordinates, the area where the picture view shows
    // a handle whole: nowhere else can the user grab it.
    const TRectF view{-Rectangle1->X(), -Rectangle1->Y(), float(Image->width()) - Rectangle1->X(),
                      float(Image->height()) - Rectangle1->Y()};
    const HandleAxis across = PlaceHandles(Rectangle1->Width(), view.Left, view.Right);
    const HandleAxis down = PlaceHandles(Rectangle1->Height(), view.Top, view.Bottom);
    for (int i = 0; i < 8; ++i) {
        auto* edge = findChild<TRectangleShape*>(QStringLiteral("Edge%1").arg(i + 1));
        if (edge != nullptr)
            edge->SetPosition(across.At(kHandlePoints[i].fx), down.At(kHandlePoints[i].fy));
    }
}

} // namespace qm
