// Text forms of typed XMP values: Booleans, integers, dates with zone
// offsets, and lists written into one text.

#include "metadata/XMPValueText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono;

// Sets the local zone (POSIX TZ rule, no zone database needed) for one test.
class TScopedTimeZone {
public:
    // Copies the old value before setenv, because the pointer from getenv may not survive a change
    // of the environment. TZ belongs to the whole process, so no other thread should convert times
    // while such an object lives.
    explicit TScopedTimeZone(const char* rule)
    {
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    // A TZ that was not set before is removed again and not set to an empty text, which the C
    // library would treat differently.
    ~TScopedTimeZone()
    {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> FOld;
};

// Counts from the UTC calendar and so does not depend on TZ, which lets the tests state expected
// moments while a local zone is in force.
TXMPDateTime Utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return TXMPDateTime{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                        milliseconds{ms}};
}

TEST(XMPValueText, BooleansAcceptWordsInAnyCaseAndDigits)
{
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"True", true}, {"TRUE", true}, {"true", true}, {"1", true},   {"False", false},
        {"fAlSe", false}, {"0", false}, {"yes", std::nullopt}, {"", std::nullopt}, {" True", std::nullopt},
        {"2", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XMPTextToBool(text), expected) << text;
    EXPECT_EQ(XMPBoolToText(true), "True");
    EXPECT_EQ(XMPBoolToText(false), "False");
}

TEST(XMPValueText, IntegersAreDecimalOrHexadecimalWithin32Bits)
{
    // A sign may stand before a hexadecimal prefix, so -0X10 is -16, and $1F is 1 * 16 + 15 = 31.
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus applies.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"42", 42},
        {"-17", -17},
        {"+8", 8},
        {"$1F", 31},
        {"0x10", 16},
        {"-0X10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"0x", std::nullopt},
        {"--1", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XMPTextToInt(text), expected) << text;
}

TEST(XMPValueText, DatesAreWrittenInLocalTimeWithTheZoneOffset)
{
    struct TCase {
        const char* Zone;
        TXMPDateTime Moment;
        const char* Expected;
    };
    // POSIX rules count the offset westward, so EET-2 lies two hours east of UTC and is written
    // +02:00. With <-0530>5:30, 03:00 UTC on 1 January becomes 21:30 on 31 December.
    const std::vector<TCase> cases = {
        {"UTC0", Utc(2022, 11, 28, 17, 57, 21, 123), "2022-11-28T17:57:21.123+00:00"},
        {"EET-2", Utc(2022, 11, 28, 17, 57, 21, 5), "2022-11-28T19:57:21.005+02:00"},
        {"<-0530>5:30", Utc(2022, 1, 1, 3, 0, 0), "2021-12-31T21:30:00.000-05:30"},
        // Daylight saving time: the offset in force at that moment counts.
        {"EET-2EEST,M3.5.0/3,M10.5.0/4", Utc(2022, 6, 6, 4, 17), "2022-06-06T07:17:00.000+03:00"},
    };
    for (const auto& c : cases) {
        TScopedTimeZone zone(c.Zone);
        EXPECT_EQ(FormatXMPDateTime(c.Moment), c.Expected) << c.Zone;
        // Passing false leaves out the offset. The first 23 characters are the date (10), the T,
        // the time (8) and the milliseconds with their point (4).
        EXPECT_EQ(FormatXMPDateTime(c.Moment, false), std::string(c.Expected).substr(0, 23)) << c.Zone;
    }
}

TEST(XMPValueText, DatesWithAZoneReadAsThatMoment)
{
    // Fractions are cut to milliseconds, so .123456 gives 123 and .25 gives 250. For -05:30 the
    // offset is added: 19:57:21 becomes 01:27:21 UTC on the next day.
    const std::vector<std::pair<std::string, std::optional<TXMPDateTime>>> cases = {
        {"2022-06-06T07:17+03:00", Utc(2022, 6, 6, 4, 17)},
        {"2022-11-28T19:57:21+02:00", Utc(2022, 11, 28, 17, 57, 21)},
        {"2022-11-28T19:57:21.25Z", Utc(2022, 11, 28, 19, 57, 21, 250)},
        {"2022-11-28T19:57:21.123456-05:30", Utc(2022, 11, 29, 1, 27, 21, 123)},
        {"2024-02-29T00:00Z", Utc(2024, 2, 29)},
        {"2023-02-29T00:00Z", std::nullopt},
        {"2022-13-01T00:00Z", std::nullopt},
        {"2022-11-28T24:00Z", std::nullopt},
        {"2022-11-28T10:60Z", std::nullopt},
        {"2022-11-28T10:00+25:00", std::nullopt},
        {"2022-11-28T10", std::nullopt},
        {"2022-11-28T10:00:00.Z", std::nullopt},
        {"2022-11-28 10:00Z", std::nullopt},
        {"22-11-28", std::nullopt},
        {"", std::nullopt},
        {"2022-11-28T10:00Zjunk", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseXMPDateTime(text), expected) << text;
}

TEST(XMPValueText, DatesWithoutAZoneAreLocal)
{
    TScopedTimeZone zone("EET-2");
    // Missing parts default to the first month, the first day and midnight, and the result is then
    // taken as local time. So "2022" means 1 January 00:00 at +02:00, which is 22:00 UTC on 31
    // December 2021.
    const std::vector<std::pair<std::string, TXMPDateTime>> cases = {
        {"2022", Utc(2021, 12, 31, 22)},
        {"2022-06", Utc(2022, 5, 31, 22)},
        {"2022-06-06", Utc(2022, 6, 5, 22)},
        {"2022-06-06T07:17", Utc(2022, 6, 6, 5, 17)},
        {"2022-06-06T07:17:30.5", Utc(2022, 6, 6, 5, 17, 30, 500)},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseXMPDateTime(text), expected) << text;
}

TEST(XMPValueText, WrittenDatesReadBackToTheSameMoment)
{
    TScopedTimeZone zone("<-0330>3:30");
    const auto moment = Utc(1999, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(ParseXMPDateTime(FormatXMPDateTime(moment)), moment);
    // Works without an offset in the text because writing and reading share one zone, and that
    // zone has no daylight saving time that could make a local time ambiguous.
    EXPECT_EQ(ParseXMPDateTime(FormatXMPDateTime(moment, false)), moment);
}

TEST(XMPValueText, YearOneIsTheEarliestDate)
{
    EXPECT_FALSE(IsBeforeYearOne(Utc(1, 1, 1)));
    EXPECT_TRUE(IsBeforeYearOne(Utc(1, 1, 1) - milliseconds{1}));
    EXPECT_TRUE(IsBeforeYearOne(TXMPDateTime::min()));
}

TEST(XMPValueText, ListsSplitAtCommasAndSemicolonsWithoutTrimming)
{
    // A separator closes the part before it, and an empty rest after the last one is not a part:
    // "a," gives one part, "a,," gives "a" and an empty one. Blanks stay in the parts.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a,b;c", {"a", "b", "c"}},
        {"a,", {"a"}},
        {"", {}},
        {",a", {"", "a"}},
        {"a,,b", {"a", "", "b"}},
        {"a,,", {"a", ""}},
        {" a , b ", {" a ", " b "}},
        {"\xC3\xA9,\xE2\x80\x9A", {"\xC3\xA9", "\xE2\x80\x9A"}}, // U+201A is no separator
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ(SplitXMPListText(text), parts) << text;
}

TEST(XMPValueText, TrailingBlanksAndControlCharactersAreTrimmed)
{
    // Trimming stops at the first character from the right that is neither a blank nor a control,
    // so leading blanks stay. The last check covers bytes above 0x7F, which are negative where
    // char is signed and must not pass for controls.
    EXPECT_EQ(TrimRightControls("abc \t\r\n\x01 "), "abc");
    EXPECT_EQ(TrimRightControls(" a b"), " a b");
    EXPECT_EQ(TrimRightControls(" \x1F"), "");
    EXPECT_EQ(TrimRightControls("\xC3\xA9"), "\xC3\xA9");
}

} // namespace
} // namespace qm
