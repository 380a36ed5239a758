// What the window and the batch say of a save reads as a sentence, in the
// words of the format saved.

#include "files/SaveNotes.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

struct TDroppedCase {
    std::vector<std::string> Dropped;
    const char* FileName;
    const char* Said;
};

TEST(SaveNotes, WhatASaveGoesWithoutIsOneClause)
{
    const TDroppedCase cases[] = {
        {{"its thumbnail"}, "/photos/out.HEIC", "saved as .heic without its thumbnail"},
        {{"its thumbnail", "its depth map"}, "out.heic", "saved as .heic without its thumbnail and its depth map"},
        {{"its transparency (flattened onto white)", "its Exif (camera, dates, GPS)", "its PNG text chunks"},
         "out.bmp",
         "saved as .bmp without its transparency (flattened onto white), its Exif (camera, dates, GPS) and its PNG "
         "text chunks"},
    };
    for (const TDroppedCase& c : cases)
        EXPECT_EQ(DroppedNote(c.Dropped, QString::fromLatin1(c.FileName)), c.Said);
}

TEST(SaveNotes, APhotoEncodedAnewNamesWhatTheFormatKeeps)
{
    EXPECT_EQ(EncodedAnewNote("why", "out.jpg"), "the photo was encoded anew, its blocks could not be kept: why");
    EXPECT_EQ(EncodedAnewNote("why", "out.heic"), "the photo was encoded anew, its tiles could not be kept: why");
}

} // namespace
} // namespace qm::test
