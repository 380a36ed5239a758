// Hostile XML text: each kind is refused with a reason that says what is too
// much, and the refusal comes where the limit is crossed, not after the
// whole text has been read.

#include "common/RepeatedText.h"
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::xml {
namespace {

using qm::test::Repeated;

struct HostileText {
    const char* Name;
    std::string (*Text)(); // made in the test only: some are large
    const char* Reason;      // part of the refusal's reason
    std::size_t LastColumn;  // the refusal is reported at or before this column of line 1
};

constexpr std::size_t kMillion = 1000000;

const HostileText kHostile[] = {
    // Never handed to the parser: refused on its length alone.
    {"HundredMegabytes", [] { return "<a>" + std::string(100u << 20, 'x') + "</a>"; }, "larger than", 1},
    {"OneByteOverTheSize", [] { return "<a>" + std::string(kMaxTextSize - 6, ' ') + "</a>"; }, "larger than", 1},
    {"MillionLevelsClosed", [] { return Repeated("<a>", kMillion) + Repeated("</a>", kMillion); }, "larger than",
     1},
    // Within the size: the parser stops at the first element beyond the
    // depth limit.
    {"MillionLevelsOpen", [] { return Repeated("<a>", kMillion); }, "nested", 3 * (kMaxDepth + 1) + 1},
};

class HostileXml : public ::testing::TestWithParam<HostileText> {};

TEST_P(HostileXml, IsRefusedWhereTheLimitIsCrossed)
{
    const HostileText& c = GetParam();
    Document document;
    document.LoadFromXML("<kept/>");
    std::optional<EParseError> error;
    EXPECT_FALSE(document.TryLoadFromXML(c.Text(), &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->Reason().find(c.Reason), std::string::npos) << error->Reason();
    EXPECT_EQ(error->Line(), 1u);
    EXPECT_LE(error->Column(), c.LastColumn);
    EXPECT_EQ(document.DocumentElement()->NodeName(), "kept") << "a refused text leaves the tree as it was";
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileXml, ::testing::ValuesIn(kHostile),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(XmlSizeLimit, TextOfExactlyTheLimitIsRead)
{
    const std::string text = "<a>" + std::string(kMaxTextSize - 7, 'x') + "</a>";
    ASSERT_EQ(text.size(), kMaxTextSize);
    Document document;
    ASSERT_TRUE(document.TryLoadFromXML(text));
    EXPECT_EQ(document.DocumentElement()->Text().size(), kMaxTextSize - 7);
}

} // namespace
} // namespace qm::xml
