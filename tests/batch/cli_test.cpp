// "quillmark caption" run as the built program on folders of small photos:
// what it writes, what a later open of its outputs restores, and how it
// treats bad input.

#include "common/ScratchFolder.h"
#include "batch/support/Photos.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace qm {
namespace {

constexpr uid_t kNobody = 65534;

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CaptionCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFolder = test::MakeScratchFolder("qm-batch-cli");
        std::filesystem::create_directories(FFolder / "in");
        std::filesystem::create_directories(FFolder / "out");
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    QString Path(const std::string& relative) const { return QString::fromStdString((FFolder / relative).string()); }

    void Write(const std::string& relative, const QByteArray& bytes) const { test::WriteBytes(Path(relative), bytes); }

    // The program in the scratch folder with standard output and error
    // caught; `unprivileged` runs it as nobody when the test runs as root,
    // for whom permissions do not hold.
    TRun Run(std::vector<std::string> args, bool unprivileged = false) const
    {
        args.insert(args.begin(), {QM_PROGRAM, "caption"});
        const auto out = FFolder / "stdout.txt", err = FFolder / "stderr.txt";
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(FFolder.c_str()) != 0)
                _exit(127);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            if (unprivileged && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        TRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return run;
    }

    QStringList Listed(const std::string& relative) const
    {
        return QDir(Path(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    std::filesystem::path FFolder;
};

int Composed(int rows, float ratio)
{
    return int(std::nearbyint(float(rows) + float(rows) * ratio));
}

TEST_F(CaptionCommand, CaptionsAFolderIntoFilesTheWindowOpensWithTheirCaptions)
{
    test::TPhotoMetadata canon;
    canon.AsciiTags = {{"Make", "Canon"}, {"Model", "EOS 5D"}};
    Write("in/a.jpg", test::WithMetadata(test::Jpeg(test::Rows(40, 30)), canon));
    test::TPhotoMetadata turned;
    turned.Orientation = 6; // stored on its side: upright it is 20 wide, 40 high
    Write("in/b.jpg", test::WithMetadata(test::Jpeg(test::Rows(40, 20)), turned));
    const QByteArray before = test::ReadBytes(Path("in/a.jpg"));

    const TRun run = Run({"--text", "{filename}\\n{camera}", "--align", "center", "--output", "out", "in/a.jpg",
                          "in/b.jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find("2 of 2 photos captioned"), std::string::npos) << run.Err;
    EXPECT_EQ(test::ReadBytes(Path("in/a.jpg")), before) << "the input is left alone";

    struct TExpected {
        const char* File;
        QSize Size;
        int OriginalHeight;
        const char* Caption;
    };
    for (const TExpected& e : {TExpected{"a.jpg", {40, Composed(30, 0.2f)}, 30, "a.jpg\nCanon EOS 5D"},
                               TExpected{"b.jpg", {20, Composed(40, 0.2f)}, 40, "b.jpg\n"}}) {
        SCOPED_TRACE(e.File);
        EXPECT_EQ(QImage(Path(std::string("out/") + e.File)).size(), e.Size);
        const auto record = test::RecordOf(Path(std::string("out/") + e.File));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->Caption, e.Caption);
        EXPECT_EQ(record->Settings.OriginalHeight, e.OriginalHeight);
        EXPECT_EQ(record->Settings.BarPosition, 0);
        EXPECT_EQ(record->Settings.TextAlign, 1);
        EXPECT_FLOAT_EQ(record->Settings.BarRatio, 0.2f);
        EXPECT_FLOAT_EQ(record->Settings.TextScale, 50);
        EXPECT_FLOAT_EQ(record->Settings.Margins, 2);
    }
}

// A caption that cannot be painted as written is still saved, with a warning
// that names the photo and what it lost; one painted whole gets none.
TEST_F(CaptionCommand, WarnsOfCharactersNoFontHasAndOfCaptionsTooSmallToRead)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(640, 480)));
    Write("in/b.png", test::Png(test::Rows(640, 480)));
    QByteArray bmp;
    QBuffer bmpBuffer(&bmp);
    ASSERT_TRUE(bmpBuffer.open(QIODevice::WriteOnly) && test::Rows(640, 480).save(&bmpBuffer, "BMP"));
    Write("in/c.bmp", bmp);
    Write("in/thumbnail.jpg", test::Jpeg(test::Rows(64, 48)));
    // A private-use character: no font has it.
    const TRun missing =
        Run({"--text", "Lake \xee\x80\x80", "--output", "out", "in/a.jpg", "in/b.png", "in/c.bmp"});
    ASSERT_EQ(missing.Status, 0) << missing.Err;
    for (const char* warning : {"warning: in/a.jpg: no installed font has the character \"\xee\x80\x80\"",
                                "warning: in/b.png: no installed font has",
                                "edited later; no installed font has"})
        EXPECT_NE(missing.Err.find(warning), std::string::npos) << missing.Err;
    EXPECT_TRUE(QFile::exists(Path("out/a.jpg")) && QFile::exists(Path("out/b.png")));

    const TRun tiny = Run({"--text", "Lake at noon", "--output", "out", "in/thumbnail.jpg"});
    ASSERT_EQ(tiny.Status, 0) << tiny.Err;
    EXPECT_NE(tiny.Err.find("warning: in/thumbnail.jpg: the caption's text is only"), std::string::npos) << tiny.Err;

    const TRun whole =
        Run({"--text", "東京の夜 📷🎉 مرحبا", "--scale", "150", "--overwrite", "--output", "out", "in/a.jpg"});
    ASSERT_EQ(whole.Status, 0) << whole.Err;
    EXPECT_EQ(whole.Err.find("warning"), std::string::npos) << whole.Err;
    // The emoji in colour in the saved bar, below the photo's 480 rows.
    const QImage saved(Path("out/a.jpg"));
    int coloured = 0;
    for (int y = 480; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x) {
            const QColor c = saved.pixelColor(x, y);
            coloured += c.saturation() > 150 && c.value() > 100;
        }
    EXPECT_GT(coloured, 50);
}

TEST_F(CaptionCommand, CaptionsACaptionedPhotoFromItsOriginalNeverABarOnABar)
{
    QImage original(40, 30, QImage::Format_RGB32);
    original.fill(qRgb(20, 40, 160));
    Write("in/a.jpg", test::Jpeg(original));
    Write("in/a.png", test::Png(original));
    // A JPEG's bar above of 15 rows, grown to the 16 rows of a block row so
    // that the photo keeps its blocks; a PNG's of 7.5 rows, which puts the
    // photo on a fractional row.
    struct TFirst {
        const char* Name;
        const char* Ratio;
        int Height;
    };
    for (const TFirst& first : {TFirst{"a.jpg", "0.5", 46}, TFirst{"a.png", "0.25", 38}}) {
        SCOPED_TRACE(first.Name);
        const std::string output = std::string("out/") + first.Name;
        ASSERT_EQ(Run({"--text", "first", "--position", "above", "--bar-ratio", first.Ratio, "--overwrite",
                       "--output", "out", std::string("in/") + first.Name})
                      .Status,
                  0);
        ASSERT_EQ(QImage(Path(output)).height(), first.Height);

        const TRun again = Run({"--text", "second", "--in-place", output});
        ASSERT_EQ(again.Status, 0) << again.Err;
        const QImage recaptioned(Path(output));
        EXPECT_EQ(recaptioned.height(), Composed(30, 0.2f));
        const auto record = test::RecordOf(Path(output));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->Caption, "second");
        EXPECT_EQ(record->Settings.OriginalHeight, 30);
        // The first bar (white rows on top) is gone: rows 0 to 29 are the
        // photo's, the new bar lies below them. (JPEG blurs the edges; dark
        // against white is what tells them apart.)
        for (const int y : {0, 7, 14, 29})
            EXPECT_LT(qGray(recaptioned.pixel(20, y)), 100) << "row " << y;
        EXPECT_GT(qGray(recaptioned.pixel(20, 33)), 240) << "the new bar";
    }
}

TEST_F(CaptionCommand, NeverReplacesAnOutputWithoutOverwrite)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("out/a.jpg", "keep me");
    const TRun refused = Run({"--text", "x", "--output", "out", "in/a.jpg"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("a.jpg"), std::string::npos);
    EXPECT_NE(refused.Err.find("--overwrite"), std::string::npos) << refused.Err;
    EXPECT_EQ(test::ReadBytes(Path("out/a.jpg")), QByteArray("keep me"));

    ASSERT_EQ(Run({"--text", "x", "--overwrite", "--output", "out", "in/a.jpg"}).Status, 0);
    EXPECT_TRUE(test::RecordOf(Path("out/a.jpg")));

    // An output folder that holds the inputs is no way around it.
    const QByteArray captioned = test::ReadBytes(Path("out/a.jpg"));
    EXPECT_EQ(Run({"--text", "y", "--output", "out", "out/a.jpg"}).Status, 1);
    EXPECT_EQ(test::ReadBytes(Path("out/a.jpg")), captioned);
}

TEST_F(CaptionCommand, BadInputFailsAloneWithItsNameAndLeavesNothingBehind)
{
    Write("in/good.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("in/huge.png", test::PngAnnouncing(65535, 65535));
    Write("in/notes.jpg", "these are notes, not a picture");
    QByteArray broken = test::Jpeg(test::Rows(40, 30));
    broken.replace(2, 40, QByteArray(40, '\x55'));
    Write("in/broken.jpg", broken);

    const TRun run = Run({"--text", "x", "--output", "out", "in/huge.png", "in/notes.jpg", "in/good.jpg",
                          "in/broken.jpg", "in/missing.jpg"});
    EXPECT_EQ(run.Status, 1);
    for (const char* name : {"huge.png", "notes.jpg", "broken.jpg", "missing.jpg"})
        EXPECT_NE(run.Err.find(name), std::string::npos) << name << " in:\n" << run.Err;
    EXPECT_NE(run.Err.find("65535 x 65535"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("1 of 5 photos captioned"), std::string::npos) << run.Err;
    EXPECT_EQ(Listed("out"), QStringList{"good.jpg"}) << "no output and no temporary file for the failures";
}

TEST_F(CaptionCommand, ReadOnlyOutputFolderFailsEachPhotoAndWritesNothing)
{
    using std::filesystem::perms;
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    std::filesystem::permissions(FFolder / "out", perms::owner_read | perms::owner_exec | perms::others_read |
                                                      perms::others_exec);
    const TRun run = Run({"--text", "x", "--output", "out", "in/a.jpg"}, true);
    std::filesystem::permissions(FFolder / "out", perms::owner_all);
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("Cannot save picture a.jpg"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("Permission denied"), std::string::npos) << run.Err;
    EXPECT_TRUE(Listed("out").isEmpty());
}

TEST_F(CaptionCommand, CaptionListGivesEachPhotoItsCaptionAndNamesBadLines)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("in/b.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("in/list.csv", "file,caption\n"
                         "a.jpg,\"Harbour, at dawn\nsecond line\"\n"
                         "gone.jpg,never there\n"
                         "b.jpg,\"broken\" line\n");
    const TRun run = Run({"--captions", "in/list.csv", "--output", "out"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("in/list.csv line 4: gone.jpg: no such file"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("in/list.csv line 5:"), std::string::npos) << run.Err;
    EXPECT_EQ(Listed("out"), QStringList{"a.jpg"});
    const auto record = test::RecordOf(Path("out/a.jpg"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Caption, "Harbour, at dawn\nsecond line");
}

TEST_F(CaptionCommand, WrongUsageWritesNothing)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--text", "{camera", "--output", "out", "in/a.jpg"},
          std::vector<std::string>{"--text", "x", "--output", "nowhere", "in/a.jpg"},
          std::vector<std::string>{"--text", "x", "--settings-from", "in/a.jpg", "--output", "out", "in/a.jpg"},
          std::vector<std::string>{"--captions", "in/none.csv", "--output", "out"},
          std::vector<std::string>{"--scale", "0", "--text", "x", "--output", "out", "in/a.jpg"}}) {
        const TRun run = Run(args);
        EXPECT_EQ(run.Status, 2) << args[1] << ": " << run.Err;
        EXPECT_FALSE(run.Err.empty());
    }
    EXPECT_TRUE(Listed("out").isEmpty());
}

TEST_F(CaptionCommand, DryRunPrintsEachCaptionAndWritesNothing)
{
    test::TPhotoMetadata m;
    m.AsciiTags = {{"DateTimeOriginal", "2023:12:31 23:59:00"}};
    Write("in/a.jpg", test::WithMetadata(test::Jpeg(test::Rows(40, 30)), m));
    Write("in/b.jpg", test::Jpeg(test::Rows(40, 30)));
    const TRun run = Run({"--dry-run", "--text", "{filename} {date:%Y}\\n.", "in/a.jpg", "in/b.jpg"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "in/a.jpg: a.jpg 2023\\n.\nin/b.jpg: b.jpg \\n.\n");
    EXPECT_EQ(Listed("in"), (QStringList{"a.jpg", "b.jpg"}));

    const TRun strict = Run({"--dry-run", "--strict", "--text", "{date}", "in/a.jpg", "in/b.jpg"});
    EXPECT_EQ(strict.Status, 1);
    EXPECT_NE(strict.Err.find("b.jpg: The photo has no value for {date}"), std::string::npos) << strict.Err;
}

TEST_F(CaptionCommand, SettingsFromASavedFileWithOptionsOverThem)
{
    // Bars above of whole block rows, which the files store as they are.
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 32)));
    Write("in/b.jpg", test::Jpeg(test::Rows(40, 32)));
    ASSERT_EQ(Run({"--text", "x", "--position", "above", "--align", "right", "--scale", "80", "--margins", "5",
                   "--bar-ratio", "0.5", "--output", "out", "in/a.jpg"})
                  .Status,
              0);
    std::filesystem::create_directories(FFolder / "out2");
    const TRun run = Run({"--text", "y", "--settings-from", "out/a.jpg", "--margins", "7", "--output", "out2",
                          "in/b.jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto record = test::RecordOf(Path("out2/b.jpg"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Settings.BarPosition, 1);
    EXPECT_EQ(record->Settings.TextAlign, 2);
    EXPECT_FLOAT_EQ(record->Settings.TextScale, 80);
    EXPECT_FLOAT_EQ(record->Settings.BarRatio, 0.5f);
    EXPECT_FLOAT_EQ(record->Settings.Margins, 7);
}

TEST_F(CaptionCommand, HelpListsEveryOption)
{
    const TRun run = Run({"--help"});
    EXPECT_EQ(run.Status, 0);
    for (const char* option : {"--text", "--strict", "--captions", "--position", "--align", "--scale", "--margins",
                               "--bar-ratio", "--settings-from", "--output", "--in-place", "--overwrite", "--quiet",
                               "--dry-run", "--help"})
        EXPECT_NE(run.Out.find(option), std::string::npos) << option;
}

} // namespace
} // namespace qm
