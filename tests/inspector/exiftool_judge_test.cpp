// exiftool as the judge of write-xmp over the third-party sample pictures:
// whatever a picture carried outside its XMP, exiftool still finds after the
// rewrite, and never two standard XMP packets.

#include "inspector_run.h"

#include "common/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace inspector_test;
namespace fs = std::filesystem;

using TTagLines = std::multiset<std::string>;

const std::string Packet =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>judged</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Groups and tags that describe something other than what the picture
// carries outside its XMP, so that they may differ:
// - System: the file in the file system (name, folder, size, dates, mode);
// - XMP*: what write-xmp replaces;
// - Composite: worked out by exiftool from other tags, XMP ones among them;
// - ExifTool: exiftool's version and its warnings, which name the segment
//   in front of a fault (the new XMP segment may now stand there) and the
//   old packet's faults (a duplicate packet is checked on its own);
// - positions in the file of images inside the Exif data: those images move
//   with the Exif segment when the XMP in front of it changes size, while
//   the offsets stored in the Exif data do not change; the images' lengths
//   are compared.
bool MayDiffer(const std::string& line)
{
    static const std::array<std::string, 4> groups{"[System]", "[XMP", "[Composite]", "[ExifTool]"};
    static const std::array<std::string, 4> positions{"ThumbnailOffset", "PreviewImageStart", "JpgFromRawStart",
                                                      "OtherImageStart"};
    for (const std::string& group : groups)
        if (line.starts_with(group))
            return true;
    std::istringstream words(line);
    std::string group, tag;
    words >> group >> tag;
    return std::find(positions.begin(), positions.end(), tag) != positions.end();
}

struct TJudged {
    TTagLines Kept;     // what must stay
    bool DuplicateXMP = false;
    bool ReadAsPicture = false;
};

// exiftool's tag lines for the named files of the folder, by file name: one
// run over them all. Named one by one, since exiftool skips files whose
// extension it does not know when it is given a folder.
std::map<std::string, TJudged> ExifToolTags(const fs::path& folder, const std::vector<std::string>& names)
{
    std::string commandLine = "exiftool -a -G1 -s";
    for (const std::string& name : names)
        commandLine += " " + Quote((folder / name).string());
    const TRunResult run = RunCommand(commandLine);
    std::map<std::string, TJudged> files;
    std::istringstream lines(run.Out);
    std::string line;
    TJudged* current = nullptr;
    while (std::getline(lines, line)) {
        if (line.starts_with("======== ")) {
            current = &files[fs::path(line.substr(9)).filename().string()];
        } else if (current && line.starts_with("[")) {
            if (line.find("Duplicate XMP") != std::string::npos)
                current->DuplicateXMP = true;
            if (line.starts_with("[File]") && line.find(" FileType ") != std::string::npos)
                current->ReadAsPicture = true;
            if (!MayDiffer(line))
                current->Kept.insert(line);
        }
    }
    return files;
}

std::string Difference(const TTagLines& before, const TTagLines& after)
{
    std::vector<std::string> lost, gained;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(gained));
    std::string text;
    for (const auto& line : lost)
        text += "  lost   " + line + "\n";
    for (const auto& line : gained)
        text += "  gained " + line + "\n";
    return text;
}

TEST(ExifToolJudge, WriteXMPKeepsEveryTagOutsideTheXMPOfEverySamplePicture)
{
    if (!fs::exists(InspectorPath()))
        GTEST_SKIP() << "quillmark-meta is not built";
    if (!fs::is_directory(QM_CORPUS_DIR))
        GTEST_SKIP() << "no sample pictures at " << QM_CORPUS_DIR;
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";

    const fs::path scratch = test::MakeScratchFolder("qm-exiftool-judge");
    const fs::path before = scratch / "before", after = scratch / "after", packet = scratch / "packet.xmp";
    fs::create_directories(before);
    fs::create_directories(after);
    std::ofstream(packet, std::ios::binary) << Packet;

    std::vector<std::string> rewritten;
    for (const auto& entry : fs::directory_iterator(QM_CORPUS_DIR)) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = entry.path().filename().string();
        const fs::path copy = after / name;
        fs::copy_file(entry.path(), copy);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        const TRunResult run =
            RunCommand(Quote(InspectorPath()) + " write-xmp " + Quote(copy.string()) + " " + Quote(packet.string()));
        if (run.ExitCode == 0) {
            fs::copy_file(entry.path(), before / name);
            rewritten.push_back(name);
        } else {
            fs::remove(copy);
        }
    }
    ASSERT_FALSE(rewritten.empty());

    const auto tagsBefore = ExifToolTags(before, rewritten);
    const auto tagsAfter = ExifToolTags(after, rewritten);
    std::size_t judged = 0;
    for (const std::string& name : rewritten) {
        const auto was = tagsBefore.find(name);
        const auto is = tagsAfter.find(name);
        ASSERT_NE(is, tagsAfter.end()) << name << ": exiftool cannot read it after write-xmp";
        EXPECT_FALSE(is->second.DuplicateXMP) << name;
        // A picture exiftool cannot read at all has no tags to keep.
        if (was == tagsBefore.end() || !was->second.ReadAsPicture)
            continue;
        ++judged;
        EXPECT_TRUE(was->second.Kept == is->second.Kept)
            << name << " changed outside its XMP:\n" << Difference(was->second.Kept, is->second.Kept);
    }
    EXPECT_GT(judged, 0u);
    fs::remove_all(scratch);
}

} // namespace
} // namespace qm
