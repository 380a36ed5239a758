// Opening another picture never drops the user's work: with the caption or
// a setting changed, every way of opening asks Save / Discard / Cancel first,
// and the picture opened starts with its own caption and undo history.

#include "app/support/Session.h"

#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <string>
#include <vector>

namespace qm::test {
namespace {

using Answer = TForm1::TChangesAnswer;

// One way of asking for another picture; `dialog` tells whether it goes
// through the open dialog.
struct Way {
    // First half of the generated test name; the answer supplies the second.
    const char* name;
    // Where true, the test must queue the path as the dialog's answer, because the function below
    // does not use the one it is given.
    bool dialog;
    // In the table below only the drop uses the path. The dialog ways get it from the queued
    // answer, and the two stepping ways find b.png because it follows a.png in the folder.
    void (*open)(TForm1& form, const QString& path);
};

void DropFile(TForm1& form, const QString& path)
{
    // The events keep just a pointer to this object, so it has to live until the drop has been
    // handled, including the event processing at the end.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    // The drop opens once the drag is over.
    QCoreApplication::processEvents();
}

const Way kWays[] = {
    {"CtrlO", true, [](TForm1& form, const QString&) { QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier); }},
    {"OpenButton", true, [](TForm1& form, const QString&) { QTest::mouseClick(form.btnLoad, Qt::LeftButton); }},
    {"Drop", false, DropFile},
    {"PageDown", false, [](TForm1& form, const QString&) { QTest::keyClick(form.Memo1, Qt::Key_PageDown); }},
    {"NextButton", false, [](TForm1& form, const QString&) { QTest::mouseClick(form.btnNext, Qt::LeftButton); }},
};

struct OpenCase {
    Way way;
    Answer answer;
};

class OpenOverChanges : public SessionTest, public testing::WithParamInterface<OpenCase> {};

// Changes the caption of a.png, asks for b.png in the given way and checks both files and window
// against the answer.
TEST_P(OpenOverChanges, AsksFirstAndDoesWhatTheAnswerSays)
{
    const auto [way, answer] = GetParam();
    WritePicture("a.png");
    // Its size differs from the default of a.png, so the size check at the end can tell which
    // picture is shown.
    WritePicture("b.png", QSize(40, 30));
    Form().OpenPictureFile(Path("a.png"));
    Form().Memo1->setFocus();
    Type("Lake at dusk");

    ChangesAnswers.push_back(answer);
    // The save asks for its name before the open dialog appears, so its answer must be queued
    // first.
    if (answer == Answer::Save)
        Answers().Dialogs.push_back(Path("a-captioned.jpg"));
    // After Cancel no open dialog may follow, so none is answered.
    if (answer != Answer::Cancel && way.dialog)
        Answers().Dialogs.push_back(Path("b.png"));
    way.open(Form(), Path("b.png"));

    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(ChangesAsked, 1);
    if (answer == Answer::Cancel) {
        EXPECT_EQ(Form().FDocument.FileName, Path("a.png"));
        EXPECT_EQ(Form().Memo1->Text(), "Lake at dusk");
        EXPECT_TRUE(Form().FModified);
        return;
    }
    // The new file must be there after Save and must be missing after Discard. It lies in the same
    // folder, yet stepping on from it must still reach b.png.
    EXPECT_EQ(QFileInfo::exists(Path("a-captioned.jpg")), answer == Answer::Save);
    EXPECT_EQ(Form().FDocument.FileName, Path("b.png"));
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(40, 30));
    EXPECT_EQ(Form().Memo1->Text(), "");
    EXPECT_FALSE(Form().FModified);
}

// Five ways times three answers make fifteen cases.
std::vector<OpenCase> EveryWayAndAnswer()
{
    std::vector<OpenCase> cases;
    for (const Way& way : kWays)
        for (Answer answer : {Answer::Save, Answer::Discard, Answer::Cancel})
            cases.push_back(OpenCase{way, answer});
    return cases;
}

const char* AnswerName(Answer answer)
{
    return answer == Answer::Save ? "Save" : answer == Answer::Discard ? "Discard" : "Cancel";
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenOverChanges, testing::ValuesIn(EveryWayAndAnswer()),
                         [](const testing::TestParamInfo<OpenCase>& param) {
                             // For example CtrlO and Save become CtrlOSave.
                             return std::string(param.param.way.name) + AnswerName(param.param.answer);
                         });

TEST_F(SessionTest, NothingChangedOpensWithoutAsking)
{
    WritePicture("a.png");
    WritePicture("b.png");
    Form().OpenPictureFile(Path("a.png"));
    // No answer is queued for the changes question, which must not come up.
    Type(Qt::Key_PageDown);
    EXPECT_EQ(ChangesAsked, 0);
    EXPECT_EQ(Form().FDocument.FileName, Path("b.png"));
}

// The caption of one picture is never left in the text box for the next,
// and undo cannot bring it back there.
TEST_F(SessionTest, EveryPictureStartsWithItsOwnCaptionAndUndoHistory)
{
    WriteCaptioned("a.jpg", "Harbour at dawn");
    WritePicture("b.png");
    WriteCaptioned("c.jpg", "Abbey steps");
    Form().OpenPictureFile(Path("a.jpg"));
    ASSERT_EQ(Form().Memo1->Text(), "Harbour at dawn");
    Form().Memo1->setFocus();
    // Moves the cursor behind the loaded caption, so that the typing adds to it and leaves
    // something to undo.
    Type(Qt::Key_End, Qt::ControlModifier);
    Type(", Whitby");
    // One answer is enough for both steps below: the first leaves a changed caption, the second an
    // untouched one.
    ChangesAnswers.push_back(Answer::Discard);

    Type(Qt::Key_PageDown);
    EXPECT_EQ(Form().FDocument.FileName, Path("b.png"));
    EXPECT_EQ(Form().Memo1->Text(), "");
    Form().Memo1->setFocus();
    // Undo in the empty box must bring back neither the typed words nor the caption of a.jpg.
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form().Memo1->Text(), "");
    EXPECT_FALSE(Form().Memo1->document()->isUndoAvailable());

    Type(Qt::Key_PageDown);
    EXPECT_EQ(Form().Memo1->Text(), "Abbey steps");
    Form().Memo1->setFocus();
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form().Memo1->Text(), "Abbey steps");
    // An undo with nothing to undo must not count as a change either.
    EXPECT_FALSE(Form().FModified);
}

} // namespace
} // namespace qm::test
