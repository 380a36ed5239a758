// Composition of picture and description bar, and the layout of the text box
// and its handles over the bar.

#include "app/Unit1.h"

#include "files/BarGeometry.h"
#include "platform/ui/ComposedBitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Shape.h"
#include "platform/ui/SpeedButton.h"


namespace qm {
namespace {

constexpr float kEdgeHalf = 3;

// Where each handle sits on the text box's frame, as fractions of its width
// and height; Edge1 to Edge8 run clockwise from the top-left corner.
struct HandlePoint {
    float fx;
    float fy;
};
constexpr HandlePoint kHandlePoints[8] = {{0, 0}, {0.5f, 0}, {1, 0},    {1, 0.5f},
                                          {1, 1}, {0.5f, 1}, {0, 1},    {0, 0.5f}};

} // namespace

void TForm1::ComposeBarImage(int Position)
{
    if (FOriginalBitmap.isNull())
        return;
    const int w = FOriginalBitmap.width();
    const int h = FOriginalBitmap.height();
    const float bar = BarHeight(h, FRatio);
    // Held as its parts: the view shows it from the picture's own rows, and
    // its full-resolution pixels are made only for whoever reads them.
    Image->SetBitmap(TComposedBitmap(FOriginalBitmap, float(Position) * bar, ComposedHeight(w, h, bar)));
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
    TRectF r;
    if (!GetShownDisplayRect(r))
        return;
    // The text box's current height stands for the bar's share of r; over
    // repeated relayouts it settles at the bar's share of the composed bitmap.
    Rectangle1->SetHeight((r.Height() - Rectangle1->Height()) * FRatio);

    ComposeBarImage(btnPlace->Tag());
    if (!GetShownDisplayRect(r))
        return;

    Rectangle1->SetWidth(r.Width());
    const float viewWidth = float(Image->width());
    const float viewHeight = float(Image->height());
    const float c = float(btnPlace->Tag() ^ 1);
    // The centred place before snapping: with the bar below, the box's bottom
    // lies on the display rectangle's bottom; with the bar above, its top on
    // the top.
    const float x = (viewWidth - r.Width()) / 2;
    const float y = (viewHeight - r.Height()) / 2 + c * r.Height() - c * Rectangle1->Height();
    Rectangle1->SetPosition(x, y);
    AlignMoveEdges();
}

void TForm1::AlignMoveEdges()
{
    const float w = Rectangle1->Width();
    const float h = Rectangle1->Height();
    for (int i = 0; i < 8; ++i) {
        auto* edge = findChild<TRectangleShape*>(QStringLiteral("Edge%1").arg(i + 1));
        if (edge != nullptr)
            edge->SetPosition(kHandlePoints[i].fx * w - kEdgeHalf, kHandlePoints[i].fy * h - kEdgeHalf);
    }
}

} // namespace qm
