/*
 * Plays a user's session at the window: keys go to the focused widget, and questions are answered
 * from queues. A question that finds its queue empty fails the test and gets a refusing answer,
 * and an answer left over fails it in TearDown. The base fixture makes the form, so its SetUp runs
 * before the hooks are set on it. The two writers fill the temporary folder with pictures, plain
 * or captioned through the document's own save.
 */
#include "app/support/Session.h"

#include "files/CaptionDocument.h"
#include "platform/ui/ErrorHandler.h"

#include <QApplication>
#include <QTest>

namespace qm::test {

std::optional<QString> ScriptedAnswers::ExecuteDialog(QFileDialog&, const QString&)
{
    if (Dialogs.empty()) {
        ADD_FAILURE() << "a file dialog came unexpectedly";
        return std::nullopt;
    }
    const bool cancelled = !Dialogs.front().has_value();
    const QString path = Dialogs.front().value_or(QString());
    Dialogs.pop_front();
    if (cancelled)
        return std::nullopt;
    return path;
}

bool ScriptedAnswers::Confirm(QWidget*, const QString& question)
{
    if (Confirms.empty()) {
        ADD_FAILURE() << "a confirmation came unexpectedly: " << question.toStdString();
        return false;
    }
    const bool answer = Confirms.front();
    Confirms.pop_front();
    return answer;
}

void SessionTest::SetUp()
{
    WindowTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    answers_ = std::make_shared<ScriptedAnswers>();
    SetFilePrompts(answers_);
    // Captures the fixture itself, so TearDown has to clear the reporter before the fixture is
    // gone.
    SetErrorReporter([this](const QString& message) { Errors << message; });
    Form().SetChangesPrompt([this] {
        ++ChangesAsked;
        if (ChangesAnswers.empty()) {
            ADD_FAILURE() << "the question about unsaved changes came unexpectedly";
            return TForm1::TChangesAnswer::Cancel;
        }
        const TForm1::TChangesAnswer answer = ChangesAnswers.front();
        ChangesAnswers.pop_front();
        return answer;
    });
    // Shortcuts reach only the active window.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
}

void SessionTest::TearDown()
{
    EXPECT_TRUE(answers_->Dialogs.empty()) << "a scripted dialog answer was not used";
    EXPECT_TRUE(answers_->Confirms.empty()) << "a scripted confirmation was not used";
    EXPECT_TRUE(ChangesAnswers.empty()) << "a scripted answer about unsaved changes was not used";
    // Destroys the form while the prompts and the reporter are still installed; they are cleared
    // only afterwards.
    WindowTest::TearDown();
    SetFilePrompts(nullptr);
    SetErrorReporter({});
}

QWidget* SessionTest::Focused() const
{
    return QApplication::focusWidget();
}

void SessionTest::Type(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = Focused() != nullptr ? Focused() : &Form();
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void SessionTest::Type(const QString& text)
{
    QTest::keyClicks(Focused() != nullptr ? Focused() : &Form(), text);
}

void SessionTest::WritePicture(const QString& name, QSize size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(Path(name)));
}

void SessionTest::WriteCaptioned(const QString& name, const std::string& caption, QSize size)
{
    WritePicture(name, size);
    TCaptionDocument document = OpenCaptionDocument(Path(name));
    document.Caption = caption;
    // The record needs the height of the picture alone, without the bar: 48 for the default size.
    document.Settings.OriginalHeight = size.height();
    SaveCaptionDocument(document, Path(name));
}

} // namespace qm::test
