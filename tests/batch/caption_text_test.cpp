// Caption texts with fields filled in from a photo's Exif, XMP and IPTC.

#include "batch/CaptionText.h"
#include "batch/PhotoFields.h"
#include "platform/Streams.h"
#include "batch/support/Photos.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Goes through a stream because that is what ReadStream takes. Writing leaves the position at the
// end, so it must be set back to 0 or the reader would find nothing.
TPhotoFields FieldsOf(const QByteArray& file)
{
    TMemoryStream stream;
    stream.WriteBuffer(file.constData(), std::size_t(file.size()));
    stream.SetPosition(0);
    return TPhotoFields::ReadStream(stream);
}

// Built on the first call and shared by the tests after that. It is handed out as const; a test
// that wants to change bytes takes its own QByteArray copy, which detaches on the first write.
const QByteArray& TaggedPhoto()
{
    static const QByteArray photo = [] {
        test::TPhotoMetadata m;
        // The values are picked for the table below: Model already begins with Make, so {camera}
        // must not say "Canon" twice, and Artist ends in a space that {exif:Artist} has to drop.
        m.AsciiTags = {{"Make", "Canon"}, {"Model", "Canon EOS 5D"}, {"DateTimeOriginal", "2024:05:17 14:03:09"},
                       {"ImageDescription", "from Exif"}, {"Artist", "Ann "}};
        // A fraction: 28/5 is written as 5.6.
        m.FNumber = {{28, 5}};
        // The x-default title stands second, so {title} giving "Port" shows that the language
        // decides and not the order.
        m.XmpPacket = test::XmpPacket("<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">Harbour</rdf:li>"
                                      "<rdf:li xml:lang=\"x-default\">Port</rdf:li></rdf:Alt></dc:title>"
                                      "<dc:subject><rdf:Bag><rdf:li>sea</rdf:li><rdf:li>boats</rdf:li></rdf:Bag>"
                                      "</dc:subject><photoshop:City>Hull</photoshop:City>");
        // Competes with ImageDescription above, which has to win.
        m.IptcCaption = "from IPTC";
        return test::WithMetadata(test::Jpeg(test::Rows(16, 8)), m);
    }();
    return photo;
}

struct TExpansion {
    const char* Name;
    const char* Text;
    const char* Expected;
};

class Expansion : public ::testing::TestWithParam<TExpansion> {};

TEST_P(Expansion, FillsFieldsFromThePhoto)
{
    const TPhotoFields fields = FieldsOf(TaggedPhoto());
    EXPECT_EQ(TCaptionText::Parse(GetParam().Text).Expand(fields, "IMG_1.jpg", false), GetParam().Expected);
}

// In the date row, 17 May 2024 is day 138 because the year is a leap year: 31 + 29 + 31 + 30 + 17.
// In the escapes row, backslash-n turns into a line break, escaped braces stay as text, a doubled
// backslash becomes one and leaves the n after it alone, and the unknown \t is kept as written.
INSTANTIATE_TEST_SUITE_P(
    Table, Expansion,
    ::testing::Values(
        TExpansion{"Literal", "Just text", "Just text"},
        TExpansion{"FileName", "{filename}!", "IMG_1.jpg!"},
        TExpansion{"TitleDefaultLanguage", "{title}", "Port"},
        TExpansion{"DescriptionFromExifBeforeIptc", "{description}", "from Exif"},
        TExpansion{"Date", "{date}", "2024-05-17"},
        TExpansion{"DateFormat", "{date:%d.%m.%y %H:%M} {date:%j %a}", "17.05.24 14:03 138 Fri"},
        TExpansion{"CameraWithoutRepeatedMake", "{camera}", "Canon EOS 5D"},
        TExpansion{"ExifByNameAnyCase", "{exif:make}/{exif:Artist}/f{exif:FNumber}", "Canon/Ann/f5.6"},
        TExpansion{"XmpByPrefix", "{xmp:photoshop:City}, {xmp:dc:subject}", "Hull, sea, boats"},
        TExpansion{"MissingFieldsEmpty", "[{exif:LensModel}{xmp:dc:rights}]", "[]"},
        TExpansion{"Escapes", "a\\nb \\{x\\} c\\\\n \\t", "a\nb {x} c\\n \\t"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Description, FollowsXmpThenExifThenIptc)
{
    const std::string text = "{description}";
    test::TPhotoMetadata m;
    m.IptcCaption = "Caf\xE9"; // Latin-1, as older writers leave it
    const QByteArray jpeg = test::Jpeg(test::Rows(16, 8));
    EXPECT_EQ(TCaptionText::Parse(text).Expand(FieldsOf(test::WithMetadata(jpeg, m)), "f", true), "Caf\xC3\xA9");
    // The sources pile up in m: each step adds a stronger one and keeps the weaker ones, so the
    // changed result proves which of them wins.
    m.AsciiTags = {{"ImageDescription", "exif"}};
    EXPECT_EQ(TCaptionText::Parse(text).Expand(FieldsOf(test::WithMetadata(jpeg, m)), "f", true), "exif");
    m.XmpPacket = test::XmpPacket("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">xmp</rdf:li></rdf:Alt>"
                                  "</dc:description>");
    EXPECT_EQ(TCaptionText::Parse(text).Expand(FieldsOf(test::WithMetadata(jpeg, m)), "f", true), "xmp");
}

TEST(Description, OfACaptionedPhotoIsItsCaptionAsTyped)
{
    // As a save stores "A & B" over two lines with "x<y": escaped, with a
    // carriage return, and without a language.
    test::TPhotoMetadata m;
    // The text is escaped twice. Reading the XML turns "&amp;amp;" into "&amp;", and a second
    // unescaping gives "&". In the same way "&amp;#xD;" ends as a carriage return, which together
    // with the line feed after it must come out as one "\n".
    m.XmpPacket = test::XmpPacket("<dc:description><rdf:Alt><rdf:li>A &amp;amp; B&amp;#xD;\nx&amp;lt;y</rdf:li>"
                                  "</rdf:Alt></dc:description><dc:subject><rdf:Bag>"
                                  "<rdf:li>software=Quillmark v0.0.0.2b</rdf:li><rdf:li>pos=0</rdf:li></rdf:Bag>"
                                  "</dc:subject>");
    const TPhotoFields fields = FieldsOf(test::WithMetadata(test::Jpeg(test::Rows(16, 8)), m));
    EXPECT_EQ(TCaptionText::Parse("{description}").Expand(fields, "f", true), "A & B\nx<y");
}

TEST(Strict, MissingFieldFailsNamingIt)
{
    const TPhotoFields none;
    // Without strict, the missing camera becomes empty text and the space before it stays.
    EXPECT_EQ(TCaptionText::Parse("{filename} {camera}").Expand(none, "a.png", false), "a.png ");
    try {
        TCaptionText::Parse("{filename} {camera}").Expand(none, "a.png", true);
        FAIL() << "expanded";
    } catch (const EMissingField& e) {
        // The message has to name {camera}, the field without a value, although {filename} was
        // filled in before it. An exception of another type is not caught here, and the test
        // framework reports it as a failure.
        EXPECT_NE(std::string(e.what()).find("{camera}"), std::string::npos) << e.what();
    }
}

TEST(Strict, DamagedMetadataGivesNoFieldsRatherThanAnError)
{
    QByteArray photo = TaggedPhoto();
    // Finds the marker text at the start of the Exif segment. Two zero bytes follow its four
    // letters, so offset 6 is the first byte of the TIFF header.
    const qsizetype exif = photo.indexOf("Exif");
    ASSERT_GT(exif, 0);
    photo[exif + 6] = 'X'; // no TIFF byte order any more
    const TPhotoFields fields = FieldsOf(photo);
    // Only the Exif part is lost: {exif:Make} is empty while {title} still comes from the XMP
    // packet.
    EXPECT_EQ(TCaptionText::Parse("{exif:Make}|{title}").Expand(fields, "f", false), "|Port");
}

struct TBadText {
    const char* Name;
    const char* Text;
    const char* Message;
};

class BadText : public ::testing::TestWithParam<TBadText> {};

TEST_P(BadText, IsRefusedNamingTheField)
{
    try {
        // Parse alone must throw. No photo is involved, so a mistake in the text shows before any
        // file is opened.
        TCaptionText::Parse(GetParam().Text);
        FAIL() << "parsed";
    } catch (const ECaptionTextError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
    }
}

// Message is a part of the expected text. In "NestedOpen" a second brace opens before the first
// closes, and in "DateTrailingPercent" the last "%" has no conversion letter before the closing
// brace.
INSTANTIATE_TEST_SUITE_P(
    Table, BadText,
    ::testing::Values(TBadText{"Unknown", "{fielname}", "Unknown field {fielname}"},
                      TBadText{"Unclosed", "{date at the end", "{date at the end"},
                      TBadText{"NestedOpen", "{date{title}}", "no closing brace"},
                      TBadText{"UnknownExifTag", "{exif:Maek}", "\"Maek\" is not an Exif tag name"},
                      TBadText{"XmpWithoutName", "{xmp:dc}", "{xmp:prefix:name}"},
                      TBadText{"XmpEmptyPrefix", "{xmp::title}", "{xmp:prefix:name}"},
                      TBadText{"DateBadConversion", "{date:%Q}", "\"%Q\" is not a date conversion"},
                      TBadText{"DateTrailingPercent", "{date:%Y%}", "is not a date conversion"},
                      TBadText{"DateEmptyFormat", "{date:}", "empty date format"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace qm
