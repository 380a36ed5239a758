// An album in the window: Page Down and Page Up go through the pictures of
// the opened picture's folder in the order of their names, the bar's layout
// carries over to a picture without a record of its own, and the title says
// where in the folder the picture stands.

#include "app/Album.h"
#include "app/support/Session.h"

#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/TrackBar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace qm::test {
namespace {

QStringList Names(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << QFileInfo(p).fileName();
    return names;
}

class AlbumFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const char* name : {"img10.jpg", "img2.JPG", "Img3.png", "notes.txt", ".hidden.jpg", "b.bmp",
                                 "a.jpeg", "c.gif"}) {
            QFile f(dir_.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub.jpg")));
    }
    QString Path(const char* name) const { return dir_.filePath(QLatin1String(name)); }

    QTemporaryDir dir_;
};

TEST_F(AlbumFolder, HoldsThePicturesTheWindowOpensInNameOrder)
{
    EXPECT_EQ(Names(AlbumPictures(dir_.path())),
              (QStringList{"a.jpeg", "b.bmp", "img2.JPG", "Img3.png", "img10.jpg"}));
    const std::optional<TAlbumPlace> place = AlbumPlaceOf(Path("img2.JPG"));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->Number, 3);
    EXPECT_EQ(place->Count, 5);
    EXPECT_FALSE(AlbumPlaceOf(Path("notes.txt")));
}

TEST_F(AlbumFolder, NeighboursStopAtEitherEndAndCountFromAMissingFilesPlace)
{
    const struct {
        const char* from;
        int step;
        const char* to; // nothing past either end
    } cases[] = {
        {"a.jpeg", 1, "b.bmp"},     {"b.bmp", -1, "a.jpeg"},     {"Img3.png", 1, "img10.jpg"},
        {"img10.jpg", 1, nullptr},  {"a.jpeg", -1, nullptr},     {"img25.jpg", -1, "img10.jpg"},
        {"img25.jpg", 1, nullptr},  {"img4.jpg", 1, "img10.jpg"}, {"img4.jpg", -1, "Img3.png"},
        {"0.jpg", 1, "a.jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.step));
        const std::optional<QString> next = AlbumNeighbour(Path(c.from), c.step);
        if (c.to == nullptr)
            EXPECT_FALSE(next) << next->toStdString();
        else
            EXPECT_EQ(next, Path(c.to));
    }
}

using Album = SessionTest;

TEST_F(Album, PageDownCaptionsAFolderWithTheLayoutCarriedOver)
{
    WriteCaptioned("1.jpg", "First");
    WritePicture("2.png");
    WritePicture("3.png");
    Form().OpenPictureFile(Path("1.jpg"));
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - 1.jpg (1 of 3)");

    // A layout of the user's own, then the next picture.
    Form().Memo1->setFocus();
    Type(Qt::Key_B, Qt::ControlModifier);
    Type(Qt::Key_E, Qt::ControlModifier);
    Type(Qt::Key_Up, Qt::AltModifier);
    Type(Qt::Key_BracketRight, Qt::ControlModifier);
    ChangesAnswers.push_back(TForm1::TChangesAnswer::Discard);
    Type(Qt::Key_PageDown);
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - 2.png (2 of 3)");
    EXPECT_EQ(Form().Memo1->Text(), "");
    EXPECT_EQ(Form().FDocument.Settings.BarPosition, EBarPosition::Above);
    EXPECT_EQ(Form().FDocument.Settings.TextAlign, 1);
    EXPECT_NEAR(Form().FDocument.Settings.BarRatio, 0.21f, 1e-6);
    EXPECT_EQ(Form().TrackBar2->Value(), 3);

    // Typed and saved with the keyboard alone; the next picture then opens
    // without a question.
    Form().Memo1->setFocus();
    Type("Second");
    Answers().Dialogs.push_back(Path("2.png"));
    Answers().Confirms.push_back(true);
    Type(Qt::Key_S, Qt::ControlModifier);
    Type(Qt::Key_PageDown);
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - 3.png (3 of 3)");
    Type(Qt::Key_PageDown);
    EXPECT_EQ(Form().Label1->text(), "This is the last picture of the folder");
    EXPECT_EQ(Form().FDocument.FileName, Path("3.png"));

    // Back, the saved caption and layout are the picture's own.
    Type(Qt::Key_PageUp);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - 2.png (2 of 3)");
    EXPECT_EQ(Form().Memo1->Text(), "Second");
    Type(Qt::Key_PageUp);
    // The first picture's own record gives its layout back.
    EXPECT_EQ(Form().Memo1->Text(), "First");
    EXPECT_EQ(Form().FDocument.Settings.BarPosition, EBarPosition::Below);
    EXPECT_EQ(Form().FDocument.Settings.TextAlign, 0);
    EXPECT_EQ(ChangesAsked, 1);
}

TEST_F(Album, CancelKeepsThePictureAndItsCaption)
{
    WritePicture("1.png");
    WritePicture("2.png");
    Form().OpenPictureFile(Path("2.png"));
    Form().Memo1->setFocus();
    Type("Kept");
    ChangesAnswers.push_back(TForm1::TChangesAnswer::Cancel);
    QTest::mouseClick(Form().btnPrevious, Qt::LeftButton);
    EXPECT_EQ(Form().FDocument.FileName, Path("2.png"));
    EXPECT_EQ(Form().Memo1->Text(), "Kept");
}

TEST_F(Album, TheStartPictureHasNoFolder)
{
    Type(Qt::Key_PageDown);
    EXPECT_EQ(Form().Label1->text(), "Open a picture first: its folder is the album");
    EXPECT_EQ(ChangesAsked, 0);
}

} // namespace
} // namespace qm::test
