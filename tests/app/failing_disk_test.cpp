// The open and save commands when the disk fails them: full, read-only, a
// rename the system refuses, a file changed by another program during the
// save, a file cut short. Each time the message is shown, no picture that
// was on disk is damaged, no temporary file is left, and the window goes on
// working: the next command succeeds.

#include "../platform/scratch_mount.h"
#include "app/support/CommandWindow.h"
#include "files/support/PictureFiles.h"

#include "platform/AtomicFile.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Memo.h"

#include <QDir>
#include <QLabel>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class FailingDisk : public CommandTest {
protected:
    void TearDown() override
    {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            Unmount(*it);
        CommandTest::TearDown();
    }
    void Mounted(const QString& path) { mounts_.push_back(path.toStdString()); }

    // A small picture with a record, as an earlier save left it.
    QByteArray Original() const
    {
        return WithXmpSegment(Encoded(Stripes(64, 48)),
                              QByteArray::fromStdString(RecordPacket("before", std::vector<std::string>{"pos=0"})));
    }

    // The window still works: a save into the test's own folder writes the
    // picture with its record and says so.
    void ExpectASaveElsewhereWorks()
    {
        ClearErrors();
        Save(Path("elsewhere.jpg"));
        EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
        EXPECT_EQ(Form().Label1->text(), "File saved elsewhere.jpg");
        EXPECT_TRUE(XmpPacketOf(ReadAll(Path("elsewhere.jpg"))));
    }

private:
    std::vector<fs::path> mounts_;
};

// How a disk is made to fail the save of folder/existing.jpg; false when this
// process may not do it.
struct RealFailure {
    const char* Name;
    std::function<bool(const QString& folder, const QString& target)> Arrange;
    QStringList Mounts; // relative to the folder, undone in reverse order
    bool NewFileFailsToo;
};

const RealFailure kRealFailures[] = {
    // Room for the small original, not for the full-size picture.
    {"FullDisk", [](const QString& folder, const QString&) { return MountSmallDisk(folder.toStdString(), 32 * 1024); },
     {"."}, true},
    {"ReadOnlyFolder", [](const QString& folder, const QString&) { return MakeReadOnly(folder.toStdString()); }, {"."},
     true},
    // The original shows through a file mounted over it, which no rename
    // can replace.
    {"RenameRefused",
     [](const QString& folder, const QString& target) {
         const QString shown = folder + "/../shown.jpg";
         return QFile::copy(target, shown) && MountFileOver(shown.toStdString(), target.toStdString());
     },
     {"existing.jpg"}, false},
};

class SaveOntoAFailingDisk : public FailingDisk, public ::testing::WithParamInterface<RealFailure> {};

TEST_P(SaveOntoAFailingDisk, LeavesTheOriginalAsItWasAndSaysWhy)
{
    const QString folder = Path("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + "/existing.jpg";
    const QByteArray original = Original();
    // The full disk is mounted first and the file placed on it.
    const bool mountFirst = QString(GetParam().Name) == "FullDisk";
    if (!mountFirst)
        WriteAll(target, original);
    if (!GetParam().Arrange(folder, target))
        GTEST_SKIP() << "this process may not mount a file system";
    for (const QString& mount : GetParam().Mounts)
        Mounted(QDir::cleanPath(folder + "/" + mount));
    if (mountFirst)
        WriteAll(target, original);

    Save(target, true);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("Cannot save picture existing.jpg: ")) << Errors()[0].toStdString();
    EXPECT_EQ(ReadAll(target), original);
    EXPECT_EQ(FilesIn(folder), QStringList{"existing.jpg"});
    EXPECT_EQ(Form().Label1->text(), StartStatus());

    if (GetParam().NewFileFailsToo) {
        // A new file in the same place fares no better and leaves nothing.
        ClearErrors();
        Save(folder + "/new.jpg");
        EXPECT_EQ(Errors().size(), 1);
        EXPECT_EQ(FilesIn(folder), QStringList{"existing.jpg"});
    }
    ExpectASaveElsewhereWorks();
}

INSTANTIATE_TEST_SUITE_P(Disks, SaveOntoAFailingDisk, ::testing::ValuesIn(kRealFailures),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// Every way the one replacement of the file can fail: the picture and its
// record go together or not at all.
struct ReplacementFailure {
    const char* Name;
    TAtomicFileFaults Faults;
    const char* Message;
};

const ReplacementFailure kReplacementFailures[] = {
    {"TemporaryFileCannotBeMade", {std::nullopt, true, false, false}, "Cannot create a file beside"},
    {"DiskFullAtOnce", {0, false, false, false}, "No space left on device"},
    {"DiskFullInThePictureData", {20000, false, false, false}, "No space left on device"},
    {"FlushFails", {std::nullopt, false, true, false}, "Cannot flush"},
    {"RenameFails", {std::nullopt, false, false, true}, "Cannot replace"},
};

class ReplacementFails : public FailingDisk, public ::testing::WithParamInterface<ReplacementFailure> {};

TEST_P(ReplacementFails, LeavesTheOriginalAsItWas)
{
    Form().Memo1->SetText(QStringLiteral("caption"));
    const QByteArray original = Original();
    WriteAll(Path("existing.jpg"), original);
    {
        const TScopedAtomicFileFaults faults(GetParam().Faults);
        Save(Path("existing.jpg"), true);
    }
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("Cannot save picture existing.jpg: ")) << Errors()[0].toStdString();
    EXPECT_TRUE(Errors()[0].contains(GetParam().Message)) << Errors()[0].toStdString();
    EXPECT_EQ(ReadAll(Path("existing.jpg")), original);
    EXPECT_EQ(FilesIn(Path(".")), QStringList{"existing.jpg"});
    EXPECT_EQ(Form().Label1->text(), StartStatus());

    // The same save again, the disk well: the picture gets its record.
    ClearErrors();
    Save(Path("existing.jpg"), true);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(RecordOf(*XmpPacketOf(ReadAll(Path("existing.jpg")))).CaptionElementText, "caption");
}

INSTANTIATE_TEST_SUITE_P(Faults, ReplacementFails, ::testing::ValuesIn(kReplacementFailures),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

struct Interference {
    const char* Name;
    void (*Interfere)(const std::string& target);
    const char* Message;
    std::optional<QByteArray> Left; // what the folder's file holds afterwards
};

const QByteArray kTheirs = "their picture";

const Interference kInterference[] = {
    {"TargetRemoved", [](const std::string& target) { fs::remove(target); }, "removed during the save", std::nullopt},
    {"TargetReplaced",
     [](const std::string& target) {
         WriteAll(QString::fromStdString(target + ".theirs"), kTheirs);
         fs::rename(target + ".theirs", target);
     },
     "another program changed it", kTheirs},
};

class ChangedDuringTheSave : public FailingDisk, public ::testing::WithParamInterface<Interference> {};

TEST_P(ChangedDuringTheSave, LeavesTheOtherProgramsFileAlone)
{
    WriteAll(Path("target.jpg"), Original());
    {
        const TScopedAtomicFileHook hook(GetParam().Interfere);
        Save(Path("target.jpg"), true);
    }
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].contains(GetParam().Message)) << Errors()[0].toStdString();
    if (GetParam().Left) {
        EXPECT_EQ(ReadAll(Path("target.jpg")), *GetParam().Left);
        EXPECT_EQ(FilesIn(Path(".")), QStringList{"target.jpg"});
    } else {
        EXPECT_TRUE(FilesIn(Path(".")).isEmpty());
    }
    EXPECT_EQ(Form().Label1->text(), StartStatus());
    ExpectASaveElsewhereWorks();
}

INSTANTIATE_TEST_SUITE_P(Interference, ChangedDuringTheSave, ::testing::ValuesIn(kInterference),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// Opening writes nothing, so a disk that takes no writes opens as any other.
struct ReadOnlyPlace {
    const char* Name;
    std::function<bool(const QString& folder)> Arrange;
    bool PlaceFileFirst;
};

const ReadOnlyPlace kReadOnlyPlaces[] = {
    {"ReadOnlyFolder", [](const QString& folder) { return MakeReadOnly(folder.toStdString()); }, true},
    {"FullDisk", [](const QString& folder) { return MountSmallDisk(folder.toStdString(), 32 * 1024); }, false},
};

class OpenFromADiskThatTakesNoWrites : public FailingDisk, public ::testing::WithParamInterface<ReadOnlyPlace> {};

TEST_P(OpenFromADiskThatTakesNoWrites, RestoresThePictureAndChangesNothing)
{
    const QString folder = Path("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/existing.jpg";
    const QByteArray original = Original();
    if (GetParam().PlaceFileFirst)
        WriteAll(file, original);
    if (!GetParam().Arrange(folder))
        GTEST_SKIP() << "this process may not mount a file system";
    Mounted(folder);
    if (!GetParam().PlaceFileFirst) {
        WriteAll(file, original);
        // Fill what is left of the disk.
        QFile filler(folder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
        }
    }
    const QStringList before = FilesIn(folder);

    Load(file);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_TRUE(Form().Label1->text().startsWith("File loaded existing.jpg")) << Form().Label1->text().toStdString();
    EXPECT_EQ(Form().Memo1->Text(), "before");
    EXPECT_EQ(ReadAll(file), original);
    EXPECT_EQ(FilesIn(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Disks, OpenFromADiskThatTakesNoWrites, ::testing::ValuesIn(kReadOnlyPlaces),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

// Copies that broke off: the file ends at some byte of a saved picture.
class PictureCutShort : public FailingDisk, public ::testing::WithParamInterface<double> {};

TEST_P(PictureCutShort, OpensWithAMessageOrAsFarAsItGoesAndTheWholeOneOpensAfterIt)
{
    Form().Memo1->SetText(QStringLiteral("whole"));
    Save(Path("whole.jpg"));
    ASSERT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    const QByteArray whole = ReadAll(Path("whole.jpg"));
    const QByteArray cut = whole.left(qsizetype(double(whole.size()) * GetParam()));
    WriteAll(Path("cut.jpg"), cut);
    Form().Memo1->SetText(QString());

    Load(Path("cut.jpg"));
    // Either the picture as far as it goes, said to be damaged, or a message
    // and the picture that was shown before.
    if (Errors().isEmpty()) {
        EXPECT_TRUE(Form().Label1->text().startsWith("File damaged cut.jpg: ")) << Form().Label1->text().toStdString();
    }
    for (const QString& message : Errors())
        EXPECT_FALSE(message.trimmed().isEmpty());
    EXPECT_EQ(ReadAll(Path("cut.jpg")), cut);

    ClearErrors();
    Load(Path("whole.jpg"));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
    EXPECT_EQ(Form().Label1->text(), "File loaded whole.jpg");
    EXPECT_EQ(Form().Memo1->Text(), "whole");
    EXPECT_EQ(Form().FDocument.OriginalPicture.size(), QSize(1600, 1200));
}

// Into the start of image, the XMP segment, the tables, the picture data.
INSTANTIATE_TEST_SUITE_P(Cuts, PictureCutShort, ::testing::Values(0.0, 0.00001, 0.001, 0.005, 0.02, 0.5, 0.999));

struct NotAFile {
    const char* Name;
    bool (*Make)(const QString& path);
};

const NotAFile kNotFiles[] = {
    {"Folder", [](const QString& path) { return QDir().mkpath(path); }},
    // Opening a pipe waits for a writer; the command must not.
    {"NamedPipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; }},
};

class OpenSomethingThatIsNotAFile : public FailingDisk, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(OpenSomethingThatIsNotAFile, IsRefusedAtOnce)
{
    const QString path = Path("picture.jpg");
    ASSERT_TRUE(GetParam().Make(path));
    const QImage before = Form().FDocument.OriginalPicture;
    Load(path);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("Cannot open picture picture.jpg: ")) << Errors()[0].toStdString();
    EXPECT_EQ(Form().FDocument.OriginalPicture, before);
    EXPECT_EQ(Form().Label1->text(), StartStatus());
    ExpectASaveElsewhereWorks();
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenSomethingThatIsNotAFile, ::testing::ValuesIn(kNotFiles),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

} // namespace
} // namespace qm::test
