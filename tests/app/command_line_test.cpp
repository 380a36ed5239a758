// `quillmark FILE`: the window's command line.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Each argument list goes through ParseWindowArguments, which here yields either an optional file
// to open or a reply with an exit status. A file URL becomes a local path with %20 decoded, a lone
// "-" is a file name, and "--" lets a name begin with a dash.
TEST(CommandLine, NamesTheFileToOpenOrAnswersAtOnce)
{
    const struct {
        QStringList arguments; // after the program's name
        const char* file;      // or none
        int exitStatus;        // -1: the window opens
    } cases[] = {
        {{}, nullptr, -1},
        {{"photo.jpg"}, "photo.jpg", -1},
        {{"/tmp/a b.png"}, "/tmp/a b.png", -1},
        {{"file:///tmp/a%20b.png"}, "/tmp/a b.png", -1},
        {{"--", "-dash.jpg"}, "-dash.jpg", -1},
        {{"-"}, "-", -1},
        {{"--help"}, nullptr, 0},
        {{"-x"}, nullptr, 2},
        {{"-dash.jpg"}, nullptr, 2},
        {{"a.jpg", "b.jpg"}, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const TWindowArguments parsed = ParseWindowArguments(QStringList{"quillmark"} + c.arguments);
        if (c.exitStatus < 0) {
            EXPECT_FALSE(parsed.Reply);
            EXPECT_EQ(parsed.File, c.file ? std::optional<QString>(QString::fromUtf8(c.file)) : std::nullopt);
        } else {
            ASSERT_TRUE(parsed.Reply);
            // Help and mistakes get the same usage text; the status separates them, 0 for --help
            // and 2 for an unknown option or a second file.
            EXPECT_TRUE(parsed.Reply->startsWith("Usage: quillmark [FILE]"));
            EXPECT_EQ(parsed.ExitStatus, c.exitStatus);
            EXPECT_FALSE(parsed.File);
        }
    }
}

} // namespace
} // namespace qm::test
