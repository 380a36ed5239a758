#pragma once
// The window used as a person uses it: keys typed into whatever has the
// focus, shortcuts through the active window, the file dialogs, the overwrite
// question, the question about unsaved changes and the error messages
// answered or collected by a script, and a folder for the pictures.

#include "app/FilePrompts.h"
#include "app/support/Window.h"

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace qm::test {

// Answers in place of the user, in order, and fails the test on a question
// that has no answer left.
class ScriptedAnswers final : public TFilePrompts {
public:
    std::optional<QString> ExecuteDialog(QFileDialog& dialog, const QString& proposedName) override;
    bool Confirm(QWidget* parent, const QString& question) override;

    std::deque<std::optional<QString>> Dialogs; // a path, or nothing for Cancel
    std::deque<bool> Confirms;                  // true for Yes
};

class SessionTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // A key typed into the focused widget (the window when none has it).
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void Type(const QString& text);
    QWidget* Focused() const;

    // Pictures in the folder: plain, or saved as the window saves a caption.
    void WritePicture(const QString& name, QSize size = QSize(64, 48), QRgb colour = 0xFF3080C0);
    void WriteCaptioned(const QString& name, const std::string& caption, QSize size = QSize(64, 48));

    ScriptedAnswers& Answers() { return *answers_; }
    // The answers to the question about unsaved changes, and how often it came.
    std::deque<TForm1::TChangesAnswer> ChangesAnswers;
    int ChangesAsked = 0;
    QStringList Errors;

private:
    QTemporaryDir dir_;
    std::shared_ptr<ScriptedAnswers> answers_;
};

} // namespace qm::test
