// The styling controls of the status bar: alignment, bar position, text scale
// and text margins.

#include "app/Unit1.h"

#include "platform/Exceptions.h"
#include "platform/paint/CaptionPainter.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QMarginsF>

namespace qm {
namespace {

struct BarPlace {
    EBarPosition position;
    const char* text;
    const char* hint;
};
// BarPlaceOf picks a row by its index, so Below has to stay first and Above second.
constexpr BarPlace kBarPlaces[2] = {{EBarPosition::Below, "Place Down", "Description Bar on Bottom"},
                                    {EBarPosition::Above, "Place Up", "Description Bar on Top"}};

const BarPlace& BarPlaceOf(EBarPosition position)
{
    return position == EBarPosition::Above ? kBarPlaces[1] : kBarPlaces[0];
}

} // namespace

// Puts the stored alignment onto the controls and changes no setting. A button is pressed when its
// Tag equals the alignment: with 1 stored, the button tagged 1 goes down and the others come up.
void TForm1::ShowTextAlign()
{
    const std::int32_t align = FDocument.Settings.TextAlign;
    TSpeedButton* const buttons[3] = {btnAlignLeft, btnAlignCenter, btnAlignRight};
    for (TSpeedButton* b : buttons)
        b->SetIsPressed(b->Tag() == align);
    Memo1->SetTextAlign(CaptionAlignment(align));
}

void TForm1::SelectTextAlign(std::int32_t Index)
{
    // Checked before anything is stored, so a refused index leaves the settings and the buttons as
    // they were.
    if (!IsTextAlign(Index))
        throw Exception("Text alignment " + std::to_string(Index) + " is not 0, 1 or 2");
    FDocument.Settings.TextAlign = Index;
    ShowTextAlign();
}

void TForm1::ShowBarPlace()
{
    const EBarPosition position = FDocument.Settings.BarPosition;
    const BarPlace& place = BarPlaceOf(position);
    btnPlace->setText(QLatin1String(place.text));
    // The image shows where the button puts the bar.
    btnPlace->SetImageIndex(StoredBarPosition(OtherSide(position)));
    btnPlace->SetHint(QLatin1String(place.hint));
}

// Leaves marking the document as modified to the caller, as btnPlaceClicked does. The position is
// stored first because ShowBarPlace reads it back from the settings.
void TForm1::SetBarPlace(EBarPosition Position)
{
    FDocument.Settings.BarPosition = Position;
    ShowBarPlace();
    ImageResized(btnPlace);
}

void TForm1::btnAlignClick(QObject* Sender)
{
    if (const auto* button = qobject_cast<TSpeedButton*>(Sender)) {
        // Compared before SelectTextAlign stores the new value; afterwards the two would be equal
        // and a change would go unmarked.
        if (button->Tag() != FDocument.Settings.TextAlign)
            SetModified(true);
        SelectTextAlign(button->Tag());
    }
}

void TForm1::btnPlaceClicked(QObject*)
{
    SetBarPlace(OtherSide(FDocument.Settings.BarPosition));
    SetModified(true);
}

void TForm1::TrackBar1Change(QObject* Sender)
{
    FDocument.Settings.TextScale = TrackBar1->Value();
    // The settings keep the track bar's own value; the memo gets it divided by kTextScaleUnit.
    Memo1->SetScale(FDocument.Settings.TextScale / kTextScaleUnit);
    ImageResized(Sender);
    SetModified(true);
}

void TForm1::TrackBar2Change(QObject*)
{
    const float m = TrackBar2->Value();
    FDocument.Settings.Margins = m;
    Memo1->SetMargins(QMarginsF(m, m, m, m));
    SetModified(true);
}

} // namespace qm
