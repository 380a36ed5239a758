#pragma once
// The seven status-bar button images, drawn in code on a 16 x 16 grid so that
// they stay crisp at 16 pixels and scale cleanly on high-density screens.

#include <QIcon>
#include <QImage>
#include <QString>

namespace qm {

class TImageList;

// The image names in list order: "down", "up", "ce", "le", "ri", "open", "save".
inline constexpr const char* kButtonImageNames[] = {"down", "up", "ce", "le", "ri", "open", "save"};

// One image drawn at `pixels` x `pixels` (16 is the design size).
QImage DrawButtonImage(const QString& name, int pixels);

// Fills the list with the seven images, index i named kButtonImageNames[i].
void FillButtonImages(TImageList& list);

} // namespace qm
