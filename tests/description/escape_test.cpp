// The caption escaping of older saves, decoded on reading.

#include "description/Escape.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

// The test decodes elementText and expects caption; nothing here encodes. In TwoLines the carriage
// return comes from its character reference and the line feed from the raw character after it,
// which together give back CR LF.
struct EscapeCase {
    const char* label;
    std::string caption;
    std::string elementText;
    // GoogleTest finds this friend by argument-dependent lookup and prints the label instead of
    // the raw bytes of the object.
    friend void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.label; }
};

class OlderElementText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(OlderElementText, DecodesToTheCaption)
{
    EXPECT_EQ(DecodeDescriptionText(GetParam().elementText), GetParam().caption);
}

// The lambda makes the label the last part of the test's name, so labels must be unique within the
// suite and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Captions, OlderElementText,
    ::testing::Values(EscapeCase{"Empty", "", ""},
                      EscapeCase{"Plain", "Sunset over the moor", "Sunset over the moor"},
                      EscapeCase{"TwoLines", "A & B\r\nx<y>z", "A &amp; B&#xD;\nx&lt;y&gt;z"},
                      EscapeCase{"LineFeedsPassUnchanged", "a\nb\n", "a\nb\n"},
                      EscapeCase{"EntitiesAreNotEscapedTwice", "&&<<>>\r\r", "&amp;&amp;&lt;&lt;&gt;&gt;&#xD;&#xD;"},
                      EscapeCase{"NonAscii", "\xC3\xA4 & \xE2\x82\xAC", "\xC3\xA4 &amp; \xE2\x82\xAC"}),
    [](const auto& param) { return std::string(param.param.label); });

struct DecodeCase {
    const char* label;
    std::string from;
    std::string to;
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.label; }
};

class OlderElementQuirks : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OlderElementQuirks, GiveTheText)
{
    EXPECT_EQ(DecodeDescriptionText(GetParam().from), GetParam().to);
}

// Decoding is a single pass: the ampersand that comes out of an entity is not joined with the text
// after it to form another one. So an escaped ampersand followed by "lt;" ends as the four
// characters of the entity, not as a less-than sign.
INSTANTIATE_TEST_SUITE_P(
    Quirks, OlderElementQuirks,
    ::testing::Values(
        // "-amp;" stood in for "&" while encoding, so in any letter case it
        // comes back as a single "&".
        DecodeCase{"DashAmpDecodes", "x-amp;y-Amp;", "x&y&"},
        DecodeCase{"LiteralEntityDecodes", "&amp;lt;", "&lt;"},
        DecodeCase{"LowerCaseCarriageReturnEntity", "a&#xd;b", "a\rb"},
        DecodeCase{"UpperCaseEntities", "&LT;&Gt;&AMP;", "<>&"},
        DecodeCase{"DecodeDoesNotRescan", "&amp;gt;", "&gt;"},
        DecodeCase{"DecimalReferenceStays", "&#13;", "&#13;"}),
    [](const auto& param) { return std::string(param.param.label); });

} // namespace
} // namespace qm
