// The caption's escaping inside its XMP element.

#include "description/Escape.h"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

struct EscapeCase {
    const char* label;
    std::string caption;
    std::string elementText;
    friend void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.label; }
};

class EscapeBothWays : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeBothWays, EncodesAndDecodesBack)
{
    EXPECT_EQ(EscapeDescriptionText(GetParam().caption, EscapeDirection::Encode), GetParam().elementText);
    EXPECT_EQ(EscapeDescriptionText(GetParam().elementText, EscapeDirection::Decode), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, EscapeBothWays,
    ::testing::Values(EscapeCase{"Empty", "", ""},
                      EscapeCase{"Plain", "Sunset over the moor", "Sunset over the moor"},
                      EscapeCase{"TwoLines", "A & B\r\nx<y>z", "A &amp; B&#xD;\nx&lt;y&gt;z"},
                      EscapeCase{"LineFeedsPassUnchanged", "a\nb\n", "a\nb\n"},
                      EscapeCase{"EntitiesAreNotEscapedTwice", "&&<<>>\r\r", "&amp;&amp;&lt;&lt;&gt;&gt;&#xD;&#xD;"},
                      EscapeCase{"NonAscii", "\xC3\xA4 & \xE2\x82\xAC", "\xC3\xA4 &amp; \xE2\x82\xAC"}),
    [](const auto& param) { return std::string(param.param.label); });

struct OneWayCase {
    const char* label;
    EscapeDirection direction;
    std::string from;
    std::string to;
    friend void PrintTo(const OneWayCase& c, std::ostream* out) { *out << c.label; }
};

class EscapeOneWay : public ::testing::TestWithParam<OneWayCase> {};

TEST_P(EscapeOneWay, GivesTheText)
{
    EXPECT_EQ(EscapeDescriptionText(GetParam().from, GetParam().direction), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Quirks, EscapeOneWay,
    ::testing::Values(
        // "-amp;" stands in for "&" while encoding, so in any letter case it
        // comes back as a single "&".
        OneWayCase{"DashAmpEncodes", EscapeDirection::Encode, "x-amp;y-AMP;", "x&amp;y&amp;"},
        OneWayCase{"DashAmpDecodes", EscapeDirection::Decode, "x-amp;y-Amp;", "x&y&"},
        OneWayCase{"LiteralEntityComesBack", EscapeDirection::Encode, "&lt;", "&amp;lt;"},
        OneWayCase{"LiteralEntityDecodes", EscapeDirection::Decode, "&amp;lt;", "&lt;"},
        OneWayCase{"LowerCaseCarriageReturnEntity", EscapeDirection::Decode, "a&#xd;b", "a\rb"},
        OneWayCase{"UpperCaseEntities", EscapeDirection::Decode, "&LT;&Gt;&AMP;", "<>&"},
        OneWayCase{"DecodeDoesNotRescan", EscapeDirection::Decode, "&amp;gt;", "&gt;"},
        OneWayCase{"DecimalReferenceStays", EscapeDirection::Decode, "&#13;", "&#13;"}),
    [](const auto& param) { return std::string(param.param.label); });

} // namespace
} // namespace qm
