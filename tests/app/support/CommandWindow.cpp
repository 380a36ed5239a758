/*
 * Runs the window's load and save commands without a user, with file dialogs and confirmations
 * answered from queues. Load and Save queue their answers before they click, because the click
 * itself asks for them. A question without an answer fails the test and counts as a refusal, and
 * an answer left over fails it in TearDown.
 */
#include "app/support/CommandWindow.h"

#include "platform/ui/ErrorHandler.h"
#include "platform/ui/SpeedButton.h"

#include <QCoreApplication>

namespace qm::test {

std::optional<QString> ScriptedPrompts::ExecuteDialog(QFileDialog& dialog, const QString& proposedName)
{
    // Noted before the queue is looked at, so even an unexpected dialog can be inspected.
    Dialogs.push_back(DialogSeen{dialog.windowTitle(), dialog.nameFilters(), dialog.defaultSuffix(), dialog.options(),
                                 dialog.fileMode(), dialog.acceptMode(), dialog.isSizeGripEnabled(), proposedName,
                                 dialog.selectedNameFilter()});
    if (DialogAnswers.empty()) {
        ADD_FAILURE() << "a file dialog came unexpectedly";
        return std::nullopt;
    }
    const bool cancelled = !DialogAnswers.front().has_value();
    const QString path = cancelled ? QString() : *DialogAnswers.front();
    DialogAnswers.pop_front();
    if (cancelled)
        return std::nullopt;
    return path;
}

bool ScriptedPrompts::Confirm(QWidget*, const QString& question)
{
    Questions << question;
    if (ConfirmAnswers.empty()) {
        ADD_FAILURE() << "a confirmation came unexpectedly: " << question.toStdString();
        return false;
    }
    const bool answer = ConfirmAnswers.front();
    ConfirmAnswers.pop_front();
    return answer;
}

void CommandTest::SetUp()
{
    EnsureApplication();
    ASSERT_TRUE(dir_.isValid());
    prompts_ = std::make_shared<ScriptedPrompts>();
    SetFilePrompts(prompts_);
    errors_ = std::make_shared<QStringList>();
    // The reporter holds its own share of the list, so it does not depend on the fixture.
    SetErrorReporter([errors = errors_](const QString& message) { *errors << message; });
    form_ = std::make_unique<TForm1>();
    // Opening another picture over unsaved changes discards them, without a
    // modal question; the question itself is the window's tests' concern.
    form_->SetChangesPrompt([] { return TForm1::TChangesAnswer::Discard; });
    form_->show();
    QCoreApplication::processEvents();
}

void CommandTest::TearDown()
{
    // The form goes first, while the prompts and the reporter are still installed.
    form_.reset();
    SetFilePrompts(nullptr);
    SetErrorReporter({});
    EXPECT_TRUE(prompts_->DialogAnswers.empty()) << "a scripted dialog answer was not used";
    EXPECT_TRUE(prompts_->ConfirmAnswers.empty()) << "a scripted confirmation was not used";
}

void CommandTest::Load(const QString& path)
{
    prompts_->DialogAnswers.push_back(path);
    form_->btnLoad->click();
}

void CommandTest::Save(const QString& path, bool overwrite)
{
    prompts_->DialogAnswers.push_back(path);
    // Only an existing file gets a scripted answer: for a new one it would stay in the queue and
    // fail TearDown.
    if (QFileInfo::exists(path))
        prompts_->ConfirmAnswers.push_back(overwrite);
    form_->btnSave->click();
}

} // namespace qm::test
