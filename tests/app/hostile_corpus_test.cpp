// Every sample file, crafted ones among them, opened through the window's
// open command: the window ends with the picture shown or with a message,
// and goes on working (a relayout, a save, the next picture).

#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"

#include <QLabel>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct SampleFile {
    std::string TestName;
    fs::path Path;
};

// Names the file in test listings instead of dumping the bytes.
void PrintTo(const SampleFile& file, std::ostream* out)
{
    *out << file.Path.filename().string();
}

std::vector<SampleFile> SampleFiles()
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(QM_CORPUS_DIR, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<SampleFile> files;
    for (const fs::path& path : paths) {
        std::string name = std::to_string(files.size()) + "_" + path.filename().string();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                        '_');
        files.push_back({std::move(name), path});
    }
    return files;
}

TEST(HostileCorpusFolder, IsThere)
{
    if (SampleFiles().empty())
        GTEST_SKIP() << "no sample files in " << QM_CORPUS_DIR;
}

class HostileFile : public CommandTest, public ::testing::WithParamInterface<SampleFile> {};

void ExpectClearMessages(const QStringList& messages)
{
    for (const QString& message : messages) {
        EXPECT_FALSE(message.trimmed().isEmpty());
        EXPECT_LT(message.size(), 2000) << "a message the size of a file: " << message.left(200).toStdString();
    }
}

TEST_P(HostileFile, EndsInAUsableWindow)
{
    const QString path = QString::fromStdString(GetParam().Path.string());
    const QString name = QString::fromStdString(GetParam().Path.filename().string());
    Load(path);
    if (Errors().isEmpty()) {
        EXPECT_EQ(Form().Label1->text(), "File loaded " + name);
        EXPECT_FALSE(Form().FDocument.OriginalPicture.isNull());
        EXPECT_FALSE(Form().Image->Bitmap().isNull());
    }
    ExpectClearMessages(Errors());

    // A window of another size lays out what the file left behind.
    ClearErrors();
    Form().resize(Form().width() / 2 + 1, Form().height() / 2 + 1);
    Form().ImageResized(Form().Image);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    // A save from that state writes a whole picture or says why it cannot;
    // one that leaves something of the photo out asks first, and is let go on.
    Prompts().ConfirmAnswers.push_back(true);
    Save(Path("after.jpg"));
    Prompts().ConfirmAnswers.clear();
    ExpectClearMessages(Errors());
    if (Errors().isEmpty()) {
        EXPECT_FALSE(Decoded(Path("after.jpg")).isNull());
    }

    ClearErrors();
    WriteAll(Path("good.png"), Encoded(Stripes(64, 48), "PNG"));
    Load(Path("good.png"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().Label1->text(), "File loaded good.png");
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(64, 48));
}

// Cameras and editors often end the XMP segment with zero bytes behind the
// packet; the packet reader takes them as blanks, and so does the open
// command.
using PacketEndedByZeroBytes = CommandTest;

TEST_F(PacketEndedByZeroBytes, OpensWithItsRecordAndWithoutAMessage)
{
    const QByteArray packet = QByteArray::fromStdString(RecordPacket("kept", std::vector<std::string>{"pos=1"}));
    WriteAll(Path("zeros.jpg"), WithXmpSegment(Encoded(Stripes(64, 48)), packet + QByteArray(3, '\0')));
    Load(Path("zeros.jpg"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().Memo1->Text(), "kept");
    EXPECT_TRUE(Form().Label1->text().startsWith("File loaded zeros.jpg")) << Form().Label1->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileFile, ::testing::ValuesIn(SampleFiles()),
                         [](const auto& testCase) { return testCase.param.TestName; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileFile);

} // namespace
} // namespace qm::test
