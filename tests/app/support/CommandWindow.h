#pragma once
// Drives the window's open and save commands headless: a fresh window per
// test, the file dialogs and the overwrite question answered by a script, the
// messages of the default error handler collected, a temporary folder for the
// files.

#include "app/FilePrompts.h"
#include "app/Unit1.h"
#include "app/support/Window.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace qm::test {

// What a command had set on a file dialog when it showed it.
struct DialogSeen {
    QString Title;
    QStringList NameFilters;
    QString DefaultSuffix;
    QFileDialog::Options Options;
    QFileDialog::FileMode FileMode;
    QFileDialog::AcceptMode AcceptMode;
    bool SizeGrip;
    QString ProposedName;
    QString SelectedNameFilter;
};

// Answers in place of the user and notes every question.
class ScriptedPrompts final : public TFilePrompts {
public:
    std::optional<QString> ExecuteDialog(QFileDialog& dialog, const QString& proposedName) override;
    bool Confirm(QWidget* parent, const QString& question) override;

    // The next dialog's answer: a path, or nothing for Cancel.
    std::deque<std::optional<QString>> DialogAnswers;
    // The next confirmation's answer: true for Yes.
    std::deque<bool> ConfirmAnswers;

    std::vector<DialogSeen> Dialogs;
    QStringList Questions;
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TForm1& Form() { return *form_; }
    ScriptedPrompts& Prompts() { return *prompts_; }
    // Messages shown by the default error handler, in order.
    const QStringList& Errors() const { return *errors_; }
    void ClearErrors() { errors_->clear(); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A click on the load button, the dialog answering `path`.
    void Load(const QString& path);
    // A click on the save button, the dialog answering `path`; `overwrite`
    // answers the overwrite question if it comes.
    void Save(const QString& path, bool overwrite = true);

private:
    QTemporaryDir dir_;
    std::shared_ptr<ScriptedPrompts> prompts_;
    std::shared_ptr<QStringList> errors_;
    std::unique_ptr<TForm1> form_;
};

} // namespace qm::test
