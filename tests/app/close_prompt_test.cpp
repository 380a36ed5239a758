// Closing the window with a caption or settings that were changed and not
// saved asks first: Save, Discard or Cancel.

#include "app/support/Window.h"

#include "app/FilePrompts.h"
#include "platform/ui/ErrorHandler.h"
#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace qm::test {
namespace {

// The save dialog answers with a path, or cancels; an overwrite is agreed.
class SaveAnswer final : public TFilePrompts {
public:
    // Path is empty until a test sets it, and an empty Path stands for a cancelled dialog.
    std::optional<QString> ExecuteDialog(QFileDialog&, const QString&) override { return Path; }
    bool Confirm(QWidget*, const QString&) override { return true; }
    std::optional<QString> Path;
};

// Replaces everything that would wait for a user, namely the file prompts, the error message and
// the question about changes, with prepared answers. asked_ counts the questions and errors_
// collects the messages, so a test can tell a refused close from a failed save.
class ClosePrompt : public WindowTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the changes prompt is installed on its window.
        WindowTest::SetUp();
        asked_ = 0;
        prompts_ = std::make_shared<SaveAnswer>();
        previousPrompts_ = SetFilePrompts(prompts_);
        previousReporter_ = SetErrorReporter([this](const QString& m) { errors_ << m; });
        Form().SetChangesPrompt([this] {
            ++asked_;
            return answer_;
        });
    }
    void TearDown() override
    {
        // The reporter captures this fixture, so it has to be taken out before the fixture is
        // destroyed.
        SetErrorReporter(previousReporter_);
        SetFilePrompts(previousPrompts_);
        WindowTest::TearDown();
    }

    // Closes the window as its close button does; true when it closed.
    bool CloseAnswering(TForm1::TChangesAnswer answer)
    {
        // The prompt runs inside close(), so its answer has to be in place before the call.
        answer_ = answer;
        return Form().close();
    }

    QTemporaryDir dir_;
    // The installed prompts are this same object, so a test can change Path between two closes.
    std::shared_ptr<SaveAnswer> prompts_;
    std::shared_ptr<TFilePrompts> previousPrompts_;
    TErrorReporter previousReporter_;
    QStringList errors_;
    int asked_ = 0;
    TForm1::TChangesAnswer answer_ = TForm1::TChangesAnswer::Cancel;
};

TEST_F(ClosePrompt, NothingChangedClosesWithoutAsking)
{
    // With Cancel as the answer, a question asked by mistake would also keep the window open.
    EXPECT_TRUE(CloseAnswering(TForm1::TChangesAnswer::Cancel));
    EXPECT_EQ(asked_, 0);
}

// A plain function pointer is enough because the lambdas capture nothing. The text in what becomes
// part of the test's name, so it may hold only letters, digits and underscores.
struct Change {
    const char* what;
    void (*change)(TForm1&);
};

class AnyChange : public ClosePrompt, public testing::WithParamInterface<Change> {};

TEST_P(AnyChange, IsAskedAbout)
{
    GetParam().change(Form());
    EXPECT_FALSE(CloseAnswering(TForm1::TChangesAnswer::Cancel));
    EXPECT_EQ(asked_, 1);
    EXPECT_TRUE(Form().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AnyChange,
    testing::Values(Change{"caption", [](TForm1& f) { f.Memo1->SetText(QStringLiteral("Lake")); }},
                    Change{"scale", [](TForm1& f) { f.TrackBar1->SetValue(80); }},
                    Change{"margins", [](TForm1& f) { f.TrackBar2->SetValue(9); }},
                    Change{"alignment", [](TForm1& f) { f.btnAlignRight->click(); }},
                    Change{"place", [](TForm1& f) { f.btnPlace->click(); }}),
    [](const testing::TestParamInfo<Change>& param) { return std::string(param.param.what); });

TEST_F(ClosePrompt, DiscardClosesAndCancelKeepsTheCaption)
{
    Form().Memo1->SetText(QStringLiteral("Harbour at dawn"));
    EXPECT_FALSE(CloseAnswering(TForm1::TChangesAnswer::Cancel));
    EXPECT_EQ(Form().Memo1->Text(), "Harbour at dawn");
    EXPECT_TRUE(CloseAnswering(TForm1::TChangesAnswer::Discard));
    // The cancelled close left the caption unsaved, so the second close had to ask again.
    EXPECT_EQ(asked_, 2);
}

TEST_F(ClosePrompt, SaveClosesOnlyWhenTheSaveSucceeded)
{
    ASSERT_TRUE(dir_.isValid());
    Form().Memo1->SetText(QStringLiteral("Harbour at dawn"));

    // The save dialog cancelled: nothing written, the window stays.
    prompts_->Path.reset();
    EXPECT_FALSE(CloseAnswering(TForm1::TChangesAnswer::Save));
    // The save fails: the message is shown, the window stays.
    prompts_->Path = dir_.filePath(QStringLiteral("no-such-folder/saved.jpg"));
    EXPECT_FALSE(CloseAnswering(TForm1::TChangesAnswer::Save));
    // Two closes have failed but only one message came: a cancelled dialog is not reported as an
    // error.
    EXPECT_EQ(errors_.size(), 1);
    EXPECT_EQ(Form().Memo1->Text(), "Harbour at dawn");

    prompts_->Path = dir_.filePath(QStringLiteral("saved.jpg"));
    EXPECT_TRUE(CloseAnswering(TForm1::TChangesAnswer::Save));
    EXPECT_TRUE(QFileInfo(*prompts_->Path).size() > 0);
    // Neither the cancelled nor the failed save marked the caption as saved, so each of the three
    // closes asked.
    EXPECT_EQ(asked_, 3);
}

TEST_F(ClosePrompt, ASavedCaptionClosesWithoutAskingUntilItChangesAgain)
{
    ASSERT_TRUE(dir_.isValid());
    Form().Memo1->SetText(QStringLiteral("Harbour"));
    prompts_->Path = dir_.filePath(QStringLiteral("saved.jpg"));
    Form().btnSave->click();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();

    // Opening the saved file restores its settings: no change of the user's.
    Form().OpenPictureFile(*prompts_->Path);
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // Cancel would keep the window open if it were asked, so closing proves that opening the file
    // counted as no change.
    EXPECT_TRUE(CloseAnswering(TForm1::TChangesAnswer::Cancel));
    EXPECT_EQ(asked_, 0);

    // Closing only hid the window; the same form is shown and edited again.
    Form().show();
    Form().Memo1->SetText(QStringLiteral("Harbour at dusk"));
    EXPECT_FALSE(CloseAnswering(TForm1::TChangesAnswer::Cancel));
    EXPECT_EQ(asked_, 1);
}

} // namespace
} // namespace qm::test
