// The fields photographers ask for, read from camera files of the corpus:
// each Exif tag as exiftool shows it (exiftool is run on the same files),
// and the short fields as a caption writes them.

#include "batch/CaptionText.h"
#include "batch/PhotoFields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qm {
namespace {

// The build defines the macro as the path of the corpus folder; file names are appended to it
// after a slash.
const std::string kCorpus = QM_CORPUS_DIR;

// Cameras of several makers, exposures from 1/8000 to 8 s, one with GPS,
// flash modes fired and not.
const std::vector<std::string> kCameraFiles = {
    "FujiTagsDRangeStrongRating3.jpg", "FurnaceCreekInn2.jpg",     "exiv2-bug1026.jpg",
    "exiv2-bug1114.jpg",               "exiv2-bug1202.jpg",        "exiv2-bug1231b.jpg",
    "exiv2-bug495.jpg",                "exiv2-bug528.jpg",         "exiv2-bug876.jpg",
    "exiv2-canon-eos-20d.jpg",         "exiv2-sigma-d10.jpg",      "exiv2-bug884a.jpg",
    "exiv2-nikon-e950.jpg",            "exiv2-bug444.jpg",         "exiv2-olympus-c8080wz.jpg",
    "pr_9320.jpg",                     "smiley2.jpg"};

// Each name goes both to exiftool's command line and to TPhotoFields::Exif, so a name added here
// must be spelled as exiftool spells it and be known to the reader.
const std::vector<std::string> kTags = {
    "Make", "Model", "Orientation", "ResolutionUnit", "ExposureTime", "FNumber", "ExposureProgram", "ISO",
    "DateTimeOriginal", "ShutterSpeedValue", "ApertureValue", "ExposureCompensation", "MaxApertureValue",
    "MeteringMode", "LightSource", "Flash", "FocalLength", "ColorSpace", "ExposureMode", "WhiteBalance",
    "FocalLengthIn35mmFormat", "SceneCaptureType", "Contrast", "Saturation", "Sharpness", "GPSLatitude",
    "GPSLongitude", "GPSAltitudeRef", "GPSAltitude"};

// exiftool's readable value of each Exif tag the file has.
std::map<std::string, std::string> ExiftoolValues(const std::string& file)
{
    // The doubled -q silences warnings as well as messages, the doubled -s prints plain "Tag:
    // value" lines without padding, and -f prints a tag the file lacks with the value "-".
    std::string command = "exiftool -q -q -s -s -f";
    // The EXIF group prefix keeps out values of the same name that exiftool finds in maker notes
    // or computes itself.
    for (const std::string& tag : kTags)
        command += " -EXIF:" + tag;
    command += " '" + file + "'";
    // The pointer closes the pipe with pclose on return, which also waits for exiftool to end. If
    // popen fails, the loop doesn't run and the map comes back empty, which the test treats as an
    // error.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<std::string, std::string> values;
    char line[1024];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // The split is at the first colon followed by a space, so the colons inside a date or time
        // stay in the value. "FNumber: 6.3" has its colon at 7 and its value from 9 on.
        const auto colon = text.find(": ");
        // The "-" that stands for a missing tag is dropped, so that absence from the map means
        // absence from the file.
        if (colon != std::string::npos && text.substr(colon + 2) != "-")
            values[text.substr(0, colon)] = text.substr(colon + 2);
    }
    return values;
}

class ExifAsExiftoolShowsIt : public ::testing::TestWithParam<std::string> {};

TEST_P(ExifAsExiftoolShowsIt, EveryTagOfTheTable)
{
    const std::string file = kCorpus + "/" + GetParam();
    const std::map<std::string, std::string> expected = ExiftoolValues(file);
    // Without this stop, a machine without exiftool would compare "(none)" with whatever the
    // reader finds, and a file both read nothing from would pass.
    ASSERT_FALSE(expected.empty()) << "exiftool reads nothing from " << file;
    const TPhotoFields fields = TPhotoFields::ReadFile(file);
    for (const std::string& tag : kTags) {
        const auto theirs = expected.find(tag);
        // A tag missing on either side becomes "(none)", so a tag that only one of the two finds
        // fails with a readable message. EXPECT lets the remaining tags be compared after a
        // mismatch.
        EXPECT_EQ(fields.Exif(tag).value_or("(none)"), theirs == expected.end() ? "(none)" : theirs->second) << tag;
    }
}

// The file list is read while the program's globals are being initialized, so it has to be defined
// above this line in the same source file.
INSTANTIATE_TEST_SUITE_P(CameraFiles, ExifAsExiftoolShowsIt, ::testing::ValuesIn(kCameraFiles),
                         [](const auto& test) {
                             // GoogleTest takes only letters, digits and underscores in a name:
                             // "exiv2-canon-eos-20d.jpg" becomes "exiv2_canon_eos_20d". Two files
                             // must still differ after that change.
                             std::string name = test.param.substr(0, test.param.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// One caption template and its result: File is relative to the corpus, Text holds the fields in
// braces, and Caption is the whole text expected.
struct TPhotographerFields {
    const char* Name;
    const char* File;
    const char* Text;
    const char* Caption;
};

class FieldsAsPhotographersWriteThem : public ::testing::TestWithParam<TPhotographerFields> {};

TEST_P(FieldsAsPhotographersWriteThem, FromTheCameraFile)
{
    const TPhotoFields fields = TPhotoFields::ReadFile(kCorpus + "/" + GetParam().File);
    // The comparison is byte by byte, so the degree and prime signs and the "ö" of the table must
    // stay UTF-8 in this source.
    EXPECT_EQ(TCaptionText::Parse(GetParam().Text).Expand(fields, GetParam().File, false), GetParam().Caption);
}

// A "#" behind a tag asks for the stored number instead of the readable value: Flash gives "No
// Flash", Flash# gives 0. Text outside the braces is copied as it stands. A field the photo lacks
// expands to nothing, so "[{gps}]" leaves "[]", and {focal} adds its 35 mm part in one row but not
// in the other.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldsAsPhotographersWriteThem,
    ::testing::Values(
        TPhotographerFields{"ExposureApertureFocalIsoGps", "exiv2-bug528.jpg", "{exposure} {fnumber} {focal} {iso} | {gps}",
                            "1/250 s f/11 10 mm ISO 400 | 47°36′58.0″N 1°31′0.9″E"},
        TPhotographerFields{"FocalWith35mmEquivalent", "exiv2-bug1026.jpg", "{focal} {exposure} f={exif:FNumber}/{exif:FNumber#}",
                            "105 mm (35 mm: 157 mm) 1/160 s f=6.3/6.3"},
        TPhotographerFields{"LongExposureNoLens", "exiv2-bug876.jpg", "{exposure} {fnumber} [{exif:ExposureTime#}] {camera}",
                            "0.6 s f/2 [0.6] Canon EOS 6D"},
        TPhotographerFields{"SecondsAndFlashName", "exiv2-sigma-d10.jpg", "{exposure} {exif:Flash} ({exif:Flash#})", "8 s No Flash (0)"},
        TPhotographerFields{"CityAndCountryFromIptc", "exiv2-bug501.jpg", "{city}, {country}", "Göteborg, Sweden"},
        TPhotographerFields{"LensMakeAndModel", "FujiTagsDRangeStrongRating3.jpg", "{lens}: {exposure}, {exif:MeteringMode} ({exif:MeteringMode#})",
                            "FUJIFILM XF50mmF2 R WR: 1/8000 s, Multi-segment (5)"},
        TPhotographerFields{"NoGpsNoCoordinates", "exiv2-bug501.jpg", "[{gps}]", "[]"}),
    [](const auto& test) { return std::string(test.param.Name); });

} // namespace
} // namespace qm
