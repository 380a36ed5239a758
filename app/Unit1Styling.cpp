// The styling controls of the status bar: alignment, bar position, text scale
// and text margins.

#include "app/Unit1.h"

#include "platform/Exceptions.h"
#include "platform/ui/CaptionPainter.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QMarginsF>

namespace qm {
namespace {

struct BarPlace {
    const char* text;
    const char* hint;
};
// Position 0: bar below the picture; 1: above.
constexpr BarPlace kBarPlaces[2] = {{"Place Down", "Description Bar on Bottom"},
                                    {"Place Up", "Description Bar on Top"}};

// Index 0 left (leading), 1 centred, 2 right (trailing).
constexpr Qt::AlignmentFlag kTextAlignments[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};


} // namespace

TSpeedButton* TForm1::AlignButton(std::int32_t index) const
{
    TSpeedButton* const buttons[3] = {btnAlignLeft, btnAlignCenter, btnAlignRight};
    return buttons[index];
}

void TForm1::SelectTextAlign(std::int32_t Index)
{
    if (Index < 0 || Index > 2)
        throw Exception("Text alignment " + std::to_string(Index) + " is not 0, 1 or 2");
    AlignButton(FTextAlign)->SetIsPressed(false);
    FTextAlign = Index;
    AlignButton(Index)->SetIsPressed(true);
    Memo1->SetTextAlign(kTextAlignments[Index]);
}

void TForm1::SetBarPlace(std::int32_t Position)
{
    if (Position < 0 || Position > 1)
        throw Exception("Bar position " + std::to_string(Position) + " is not 0 or 1");
    btnPlace->SetTag(Position);
    btnPlace->setText(QLatin1String(kBarPlaces[Position].text));
    btnPlace->SetImageIndex(Position ^ 1);
    btnPlace->SetHint(QLatin1String(kBarPlaces[Position].hint));
    ImageResized(btnPlace);
}

void TForm1::btnAlignClick(QObject* Sender)
{
    if (const auto* button = qobject_cast<TSpeedButton*>(Sender)) {
        if (button->Tag() != FTextAlign)
            SetModified(true);
        SelectTextAlign(button->Tag());
    }
}

void TForm1::btnPlaceClicked(QObject*)
{
    btnPlace->SetTag(btnPlace->Tag() ^ 1);
    SetBarPlace(btnPlace->Tag());
    SetModified(true);
}

void TForm1::TrackBar1Change(QObject* Sender)
{
    Memo1->SetScale(TrackBar1->Value() / kTextScaleUnit);
    ImageResized(Sender);
    SetModified(true);
}

void TForm1::TrackBar2Change(QObject*)
{
    const float m = TrackBar2->Value();
    Memo1->SetMargins(QMarginsF(m, m, m, m));
    SetModified(true);
}

} // namespace qm
