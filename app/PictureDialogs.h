#pragma once
// How the open and save commands set up their file dialogs before showing
// them, and the name the save dialog proposes.

#include <QString>

class QFileDialog;

namespace qm {

// Read-only box hidden (Qt's dialog has none), the file must exist, the
// dialog can be resized; no other option.
void SetOpenDialogOptions(QFileDialog& dialog);

// Creating a new file allowed, the dialog can be resized; no other option,
// so the dialog does not ask before overwriting: the command asks itself.
void SetSaveDialogOptions(QFileDialog& dialog);

// The picture's path with its extension (from the last "." of the last path
// component) replaced by ".jpg"; ".jpg" added to a name without one; ".jpg"
// alone when no picture has been opened. A HEIF, AVIF or WebP keeps its
// name as it is: a save writes those formats.
QString ProposedSaveName(const QString& originalFileName);

// The dialog's first name filter that lists the name's extension made the
// selected one; the first filter when none does.
void SelectFilterOf(QFileDialog& dialog, const QString& fileName);

} // namespace qm
