#pragma once
// The modal questions of the open and save commands: the file dialogs and the
// overwrite confirmation. The commands ask through this one seam, so that a
// test can answer in place of the user without a modal dialog.

#include <QString>

#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace qm {

class TFilePrompts {
public:
    virtual ~TFilePrompts() = default;

    // Shows the dialog, set up by the caller, with `proposedName` in its name
    // box (nothing proposed when empty). The chosen file's path, or nothing
    // when the user cancels.
    virtual std::optional<QString> ExecuteDialog(QFileDialog& dialog, const QString& proposedName) = 0;

    // A Yes/No confirmation box; true only for Yes.
    virtual bool Confirm(QWidget* parent, const QString& question) = 0;

protected:
    TFilePrompts() = default;
    TFilePrompts(const TFilePrompts&) = default;
    TFilePrompts& operator=(const TFilePrompts&) = default;
};

// The prompts the commands use: modal Qt dialogs unless replaced.
TFilePrompts& FilePrompts();

// Replaces the prompts; null restores the modal dialogs. Returns the ones
// replaced (null when they were the modal dialogs).
std::shared_ptr<TFilePrompts> SetFilePrompts(std::shared_ptr<TFilePrompts> prompts);

} // namespace qm
