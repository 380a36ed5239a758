// Which photos a list reaches, how a list splits into names, and the hash
// that shards share photos out by (documented, so it must never change).

#include "batch/PhotoSources.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(ShardHash, IsFnv1a64OfTheNamesBytes)
{
    // The published FNV-1a test vectors.
    EXPECT_EQ(ShardHash(""), 0xcbf29ce484222325ull);
    // A single byte already tells FNV-1a, which xors before it multiplies, from FNV-1, which does
    // the reverse.
    EXPECT_EQ(ShardHash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(ShardHash("foobar"), 0x85944171f73967e8ull);
}

struct TPlace {
    const char* Line;
    // The path expected below the folder that holds the photo, with "." and ".." resolved.
    std::optional<const char*> Below; // nothing: refused
};

class ListPlaces : public ::testing::TestWithParam<TPlace> {};

TEST_P(ListPlaces, LeadInsideTheListsFolderOrTheFoldersGiven)
{
    // The test creates nothing here, so the places have to be judged from the paths alone.
    const fs::path root = fs::temp_directory_path() / "qm-list-places";
    const TListPlaces places((root / "lists/manifest.txt").string(), {(root / "photos/").string()});
    // The 7 is arbitrary; it only has to come back as the photo's line.
    const std::optional<TPhotoSource> photo = places.Resolve({7, GetParam().Line});
    ASSERT_EQ(photo.has_value(), GetParam().Below.has_value()) << GetParam().Line;
    if (photo) {
        EXPECT_EQ(photo->Below, fs::path(*GetParam().Below));
        // The name stays as the list wrote it: "./2019/a.jpg" keeps its dot while Below is
        // "2019/a.jpg".
        EXPECT_EQ(photo->Name, GetParam().Line);
        EXPECT_EQ(photo->Line, 7);
    }
}

// "../photosx/y.jpg" and "lists2" begin like a permitted folder's name, so a plain comparison of
// text prefixes would wrongly let them in. "." and "../photos" name the folders themselves, not
// something inside them.
INSTANTIATE_TEST_SUITE_P(
    Table, ListPlaces,
    ::testing::Values(TPlace{"a.jpg", "a.jpg"}, TPlace{"./2019/a.jpg", "2019/a.jpg"},
                      TPlace{"2019/../b.jpg", "b.jpg"}, TPlace{"../photos/c.jpg", "c.jpg"},
                      TPlace{"../outside/x.jpg", std::nullopt}, TPlace{"..", std::nullopt},
                      TPlace{".", std::nullopt}, TPlace{"../photos", std::nullopt},
                      TPlace{"../photosx/y.jpg", std::nullopt}, TPlace{"/etc/passwd", std::nullopt},
                      TPlace{"2019/../../lists2/z.jpg", std::nullopt}));

TEST(SplitFileList, NamesByLineOrByZeroByte)
{
    const auto lines = SplitFileList("a.jpg\r\n\nb c.jpg\nlast.jpg", false);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Text, "a.jpg");
    EXPECT_EQ(lines[1].Text, "b c.jpg");
    // The empty second line yields no name but is counted.
    EXPECT_EQ(lines[1].Line, 3);
    EXPECT_EQ(lines[2].Text, "last.jpg");

    // The length is given because the text holds zero bytes, at the first of which a plain literal
    // would end. The 21 bytes include the closing zero.
    const auto zeros = SplitFileList(std::string("new\nline.jpg\0\0x\r.jpg\0", 21), true);
    ASSERT_EQ(zeros.size(), 2u);
    EXPECT_EQ(zeros[0].Text, "new\nline.jpg");
    EXPECT_EQ(zeros[1].Text, "x\r.jpg");
    // Here Line counts the entries between zeros, the empty second one included; line breaks
    // inside a name don't count.
    EXPECT_EQ(zeros[1].Line, 3);
}

TEST(IsPhotoName, TheFormatsTheProgramOpens)
{
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.Bmp", "e.tif", "f.TIFF"})
        EXPECT_TRUE(IsPhotoName(name)) << name;
    // Only the last extension decides, and ".jpg" is a name without one.
    for (const char* name : {"a.jpg.txt", "b.tiff2", "jpg", "c.gif", ".jpg"})
        EXPECT_FALSE(IsPhotoName(name)) << name;
}

} // namespace
} // namespace qm
