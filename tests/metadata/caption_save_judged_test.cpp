// The caption save judged by an independent reader (exiftool): a camera
// photo with an ICC profile, IPTC keywords and GPS keeps every tag outside
// the picture's own description, and carries the caption in Exif and IPTC.

#include "metadata/CaptionSave.h"
#include "metadata/JpegHeaderParser.h"

#include "common/ScratchFolder.h"
#include "container_fixtures.h"
#include "inspector/inspector_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFile;
using fixtures::WriteFile;
using inspector_test::HaveTool;
using inspector_test::Quote;
using inspector_test::RunCommand;

// Captions real photos through AssembleCaptionedJpeg and AssembleRestoredJpeg, writes the results
// to a scratch folder and compares what exiftool reads before and after. SetUp prepares a tagged
// photo and a picture without application segments; Save joins the two and returns the path of the
// written file, which can itself be saved again. Tags reads a file's list for wholesale
// comparison, Tag a single value. Intended changes are erased from both lists first, so whatever
// is left has to match. The corpus test at the end stands outside the fixture and does not need
// exiftool.
const fs::path Corpus{QM_CORPUS_DIR};
// Has characters beyond ASCII, some of them beyond Latin-1 too, so a copy written or read in a
// single-byte Latin encoding would not compare equal.
const std::string Caption = "Zürich — 東京";

// The description goes in unescaped, so callers pass text without XML markup characters.
std::string Packet(const std::string& description)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           description + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"w\"?>";
}

// A JPEG with its application segments cut out, as an encoder without
// metadata writes it.
TBytes Bare(const TBytes& jpeg)
{
    // The start marker is written here, so the walk begins behind the source's own, at offset 2.
    TBytes bare{0xFF, 0xD8};
    std::size_t pos = 2;
    // Stops at the start of scan (0xDA), because the compressed data behind it is not divided into
    // segments with lengths.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        // The big-endian length counts its own two bytes but not the marker: 00 10 means 16, so
        // the segment takes 18 bytes in the file.
        const std::size_t total = 2 + std::size_t((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
        const bool application = jpeg[pos + 1] >= 0xE0 && jpeg[pos + 1] <= 0xEF;
        if (!application)
            bare.insert(bare.end(), jpeg.begin() + std::ptrdiff_t(pos), jpeg.begin() + std::ptrdiff_t(pos + total));
        pos += total;
    }
    // From the scan header on, the rest is copied unchanged, end marker included.
    bare.insert(bare.end(), jpeg.begin() + std::ptrdiff_t(pos), jpeg.end());
    return bare;
}

// exiftool's tags as "[Group] Tag : value" lines, sorted, without those
// that describe the file or the picture's own encoding.
std::multimap<std::string, std::string> Tags(const fs::path& file)
{
    // -a keeps duplicate tags, and -G1 names the exact directory, which lets a test tell the
    // thumbnail's IFD1 from IFD0.
    const std::string out = RunCommand("exiftool -a -G1 -s -charset UTF8 " + Quote(file.string())).Out;
    std::multimap<std::string, std::string> tags;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first ": " only, so a value may hold further colons.
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // "[Group]   Tag   " to "[Group] Tag".
        key.erase(std::unique(key.begin(), key.end(), [](char a, char b) { return a == ' ' && b == ' '; }), key.end());
        // The padding before the colon has shrunk to one space, which goes here. For a key of
        // nothing but spaces the search gives npos, npos + 1 is 0, and the whole key is erased.
        key.erase(key.find_last_not_of(' ') + 1);
        // "[XMP-" has no closing bracket so that it matches each XMP subgroup; the packet is
        // replaced as a whole and is checked separately.
        for (const char* skipped : {"[ExifTool]", "[System]", "[File]", "[JFIF]", "[Composite]", "[XMP-"})
            if (key.rfind(skipped, 0) == 0)
                key.clear();
        if (!key.empty())
            tags.emplace(key, line.substr(colon + 2));
    }
    return tags;
}

// The tag text enters the command unquoted, so it can carry further options, as in "-n
// -IFD0:Orientation". A tag that is not there gives an empty string.
std::string Tag(const fs::path& file, const std::string& tag)
{
    std::string out = RunCommand("exiftool -s3 -charset UTF8 -charset iptc=UTF8 " + tag + " " + Quote(file.string())).Out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class CaptionSaveJudgedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both skips come before the scratch folder is made, so a skipped test leaves nothing
        // behind.
        if (!fs::exists(Corpus / "exiv2-bug876.jpg"))
            GTEST_SKIP() << "the sample files are not there";
        if (!HaveTool("exiftool"))
            GTEST_SKIP() << "exiftool is not installed";
        FFolder = test::MakeScratchFolder("qm-caption-save");
        FPhoto = FFolder / "photo.jpg";
        fs::copy_file(Corpus / "exiv2-bug876.jpg", FPhoto);
        // Sets owner read and write outright, so exiftool can change the copy even when the sample
        // is read-only.
        fs::permissions(FPhoto, fs::perms::owner_read | fs::perms::owner_write);
        // An ICC profile taken from another sample, IPTC keywords with the
        // digest Photoshop keeps beside them, and a position.
        ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -tagsfromfile " +
                             Quote((Corpus / "exiv2-bug884a.jpg").string()) + " -ICC_Profile -tagsfromfile @ "
                             "-IPTC:Keywords=Berg -IPTC:Keywords=See -Photoshop:IPTCDigest=new "
                             "-GPSLatitude=47.3769 -GPSLatitudeRef=N -GPSLongitude=8.5417 -GPSLongitudeRef=E " +
                             Quote(FPhoto.string()))
                      .ExitCode,
                  0);
        // The new picture comes from a different photo; its 400 by 300 pixels are what the first
        // test expects in the Exif size tags.
        FBare = Bare(ReadFile(Corpus / "FurnaceCreekInn2.jpg"));
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when no folder has been set.
        if (!FFolder.empty())
            fs::remove_all(FFolder);
    }

    // Writes the same caption to the Exif, IPTC and XMP copies. The source is read in full before
    // the result is written.
    fs::path Save(const fs::path& from, const std::string& name, const std::string& caption)
    {
        const TCaptionSaveResult saved = AssembleCaptionedJpeg(ReadFile(from), FBare, TDescriptionCopies{caption, caption}, Packet(caption));
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_FALSE(saved.CaptionLeftOutOfExif);
        EXPECT_FALSE(saved.CaptionLeftOutOfIptc);
        WriteFile(FFolder / name, saved.Jpeg);
        return FFolder / name;
    }

    fs::path FFolder;
    fs::path FPhoto;
    TBytes FBare;
};

TEST_F(CaptionSaveJudgedTest, KeepsEveryTagButTheIntendedChanges)
{
    const fs::path saved = Save(FPhoto, "saved.jpg", Caption);
    auto before = Tags(FPhoto);
    auto after = Tags(saved);

    EXPECT_EQ(Tag(saved, "-IFD0:ImageDescription"), Caption);
    EXPECT_EQ(Tag(saved, "-IPTC:Caption-Abstract"), Caption);
    EXPECT_EQ(Tag(saved, "-IPTC:CodedCharacterSet"), "UTF8");
    // -n asks for the stored number; 1 is Exif's value for an upright picture.
    EXPECT_EQ(Tag(saved, "-n -IFD0:Orientation"), "1");
    EXPECT_EQ(Tag(saved, "-ExifIFD:ExifImageWidth"), "400");
    EXPECT_EQ(Tag(saved, "-ExifIFD:ExifImageHeight"), "300");
    EXPECT_EQ(Tag(saved, "-XMP-dc:Description"), Caption);
    // exiftool computes CurrentIPTCDigest from the IPTC block it finds, so equality shows that the
    // stored digest was renewed after the caption went in.
    EXPECT_EQ(Tag(saved, "-Photoshop:IPTCDigest"), Tag(saved, "-CurrentIPTCDigest"));
    EXPECT_EQ(Tag(saved, "-b -ICC_Profile"), Tag(FPhoto, "-b -ICC_Profile"));
    // Maker notes can hold offsets counted from the TIFF header, so moving them could make their
    // values unreadable even with their bytes intact.
    EXPECT_EQ(Tag(saved, "-a -b -MakerNotes:all"), Tag(FPhoto, "-a -b -MakerNotes:all"));
    EXPECT_EQ(RunCommand("exiftool -a -warning -error " + Quote(saved.string())).Out, "");

    // What was meant to change, and the thumbnail that shows the old picture.
    for (const char* changed : {"[IFD0] ImageDescription", "[IFD0] Orientation", "[ExifIFD] ExifImageWidth",
                                "[ExifIFD] ExifImageHeight", "[IPTC] Caption-Abstract", "[IPTC] CodedCharacterSet",
                                "[Photoshop] IPTCDigest"})
        before.erase(changed), after.erase(changed);
    // Thumbnail tags are removed from the old list only. If the save left any IFD1 tag in the
    // file, the comparison below would fail.
    for (auto it = before.begin(); it != before.end();)
        it = it->first.rfind("[IFD1]", 0) == 0 ? before.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
    // Equal lists prove little if the photo lacked these tags to begin with, so their presence is
    // checked as well.
    EXPECT_GT(before.count("[GPS] GPSLatitude"), 0u);
    // ASSERT, because the next line dereferences the result of find. exiftool prints both keywords
    // on one line, hence a count of 1.
    ASSERT_EQ(before.count("[IPTC] Keywords"), 1u);
    EXPECT_EQ(before.find("[IPTC] Keywords")->second, "Berg, See");
    EXPECT_GT(before.count("[Canon] LensType"), 0u);
}

TEST_F(CaptionSaveJudgedTest, SavingTheSavedPhotoAgainChangesOnlyTheCaptionAndDoesNotGrow)
{
    const fs::path first = Save(FPhoto, "first.jpg", Caption);
    const fs::path second = Save(first, "second.jpg", "Bern");
    const fs::path third = Save(second, "third.jpg", "Bern");

    EXPECT_EQ(Tag(second, "-IFD0:ImageDescription"), "Bern");
    EXPECT_EQ(Tag(second, "-IPTC:Caption-Abstract"), "Bern");
    EXPECT_EQ(Tag(second, "-Photoshop:IPTCDigest"), Tag(second, "-CurrentIPTCDigest"));
    // The second and third files carry the same caption, so any difference in size would be space
    // added by saving again.
    EXPECT_EQ(fs::file_size(third), fs::file_size(second));
    auto before = Tags(first);
    auto after = Tags(third);
    // The digest is computed over the IPTC block, so it changes along with the caption.
    for (const char* changed : {"[IFD0] ImageDescription", "[IPTC] Caption-Abstract", "[Photoshop] IPTCDigest"})
        before.erase(changed), after.erase(changed);
    EXPECT_EQ(after, before);
}

TEST_F(CaptionSaveJudgedTest, RestoreRemovesTheCaptionCopies)
{
    const fs::path saved = Save(FPhoto, "saved.jpg", Caption);
    // Starts from the saved file, not from FPhoto, so there are caption copies to remove.
    const TCaptionSaveResult restored = AssembleRestoredJpeg(ReadFile(saved), FBare, "", {});
    WriteFile(FFolder / "restored.jpg", restored.Jpeg);
    const fs::path file = FFolder / "restored.jpg";

    EXPECT_EQ(Tag(file, "-IFD0:ImageDescription"), "");
    EXPECT_EQ(Tag(file, "-IPTC:Caption-Abstract"), "");
    EXPECT_EQ(Tag(file, "-XMP:all"), "");
    EXPECT_EQ(Tag(file, "-Photoshop:IPTCDigest"), Tag(file, "-CurrentIPTCDigest"));
    // -sep sets the separator to a bare comma, so the keywords come without the space seen in the
    // tag list.
    EXPECT_EQ(Tag(file, "-sep , -IPTC:Keywords"), "Berg,See");
    EXPECT_EQ(Tag(file, "-a -b -MakerNotes:all"), Tag(FPhoto, "-a -b -MakerNotes:all"));
    EXPECT_EQ(RunCommand("exiftool -a -warning -error " + Quote(file.string())).Out, "");
}

// Every sample, hostile ones among them, is either saved or refused with
// the engine's error; a saved one is a JPEG whose segments a reader walks.
TEST(CaptionSaveCorpus, EverySampleIsSavedOrRefusedWithAnError)
{
    if (!fs::exists(Corpus))
        GTEST_SKIP() << "the sample files are not there";
    const TBytes bare = Bare(fixtures::Jpeg({}));
    for (const auto& entry : fs::directory_iterator(Corpus)) {
        const TBytes source = ReadFile(entry.path());
        // Only an Exception counts as a refusal; anything else thrown leaves the test body and
        // fails the test.
        try {
            const TBytes saved = AssembleCaptionedJpeg(source, bare, TDescriptionCopies{Caption, Caption}, Packet(Caption)).Jpeg;
            TUserMemoryStream stream(saved.data(), saved.size());
            std::size_t segments = 0;
            for (const auto& segment : Enumerate(ParseJPEGSegments(stream, jmsFrameHeaders)))
                segments += segment ? 1 : 0;
            // One frame header means one picture. A thumbnail's frame header lies inside an
            // application segment's data and is not counted.
            EXPECT_EQ(segments, 1u) << entry.path();
        } catch (const Exception&) {
        }
    }
}

} // namespace
} // namespace qm
