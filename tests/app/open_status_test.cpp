// What the window tells about the picture it shows: the title names it and
// says when the caption has unsaved changes; the status says what an open
// could not restore, and a damaged photo is called damaged, shown, and not
// captioned.

#include "app/support/Session.h"

#include "platform/ui/Memo.h"
#include "platform/ui/SpeedButton.h"
#include "platform/ui/StatusBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>

#include <utility>
#include <vector>

namespace qm::test {
namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST_F(SessionTest, StartSaysHowToBeginAndTheTitleMarksUnsavedChanges)
{
    EXPECT_EQ(Form().Label1->text(), "Open a picture (Ctrl+O), or drop one here");
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b");

    WritePicture("harbour.png");
    Form().OpenPictureFile(Path("harbour.png"));
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - harbour.png");
    Form().Memo1->setFocus();
    Type("Lake");
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - harbour.png [modified]");

    Answers().Dialogs.push_back(Path("harbour.jpg"));
    Type(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    // Saved beside the picture, it is the first of two in the folder.
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - harbour.jpg (1 of 2)");
    Type(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Form().windowTitle(), "Quillmark v0.0.0.2b - harbour.jpg (1 of 2) [modified]");
}

TEST_F(SessionTest, ResizingTheWindowChangesNothingToSave)
{
    WritePicture("harbour.png");
    Form().OpenPictureFile(Path("harbour.png"));
    Form().Memo1->setFocus();
    Type("Lake");
    Answers().Dialogs.push_back(Path("harbour.jpg"));
    Type(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    ASSERT_FALSE(Form().FModified);

    // The text box's scale follows the view: a new layout, not a new caption.
    for (const QSize size : {Form().size() * 2, Form().size() / 2}) {
        Form().resize(size);
        QCoreApplication::processEvents();
        EXPECT_FALSE(Form().FModified) << size.width() << "x" << size.height();
    }
}

// A captioned photo whose record a test spoils in place, byte for byte.
struct SpoiledCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> edits;
    const char* status;  // after "File loaded a.jpg"
    const char* message; // part of the message shown, or none
};

const SpoiledCase kSpoiled[] = {
    {"Whole", {}, "", nullptr},
    {"PlaceUnknown", {{"pos=0", "pos=7"}}, " - not restored: Error in Place Loading", nullptr},
    {"AlignUnknown", {{"textalign=0", "textalign=5"}}, " - not restored: !Error in TextAlign Loading", nullptr},
    {"OriginalHeightTooLarge", {{"originalheight=48", "originalheight=99"}},
     " - not restored: !Error in Description Loading", "Original height 99"},
    {"BrokenXml", {{"</rdf:RDF>", "</rdf:RDX>"}}, " - not restored: caption record unreadable", "mismatched tag"},
    // Nothing of the record's own in the bag, as with another program's
    // keywords: its defaults are no loss to report.
    {"KeywordsOnly",
     {{"pos=", "poz="}, {"barratio=", "barratiX="}, {"originalheight=", "originalheighX="},
      {"textalign=", "textaligX="}, {"scale=", "scalX="}, {"margins=", "marginX="}},
     "",
     nullptr},
};

class SpoiledRecord : public SessionTest, public testing::WithParamInterface<SpoiledCase> {};

TEST_P(SpoiledRecord, IsNamedInTheStatusAndItsReasonShown)
{
    const SpoiledCase& c = GetParam();
    WriteCaptioned("a.jpg", "Harbour");
    QByteArray bytes = ReadAll(Path("a.jpg"));
    for (const auto& [from, to] : c.edits) {
        ASSERT_TRUE(bytes.contains(from)) << from;
        bytes.replace(from, to);
    }
    WriteAll(Path("a.jpg"), bytes);

    Form().OpenPictureFile(Path("a.jpg"));
    EXPECT_EQ(Form().Label1->text(), QStringLiteral("File loaded a.jpg") + QLatin1String(c.status));
    // Whole, where the label is too narrow for it.
    EXPECT_EQ(Form().StatusBar1->toolTip(), Form().Label1->text());
    if (c.message == nullptr) {
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    } else {
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QLatin1String(c.message))) << Errors[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Records, SpoiledRecord, testing::ValuesIn(kSpoiled),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SessionTest, DamagedPhotoIsShownCalledDamagedAndNotCaptioned)
{
    // Fine detail, so that most of the file is picture data.
    QImage detail(64, 256, QImage::Format_RGB32);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) * 5 % 256));
    ASSERT_TRUE(detail.save(Path("whole.jpg")));
    const QByteArray whole = ReadAll(Path("whole.jpg"));
    WriteAll(Path("cut.jpg"), whole.left(whole.size() / 2));

    Form().OpenPictureFile(Path("cut.jpg"));
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(64, 256));
    EXPECT_TRUE(Form().Label1->text().startsWith("File damaged cut.jpg: ")) << Form().Label1->text().toStdString();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("cut.jpg is damaged: ")) << Errors[0].toStdString();

    // The save refuses with the same verdict before asking for a name.
    Form().Memo1->setFocus();
    Type("Lost");
    Type(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_EQ(Errors[1], Errors[0]);
    EXPECT_EQ(ReadAll(Path("cut.jpg")), whole.left(whole.size() / 2));
}

} // namespace
} // namespace qm::test
