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
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace qm {
namespace {

// Serves as both the user id and the group id that Run switches to.
constexpr uid_t kNobody = 65534;

// Status is the program's exit status, or -1 when it did not exit by itself, for instance when a
// signal ended it. 126 and 127 come from Run's child when it could not change user, enter the
// folder or start the program.
struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// How the program is started besides its arguments.
struct TSetup {
    // As nobody when the test runs as root, for whom permissions do not hold.
    bool Unprivileged = false;
    // Bytes for standard input, zero bytes included. When left empty, the program meets the end of
    // input at once instead of waiting on the test's own input.
    std::string Stdin = {};
    // Set on top of the environment the test inherits, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> Environment = {};
    // A limit on the size of each file written; a write past it fails.
    std::optional<rlim_t> FileSizeLimit = {};
};

// A file that cannot be opened reads as empty text, so a report that was not written shows up as
// missing content and not as an exception.
std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a scratch folder of its own with empty "in" and "out" folders. Run starts the
// program inside it, so the relative names in the arguments, in the messages and in the helpers
// Path, Write, Listed and Tree all mean the same files.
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
    // caught.
    TRun Run(std::vector<std::string> args, const TSetup& setup = {}) const
    {
        // execv makes no search along PATH, and the child changes folder before it, so a relative
        // QM_PROGRAM would be looked up below the scratch folder.
        args.insert(args.begin(), {QM_PROGRAM, "caption"});
        const auto out = FFolder / "stdout.txt", err = FFolder / "stderr.txt", in = FFolder / "stdin.txt";
        {
            // The unnamed stream is closed at the end of this statement, so the input is on disk
            // before the child opens it.
            std::ofstream(in, std::ios::binary) << setup.Stdin;
        }
        const pid_t child = fork();
        if (child == 0) {
            // The child leaves with _exit throughout, so that the test program's exit handlers and
            // buffered output do not run a second time in the copy.
            if (chdir(FFolder.c_str()) != 0)
                _exit(127);
            // The three files are opened before the user changes below, so nobody needs no right
            // to create files in the scratch folder.
            dup2(open(in.c_str(), O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            for (const auto& [name, value] : setup.Environment)
                setenv(name.c_str(), value.c_str(), 1);
            if (setup.FileSizeLimit) {
                // By default this signal would kill the program at the limit. An ignored signal
                // stays ignored across execv, so the write returns an error that the program has
                // to report.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*setup.FileSizeLimit, *setup.FileSizeLimit};
                // The limit holds for standard output and error too, since they are files here;
                // messages have to fit within it as well.
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // The group goes first: once the user id is no longer root's, setgid would be refused.
            // When the test does not run as root nothing changes, because permissions already hold
            // for it.
            if (setup.Unprivileged && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            // The pointers lead into the strings of args, which must stay unchanged until execv.
            // The closing null pointer is how execv finds the end.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        // Waiting for the end also means that both output files are complete when they are read.
        waitpid(child, &status, 0);
        TRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
        // The captured text is already copied into run. Taking the files away keeps them out of
        // the folder the next run works in.
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        std::filesystem::remove(in);
        return run;
    }

    // Looks at one folder only, without its subfolders. Hidden files are included so that a
    // temporary file left under a dotted name is noticed.
    QStringList Listed(const std::string& relative) const
    {
        return QDir(Path(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Every file below the folder, by its path below it, hidden ones too.
    std::set<std::string> Tree(const std::string& relative) const
    {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FFolder / relative))
            if (entry.is_regular_file())
                files.insert(entry.path().lexically_relative(FFolder / relative).string());
        return files;
    }

    std::filesystem::path FFolder;
};

// The report's lines as (path, status) pairs.
std::multiset<std::pair<std::string, std::string>> ReportedIn(const std::string& jsonl)
{
    // A multiset, so a photo reported twice stays visible as two entries. A line that is not a
    // JSON object turns into a pair of empty strings, which then fails the caller's comparison.
    std::multiset<std::pair<std::string, std::string>> reported;
    std::istringstream lines(jsonl);
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        reported.insert({object["path"].toString().toStdString(), object["status"].toString().toStdString()});
    }
    return reported;
}

// The expected height of a photo with its bar: 30 rows at ratio 0.2 give 36, and 40 rows give 48.
// It computes in float and rounds to the nearest row, halves to the even one. It leaves out the
// growth to whole block rows that a JPEG's bar above can get.
int Composed(int rows, float ratio)
{
    return int(std::nearbyint(float(rows) + float(rows) * ratio));
}

TEST_F(CaptionCommand, PhotoNamedWithoutAFolderIsCaptionedWhereItIs)
{
    // The folder of "a.jpg" is the current one, with no name to make.
    Write("a.jpg", test::Jpeg(test::Rows(40, 30)));
    // The second round meets the photo the first one captioned. Its height must again be 36; a bar
    // added to the captioned picture would make it 43.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--text", "x", "--in-place", "a.jpg"},
          std::vector<std::string>{"--text", "x", "--output", ".", "--overwrite", "a.jpg"}}) {
        const TRun run = Run(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(QImage(Path("a.jpg")).height(), Composed(30, 0.2f));
    }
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

    // The program receives a backslash and an "n" and makes the line break itself.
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
    // Make and Model are joined for a.jpg because this model does not repeat the make. b.jpg has
    // no camera, and its caption keeps the line break with nothing after it. Its size is that of
    // the upright photo, 20 wide and 40 + 8 high.
    for (const TExpected& e : {TExpected{"a.jpg", {40, Composed(30, 0.2f)}, 30, "a.jpg\nCanon EOS 5D"},
                               TExpected{"b.jpg", {20, Composed(40, 0.2f)}, 40, "b.jpg\n"}}) {
        SCOPED_TRACE(e.File);
        EXPECT_EQ(QImage(Path(std::string("out/") + e.File)).size(), e.Size);
        const auto record = test::RecordOf(Path(std::string("out/") + e.File));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->Caption, e.Caption);
        EXPECT_EQ(record->Settings.OriginalHeight, e.OriginalHeight);
        EXPECT_EQ(record->Settings.BarPosition, EBarPosition::Below);
        // 1 stands for center, which the run asked for. The bar's position and the three numbers
        // below were not given, so they pin the command's defaults.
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
    // Qt writes the bitmap through a buffer so that it can go through the same Write helper as the
    // others.
    QByteArray bmp;
    QBuffer bmpBuffer(&bmp);
    ASSERT_TRUE(bmpBuffer.open(QIODevice::WriteOnly) && test::Rows(640, 480).save(&bmpBuffer, "BMP"));
    Write("in/c.bmp", bmp);
    Write("in/thumbnail.jpg", test::Jpeg(test::Rows(64, 48)));
    // A private-use character: no font has it.
    const TRun missing =
        Run({"--text", "Lake \xee\x80\x80", "--output", "out", "in/a.jpg", "in/b.png", "in/c.bmp"});
    ASSERT_EQ(missing.Status, 0) << missing.Err;
    // The third text spans a joint: the bitmap already has a warning that it cannot be edited
    // later, and the missing character is added to the same line after a semicolon.
    for (const char* warning : {"warning: in/a.jpg: no installed font has the character \"\xee\x80\x80\"",
                                "warning: in/b.png: no installed font has",
                                "edited later; no installed font has"})
        EXPECT_NE(missing.Err.find(warning), std::string::npos) << missing.Err;
    EXPECT_TRUE(QFile::exists(Path("out/a.jpg")) && QFile::exists(Path("out/b.png")));

    // The photo is 64 x 48, so the default bar is only about 10 rows high and text at the default
    // scale cannot be read.
    const TRun tiny = Run({"--text", "Lake at noon", "--output", "out", "in/thumbnail.jpg"});
    ASSERT_EQ(tiny.Status, 0) << tiny.Err;
    EXPECT_NE(tiny.Err.find("warning: in/thumbnail.jpg: the caption's text is only"), std::string::npos) << tiny.Err;

    // --overwrite is needed because the first run already wrote out/a.jpg. The test expects fonts
    // for Japanese, Arabic and colour emoji on the machine.
    const TRun whole =
        Run({"--text", "東京の夜 📷🎉 مرحبا", "--scale", "150", "--overwrite", "--output", "out", "in/a.jpg"});
    ASSERT_EQ(whole.Status, 0) << whole.Err;
    EXPECT_EQ(whole.Err.find("warning"), std::string::npos) << whole.Err;
    // The emoji in colour in the saved bar, below the photo's 480 rows.
    const QImage saved(Path("out/a.jpg"));
    int coloured = 0;
    for (int y = 480; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x) {
            // Grey, black and white have no saturation, so ordinary text and its smoothed edges do
            // not count. The lower limit on brightness drops dark pixels whose hue means little.
            const QColor c = saved.pixelColor(x, y);
            coloured += c.saturation() > 150 && c.value() > 100;
        }
    EXPECT_GT(coloured, 50);
}

TEST_F(CaptionCommand, CaptionsACaptionedPhotoFromItsOriginalNeverABarOnABar)
{
    QImage original(40, 30, QImage::Format_RGB32);
    // A dark blue whose grey value is 51, far from the white bar's 255, so the limits of 100 and
    // 240 below leave room for JPEG losses.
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

        // --in-place is enough to replace the file; --overwrite is not needed with it.
        const TRun again = Run({"--text", "second", "--in-place", output});
        ASSERT_EQ(again.Status, 0) << again.Err;
        const QImage recaptioned(Path(output));
        // Starting from the original gives 30 + 6 = 36 rows. A bar on top of the captioned JPEG of
        // 46 rows would give 55.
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
        // The new bar covers rows 30 to 35, and row 33 lies in its middle.
        EXPECT_GT(qGray(recaptioned.pixel(20, 33)), 240) << "the new bar";
    }
}

TEST_F(CaptionCommand, NeverReplacesAnOutputWithoutOverwrite)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    // Not a picture, so any replacement would change the bytes compared below.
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
    // Here the output's path is the input itself. Only --in-place or --overwrite may replace it,
    // so the photo fails and its bytes stay.
    EXPECT_EQ(Run({"--text", "y", "--output", "out", "out/a.jpg"}).Status, 1);
    EXPECT_EQ(test::ReadBytes(Path("out/a.jpg")), captioned);
}

TEST_F(CaptionCommand, BadInputFailsAloneWithItsNameAndLeavesNothingBehind)
{
    Write("in/good.jpg", test::Jpeg(test::Rows(40, 30)));
    // Its header announces 65535 x 65535 pixels, and the message has to give that size.
    Write("in/huge.png", test::PngAnnouncing(65535, 65535));
    Write("in/notes.jpg", "these are notes, not a picture");
    QByteArray broken = test::Jpeg(test::Rows(40, 30));
    // The first two bytes stay, so the file still begins like a JPEG, but the segments after them
    // are ruined. This gets past a look at the first bytes and fails in the reading itself.
    broken.replace(2, 40, QByteArray(40, '\x55'));
    Write("in/broken.jpg", broken);

    // The good photo stands between bad ones, so the run has to go on after a failure and also
    // keep its result when later photos fail.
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
    // Reading and entering are allowed to the owner and to others, writing to neither. That covers
    // both ways to run the test: as an ordinary user who owns the folder, and as root, where the
    // program becomes nobody.
    std::filesystem::permissions(FFolder / "out", perms::owner_read | perms::owner_exec | perms::others_read |
                                                      perms::others_exec);
    const TRun run = Run({"--text", "x", "--output", "out", "in/a.jpg"}, {.Unprivileged = true});
    // Given back at once so that the folder can be listed and TearDown can empty it if something
    // was written after all.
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
    // Bad lines cost only their own photos: a.jpg is still written, and the status is 1 rather
    // than the 2 of wrong usage.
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
    // In order: a field without its closing brace, an output folder that does not exist, settings
    // from a photo that holds no record, a missing list, and a scale of zero. These stop the run
    // before any photo and give status 2, where a failing photo gives 1.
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
    // No output folder is named, and a dry run accepts that.
    const TRun run = Run({"--dry-run", "--text", "{filename} {date:%Y}\\n.", "in/a.jpg", "in/b.jpg"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The line break in a caption is printed as a backslash and "n", which keeps each photo on one
    // line. b.jpg has no date, so only the space before the field remains.
    EXPECT_EQ(run.Out, "in/a.jpg: a.jpg 2023\\n.\nin/b.jpg: b.jpg \\n.\n");
    EXPECT_EQ(Listed("in"), (QStringList{"a.jpg", "b.jpg"}));

    // With --strict the missing date is an error, but only for b.jpg; a.jpg has one.
    const TRun strict = Run({"--dry-run", "--strict", "--text", "{date}", "in/a.jpg", "in/b.jpg"});
    EXPECT_EQ(strict.Status, 1);
    EXPECT_NE(strict.Err.find("b.jpg: The photo has no value for {date}"), std::string::npos) << strict.Err;
}

TEST_F(CaptionCommand, SettingsFromASavedFileWithOptionsOverThem)
{
    // Bars above of whole block rows, which the files store as they are.
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 32)));
    Write("in/b.jpg", test::Jpeg(test::Rows(40, 32)));
    // Five options away from their defaults, so a setting that was not carried over would show.
    // The bar is 32 x 0.5 = 16 rows, and the stored ratio stays exactly 0.5.
    ASSERT_EQ(Run({"--text", "x", "--position", "above", "--align", "right", "--scale", "80", "--margins", "5",
                   "--bar-ratio", "0.5", "--output", "out", "in/a.jpg"})
                  .Status,
              0);
    std::filesystem::create_directories(FFolder / "out2");
    // --margins is given again and must beat the saved 5; the other four come from out/a.jpg. The
    // caption is the new "y", not the saved file's.
    const TRun run = Run({"--text", "y", "--settings-from", "out/a.jpg", "--margins", "7", "--output", "out2",
                          "in/b.jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto record = test::RecordOf(Path("out2/b.jpg"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Settings.BarPosition, EBarPosition::Above);
    EXPECT_EQ(record->Settings.TextAlign, 2);
    EXPECT_FLOAT_EQ(record->Settings.TextScale, 80);
    EXPECT_FLOAT_EQ(record->Settings.BarRatio, 0.5f);
    EXPECT_FLOAT_EQ(record->Settings.Margins, 7);
}

TEST_F(CaptionCommand, HelpListsEveryOption)
{
    const TRun run = Run({"--help"});
    // Asking for help is no wrong usage: it needs neither text nor photos, and the list goes to
    // standard output.
    EXPECT_EQ(run.Status, 0);
    for (const char* option : {"--text", "--strict", "--captions", "--position", "--align", "--scale", "--margins",
                               "--bar-ratio", "--settings-from", "--output", "--in-place", "--overwrite", "--quiet",
                               "--dry-run", "--help", "--recursive", "--files-from", "--null", "--skip-existing",
                               "--shard", "--report"})
        EXPECT_NE(run.Out.find(option), std::string::npos) << option;
}

TEST_F(CaptionCommand, FoldersAreWalkedForPhotosAndMirroredBelowTheOutput)
{
    for (const char* name : {"in/a.jpg", "in/B.JPEG", "in/sub/c.png", "in/sub/deeper/d.bmp", "in/.hidden.jpg",
                             "in/.cache/e.jpg", "in/captioned/old.jpg"}) {
        std::filesystem::create_directories((FFolder / name).parent_path());
        // Everything that does not end in ".png" gets JPEG bytes, d.bmp included. The walk
        // therefore goes by the name, while reading the picture has to go by its content.
        Write(name, std::string_view(name).ends_with(".png") ? test::Png(test::Rows(40, 30)) : test::Jpeg(test::Rows(40, 30)));
    }
    Write("in/notes.txt", "not a photo");
    Write("in/sub/x.jpg.txt", "not a photo either");

    // The output folder inside the folder walked is not walked itself.
    const TRun flat = Run({"--text", "{filename}", "--output", "in/captioned", "in"});
    ASSERT_EQ(flat.Status, 0) << flat.Err;
    EXPECT_EQ(Tree("in/captioned"), (std::set<std::string>{"B.JPEG", "a.jpg", "old.jpg"}));

    // Removed because this run writes elsewhere, so the recursive walk would now find old.jpg and
    // count five photos.
    std::filesystem::remove_all(FFolder / "in/captioned");
    std::filesystem::create_directories(FFolder / "out/deep");
    // The four are a.jpg, B.JPEG, c.png and d.bmp; hidden files and hidden folders are passed
    // over. The slash after "in" does not change the paths below the output.
    const TRun deep = Run({"-r", "--text", "{filename}", "--output", "out/deep", "in/"});
    ASSERT_EQ(deep.Status, 0) << deep.Err;
    EXPECT_NE(deep.Err.find("4 of 4 photos captioned"), std::string::npos) << deep.Err;
    EXPECT_EQ(Tree("out/deep"), (std::set<std::string>{"B.JPEG", "a.jpg", "sub/c.png", "sub/deeper/d.bmp"}));
    // A photo that fails leaves no folder made for it.
    std::filesystem::create_directories(FFolder / "in/sub/broken");
    Write("in/sub/broken/e.jpg", "not a picture");
    std::filesystem::create_directories(FFolder / "out/again");
    // Paths are mirrored from the folder that was named, so c.png lands at the top and not below
    // "sub". The broken e.jpg makes the status 1, yet the other two are written.
    EXPECT_EQ(Run({"-r", "--text", "x", "--output", "out/again", "in/sub"}).Status, 1);
    EXPECT_EQ(Tree("out/again"), (std::set<std::string>{"c.png", "deeper/d.bmp"}));
    EXPECT_FALSE(std::filesystem::exists(FFolder / "out/again/broken"));

    const auto record = test::RecordOf(Path("out/deep/sub/deeper/d.bmp"));
    EXPECT_FALSE(record) << "a bitmap keeps no record";
    const auto jpeg = test::RecordOf(Path("out/deep/a.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->Caption, "a.jpg");
}

TEST_F(CaptionCommand, DryRunAnswersWhatTheRunWouldDoExitStatusIncluded)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("in/huge.png", test::PngAnnouncing(65535, 65535));
    Write("in/notes.jpg", "these are notes, not a picture");
    std::filesystem::create_directories(FFolder / "in/sub");
    Write("in/sub/b.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("out/taken.jpg", "an output that exists");
    Write("in/taken.jpg", test::Jpeg(test::Rows(40, 30)));
    struct TCase {
        std::vector<std::string> Args;
        int Status;
    };
    // The cases with status 1 are a picture too large, a file that is no picture, a missing one,
    // an output that is already there, and b.jpg named both through its folder and by itself.
    for (const TCase& c : {TCase{{"-r", "in/sub"}, 0}, TCase{{"in/sub/b.jpg", "in/a.jpg"}, 0},
                           TCase{{"in/huge.png"}, 1}, TCase{{"in/notes.jpg"}, 1}, TCase{{"in/missing.jpg"}, 1},
                           TCase{{"in/taken.jpg"}, 1}, TCase{{"in/sub", "in/sub/b.jpg"}, 1}}) {
        SCOPED_TRACE(c.Args.front());
        std::vector<std::string> args = {"--text", "x", "--output", "out"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        std::vector<std::string> dry = args;
        dry.insert(dry.begin(), "--dry-run");
        // The dry run comes first, while the output folder is still in the state the real run will
        // start from.
        const TRun checked = Run(dry);
        EXPECT_EQ(checked.Status, c.Status) << checked.Err;
        EXPECT_EQ(Tree("out"), std::set<std::string>{"taken.jpg"}) << "a dry run writes nothing";
        const TRun real = Run(args);
        EXPECT_EQ(real.Status, c.Status) << real.Err;
        // Clears the results so that the next case starts with taken.jpg alone; otherwise a second
        // b.jpg would fail as already present. Tree returns a finished set, so deleting during the
        // loop does not disturb it.
        for (const std::string& file : Tree("out"))
            if (file != "taken.jpg")
                std::filesystem::remove(FFolder / "out" / file);
    }
}

TEST_F(CaptionCommand, ManifestNamesPhotosOneALineOrEndedByZeroBytes)
{
    std::filesystem::create_directories(FFolder / "in/2019");
    for (const char* name : {"in/a.jpg", "in/2019/b.jpg", "in/2019/with space.jpg"})
        Write(name, test::Jpeg(test::Rows(40, 30)));
    // Mixes both kinds of line end and has an empty line, which is skipped. The names count from
    // the list's own folder, so the outputs do not repeat "in".
    Write("in/list.txt", "a.jpg\r\n\n2019/b.jpg\n");
    const TRun lines = Run({"--text", "{filename}", "--files-from", "in/list.txt", "--output", "out"});
    ASSERT_EQ(lines.Status, 0) << lines.Err;
    EXPECT_EQ(Tree("out"), (std::set<std::string>{"2019/b.jpg", "a.jpg"}));

    std::filesystem::remove_all(FFolder / "out");
    std::filesystem::create_directories(FFolder / "out");
    // "-" reads the names from standard input. They then count from the current folder, which is
    // why "in" appears below the output here. The length 32 is given because a string built from
    // the literal alone would stop at the first zero byte: 22 + 1 + 8 + 1.
    const TRun zeros = Run({"--text", "{filename}", "--files-from", "-", "-0", "--output", "out"},
                           {.Stdin = std::string("in/2019/with space.jpg\0in/a.jpg\0", 32)});
    ASSERT_EQ(zeros.Status, 0) << zeros.Err;
    EXPECT_EQ(Tree("out"), (std::set<std::string>{"in/2019/with space.jpg", "in/a.jpg"}));
}

TEST_F(CaptionCommand, ListsNamingPhotosElsewhereAreRefusedWithTheirLinesAndNothingWritten)
{
    std::filesystem::create_directories(FFolder / "outside");
    std::filesystem::create_directories(FFolder / "in/lists");
    Write("outside/secret.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    Write("in/lists/b.jpg", test::Jpeg(test::Rows(40, 30)));
    const QByteArray secret = test::ReadBytes(Path("outside/secret.jpg"));
    const QByteArray a = test::ReadBytes(Path("in/a.jpg"));
    const std::string absolute = (FFolder / "outside/secret.jpg").string();
    Write("in/captions.csv", "file,caption\na.jpg,fine\n../outside/secret.jpg,gotcha\n");
    // The list lies in in/lists and may reach only what is at or below that folder. b.jpg passes,
    // the absolute path and the step up to a.jpg do not.
    Write("in/lists/manifest.txt", QByteArray::fromStdString("b.jpg\n" + absolute + "\n../a.jpg\n"));
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::string> Lines;
    };
    for (const TCase& c : {TCase{{"--captions", "in/captions.csv", "--in-place"}, {"line 3: ../outside/secret.jpg"}},
                           TCase{{"--text", "x", "--files-from", "in/lists/manifest.txt", "--in-place"},
                                 {"line 2: " + absolute, "line 3: ../a.jpg"}}}) {
        SCOPED_TRACE(c.Args[1]);
        const TRun run = Run(c.Args);
        // Status 2: the list is refused as a whole before any photo is written, unlike a list with
        // a missing photo, where the rest is still captioned.
        EXPECT_EQ(run.Status, 2) << run.Err;
        for (const std::string& line : c.Lines)
            EXPECT_NE(run.Err.find(line), std::string::npos) << run.Err;
        EXPECT_EQ(test::ReadBytes(Path("outside/secret.jpg")), secret);
        EXPECT_EQ(test::ReadBytes(Path("in/a.jpg")), a) << "nothing is written, not even what the list may reach";
    }

    // A folder given with the list widens what it may reach, and only that.
    const TRun widened = Run({"--text", "x", "--files-from", "in/lists/manifest.txt", "--in-place", "in"});
    EXPECT_EQ(widened.Status, 2) << widened.Err;
    EXPECT_EQ(widened.Err.find("line 3"), std::string::npos) << widened.Err;
    // With the outside path gone, the same command must go through and caption a.jpg in its place.
    Write("in/lists/manifest.txt", "b.jpg\n../a.jpg\n");
    const TRun inside = Run({"--text", "x", "--files-from", "in/lists/manifest.txt", "--in-place", "in"});
    EXPECT_EQ(inside.Status, 0) << inside.Err;
    EXPECT_TRUE(test::RecordOf(Path("in/a.jpg")));
}

TEST_F(CaptionCommand, ShardsShareThePhotosOutAndReportsNameEachOnce)
{
    std::set<std::string> all;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "in/p" + std::to_string(i) + ".jpg";
        Write(name, test::Jpeg(test::Rows(16, 8)));
        all.insert(name);
    }
    std::multiset<std::pair<std::string, std::string>> reported;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        // The three runs share one report file, and each adds its lines to it, so the file
        // afterwards covers all 12 photos.
        const TRun run = Run({"--text", "x", "--shard", shard, "--report", "report.jsonl", "--output", "out", "in"});
        ASSERT_EQ(run.Status, 0) << run.Err;
    }
    for (const auto& [path, status] : ReportedIn(Slurp(FFolder / "report.jsonl"))) {
        EXPECT_EQ(status, "captioned") << path;
        reported.insert({path, status});
    }
    std::set<std::string> paths;
    // insert reports false for a path that is already in the set, which would mean that two shards
    // took the same photo. The comparison after it finds photos that no shard took. Nothing here
    // asks for shards of equal size.
    for (const auto& line : reported)
        EXPECT_TRUE(paths.insert(line.first).second) << line.first << " reported twice";
    EXPECT_EQ(paths, all);
    EXPECT_EQ(Tree("out").size(), all.size());

    // Run again: every output is up to date and left as it is.
    const auto written = std::filesystem::last_write_time(FFolder / "out/p3.jpg");
    // Runs add to an existing report, so the earlier "captioned" lines would mix with the
    // "skipped" ones checked below.
    std::filesystem::remove(FFolder / "report.jsonl");
    const TRun again = Run({"--text", "x", "--skip-existing", "--report", "report.jsonl", "--output", "out", "in"});
    EXPECT_EQ(again.Status, 0) << again.Err;
    EXPECT_NE(again.Err.find("12 up to date"), std::string::npos) << again.Err;
    // The unchanged time shows that the file was left alone and not written again with the same
    // content.
    EXPECT_EQ(std::filesystem::last_write_time(FFolder / "out/p3.jpg"), written);
    for (const auto& [path, status] : ReportedIn(Slurp(FFolder / "report.jsonl")))
        EXPECT_EQ(status, "skipped") << path;

    // Counting starts at 1 and ends at the number of shards. The five are a number below, one
    // above, no shards at all, a missing count, and no numbers; each is wrong usage with status 2.
    for (const char* bad : {"0/3", "4/3", "1/0", "1", "a/b"})
        EXPECT_EQ(Run({"--text", "x", "--shard", bad, "--output", "out", "in"}).Status, 2) << bad;
}

TEST_F(CaptionCommand, ReportHoldsEachPhotosOutcomeAsJson)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    const TRun run = Run({"--text", "Tom \"&\" Jerry\\n{filename}", "--report", "r.jsonl", "--output", "out",
                          "in/a.jpg", "in/gone.jpg"});
    EXPECT_EQ(run.Status, 1);
    std::istringstream lines(Slurp(FFolder / "r.jsonl"));
    std::map<std::string, QJsonObject> byPath;
    // A record must fit on one line, so the line break in the caption has to be escaped. Written
    // raw, it would split the record and the halves would not parse.
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        byPath[document.object()["path"].toString().toStdString()] = document.object();
    }
    ASSERT_EQ(byPath.size(), 2u);
    // The reference stays valid when the lookup of the second path follows, since std::map does
    // not move its elements.
    const QJsonObject& done = byPath["in/a.jpg"];
    EXPECT_EQ(done["status"].toString(), "captioned");
    EXPECT_EQ(done["output"].toString(), "out/a.jpg");
    EXPECT_EQ(done["caption"].toString(), "Tom \"&\" Jerry\na.jpg");
    // The key has to be there with the value null. A missing key would be undefined in Qt, which
    // isNull does not accept.
    EXPECT_TRUE(done["reason"].isNull());
    // A missing or non-numeric value falls back to -1 and fails the check.
    EXPECT_GE(done["milliseconds"].toDouble(-1), 0);
    const QJsonObject& failed = byPath["in/gone.jpg"];
    EXPECT_EQ(failed["status"].toString(), "failed");
    EXPECT_TRUE(failed["reason"].toString().contains("no such file")) << failed["reason"].toString().toStdString();
}

TEST_F(CaptionCommand, NamesAreBytesWhateverTheLocale)
{
    // Neither 0xFF nor 0xFE can occur in UTF-8, so the name cannot pass through a text string and
    // come back the same.
    const std::string name = "bad\xff\xfe.jpg";
    // Written with std::ofstream because the Write helper goes through a QString, which would
    // replace the two bytes and create a file of another name.
    std::ofstream(FFolder / "in" / name, std::ios::binary) << test::Jpeg(test::Rows(40, 30)).toStdString();
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const TRun run = Run({"--text", "{filename}", "--overwrite", "--output", "out", "in/" + name},
                             {.Environment = {{"LC_ALL", locale}}});
        ASSERT_EQ(run.Status, 0) << run.Err;
        // Copied to a plain name for the same reason: Path could not name the output for RecordOf.
        // Overwriting lets the second locale use the same copy.
        std::filesystem::copy_file(FFolder / "out" / name, FFolder / "out/plain.jpg",
                                   std::filesystem::copy_options::overwrite_existing);
        const auto record = test::RecordOf(Path("out/plain.jpg"));
        ASSERT_TRUE(record);
        // Each of the two bytes becomes one replacement character, while the output file keeps the
        // real bytes in its name.
        EXPECT_EQ(record->Caption, "bad\uFFFD\uFFFD.jpg") << "a caption is text: the name as shown";
    }
}

// Month and day names follow LC_TIME; numbers are written with "." in any
// language, as exiftool writes them.
TEST_F(CaptionCommand, DatesAreWrittenInTheLanguageLcTimeAsksForNumbersAlike)
{
    const std::string locales = (FFolder / "locales").string();
    std::filesystem::create_directories(locales);
    // Compiles the German locale into the scratch folder, so the system need not have it
    // installed. LOCPATH in the environment below tells the C library to look there.
    ASSERT_EQ(std::system(("localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 2>/dev/null").c_str()), 0)
        << "the locales package has the German locale's source";
    test::TPhotoMetadata m;
    m.AsciiTags = {{"DateTimeOriginal", "2024:05:17 14:03:09"}};
    m.FNumber = {{28, 5}};
    Write("in/a.jpg", test::WithMetadata(test::Jpeg(test::Rows(40, 30)), m));
    struct TCase {
        const char* All;
        const char* Time;
        const char* Caption;
    };
    // An empty LC_ALL counts as not set, so LC_TIME decides in the first two cases; in the third
    // LC_ALL outranks it. German writes numbers with a comma, yet 28/5 stays 5.6 in all three,
    // both in {fnumber} and in {exif:FNumber}.
    for (const TCase& c : {TCase{"", "de_DE.UTF-8", "in/a.jpg: Freitag, 17. Mai 2024 f/5.6 5.6\n"},
                           TCase{"", "C.UTF-8", "in/a.jpg: Friday, 17. May 2024 f/5.6 5.6\n"},
                           TCase{"de_DE.UTF-8", "C.UTF-8", "in/a.jpg: Freitag, 17. Mai 2024 f/5.6 5.6\n"}}) {
        SCOPED_TRACE(std::string(c.All) + "/" + c.Time);
        const TRun run = Run({"--dry-run", "--text", "{date:%A, %e. %B %Y} {fnumber} {exif:FNumber}", "in/a.jpg"},
                             {.Environment = {{"LOCPATH", locales}, {"LC_ALL", c.All}, {"LANG", "C.UTF-8"},
                                              {"LC_TIME", c.Time}}});
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Caption);
    }
}

TEST_F(CaptionCommand, ADanglingLinkAtTheOutputIsAnOutputThatExists)
{
    Write("in/a.jpg", test::Jpeg(test::Rows(40, 30)));
    // A check that follows the link would find nothing at its end and take the name as free. The
    // link itself has to count as the output that is in the way.
    std::filesystem::create_symlink(FFolder / "nowhere.jpg", FFolder / "out/a.jpg");
    // The dry run has to give the same answer as the real one.
    for (const bool dry : {true, false}) {
        std::vector<std::string> args = {"--text", "x", "--output", "out", "in/a.jpg"};
        if (dry)
            args.insert(args.begin(), "--dry-run");
        const TRun run = Run(args);
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_NE(run.Err.find("--overwrite"), std::string::npos) << run.Err;
        EXPECT_TRUE(std::filesystem::is_symlink(FFolder / "out/a.jpg"));
        // The program must not write through the link either, which would create the file it
        // points to.
        EXPECT_FALSE(std::filesystem::exists(FFolder / "nowhere.jpg"));
    }
}

TEST_F(CaptionCommand, AnOutputThatCannotBeWrittenIsNamed)
{
    // A photo large enough that its output passes the limit on file size;
    // a full disk fails the same write.
    QImage noisy(256, 256, QImage::Format_RGB32);
    // Neighbouring pixels differ strongly, so neither format compresses the picture well and both
    // outputs exceed the 4096 bytes allowed below.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * x + y) % 256, (x ^ y) % 256));
    for (const char* name : {"in/a.jpg", "in/a.png"}) {
        Write(name, std::string_view(name).ends_with(".png") ? test::Png(noisy) : test::Jpeg(noisy));
        const TRun run = Run({"--text", "x", "--output", "out", name}, {.FileSizeLimit = 4096});
        EXPECT_EQ(run.Status, 1) << run.Err;
        const std::string output = std::string("out/") + std::filesystem::path(name).filename().string();
        // Searching backwards from position 0 can only match at the very start, so this asks that
        // the message begins with the output's path.
        EXPECT_EQ(run.Err.rfind(output + ": ", 0), 0u) << run.Err;
        EXPECT_EQ(run.Err.find(name), std::string::npos) << "the input is not what failed:\n" << run.Err;
        // What was written up to the limit has to be removed again, under a temporary name as well
        // as under the final one.
        EXPECT_TRUE(Listed("out").isEmpty());
    }
}

} // namespace
} // namespace qm
