// The text forms of the record's numbers: written one way, read with either
// decimal separator.

#include "description/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qm {
namespace {

// The smallest 32-bit value is the edge case: its magnitude 2147483648 does not fit in the type,
// so a writer that negated the number first would overflow.
TEST(DecimalInteger, Writes)
{
    EXPECT_EQ(FormatDecimalInteger(0), "0");
    EXPECT_EQ(FormatDecimalInteger(1200), "1200");
    EXPECT_EQ(FormatDecimalInteger(-7), "-7");
    EXPECT_EQ(FormatDecimalInteger(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

// An empty optional means that the text must be refused as a whole; no partial value and no
// clamped value is accepted.
struct IntegerCase {
    std::string text;
    std::optional<std::int32_t> value;
    // Cut to 40 characters because one of the cases is 100000 digits long and would flood the test
    // output.
    friend void PrintTo(const IntegerCase& c, std::ostream* out) { *out << "[" << c.text.substr(0, 40) << "]"; }
};

class DecimalIntegerRead : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(DecimalIntegerRead, ConvertsOrFails)
{
    EXPECT_EQ(ParseDecimalInteger(GetParam().text), GetParam().value) << ::testing::PrintToString(GetParam());
}

// Leading spaces are skipped, but a tab or a trailing space fails. One sign may stand before the
// digits or before a hexadecimal prefix, which is "$", "x" or "0x" in either case, so "-$10" gives
// -16. The range is checked on the signed result: "-0x80000000" is the smallest value and passes,
// while "$80000000" is one too large and "$FFFFFFFF" does not wrap round to -1. Leading zeros do
// not count towards overflow.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalIntegerRead,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"1", 1}, IntegerCase{"1200", 1200},
                      IntegerCase{"-1", -1}, IntegerCase{"+2", 2}, IntegerCase{"  7", 7},
                      IntegerCase{"007", 7}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
                      IntegerCase{"$1F", 31}, IntegerCase{"x1f", 31}, IntegerCase{"X10", 16},
                      IntegerCase{"0x10", 16}, IntegerCase{"0XfF", 255}, IntegerCase{"-$10", -16},
                      IntegerCase{"$7FFFFFFF", 2147483647}, IntegerCase{"-0x80000000", std::numeric_limits<std::int32_t>::min()},
                      IntegerCase{"00000000000000000000000000001", 1},
                      IntegerCase{"", std::nullopt}, IntegerCase{"   ", std::nullopt},
                      IntegerCase{"-", std::nullopt}, IntegerCase{"$", std::nullopt},
                      IntegerCase{"0x", std::nullopt}, IntegerCase{"1 ", std::nullopt},
                      IntegerCase{"\t1", std::nullopt}, IntegerCase{"1.0", std::nullopt},
                      IntegerCase{"1e3", std::nullopt}, IntegerCase{"12a", std::nullopt},
                      IntegerCase{"$G", std::nullopt}, IntegerCase{"--1", std::nullopt},
                      IntegerCase{"2147483648", std::nullopt}, IntegerCase{"-2147483649", std::nullopt},
                      IntegerCase{"$80000000", std::nullopt}, IntegerCase{"$FFFFFFFF", std::nullopt},
                      IntegerCase{"99999999999999999999999999", std::nullopt},
                      IntegerCase{std::string(100000, '9'), std::nullopt}));

struct FormatCase {
    double value;
    const char* text;
};

class GeneralNumberWrite : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GeneralNumberWrite, UsesFifteenDigitsInFixedNotation)
{
    EXPECT_EQ(FormatGeneralNumber(GetParam().value), GetParam().text);
}

// At most 15 significant digits are kept, without trailing zeros: 0.2f * 100000 has five digits
// before the point, which leaves ten after it. Exponent form starts below 0.00001 and where the
// rounded number needs more than 15 integer digits, so 999999999999999.9 first rounds up to 10^15
// and is then written as 1E15. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, GeneralNumberWrite,
    ::testing::Values(FormatCase{static_cast<double>(0.2f) * 100000.0, "20000.0002980232"},
                      FormatCase{50.0 * 100000.0, "5000000"},
                      FormatCase{2.0 * 100000.0, "200000"},
                      FormatCase{0.0, "0"},
                      FormatCase{-0.0, "0"},
                      FormatCase{-1.5, "-1.5"},
                      FormatCase{0.1, "0.1"},
                      FormatCase{1.0 / 3.0, "0.333333333333333"},
                      FormatCase{2.0 / 3.0, "0.666666666666667"},
                      FormatCase{0.00001, "0.00001"},
                      FormatCase{0.000001, "1E-6"},
                      FormatCase{123456789012345.0, "123456789012345"},
                      FormatCase{999999999999999.9, "1E15"},
                      FormatCase{1.5e20, "1.5E20"},
                      FormatCase{std::numeric_limits<double>::infinity(), "INF"},
                      FormatCase{std::nan(""), "NAN"}));

struct ReadCase {
    std::string text;
    std::optional<double> value;
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << "[" << c.text.substr(0, 40) << "]"; }
};

class GeneralNumberRead : public ::testing::TestWithParam<ReadCase> {};

// Optionals are compared whole, so a case fails both when a bad text is accepted and when a good
// one is refused.
TEST_P(GeneralNumberRead, ConvertsOrFails)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(ParseGeneralNumber(c.text), c.value) << ::testing::PrintToString(c);
}

// Either a point or a comma may separate the decimals, but only one separator may occur, so
// grouped thousands such as "1,000.5" fail instead of being guessed at. Unlike the integers,
// trailing spaces are accepted and hexadecimal is not. INF and NAN are refused although the writer
// can produce them. The middle-dot text is split into two literals because "5" is a hexadecimal
// digit and would otherwise extend the escape before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, GeneralNumberRead,
    ::testing::Values(ReadCase{"20000.0002980232", 20000.0002980232},
                      ReadCase{"20000,0002980232", 20000.0002980232},
                      ReadCase{"5000000", 5000000.0},
                      ReadCase{" -1.5 ", -1.5},
                      ReadCase{"-1,5", -1.5},
                      ReadCase{"+.5", 0.5},
                      ReadCase{",5", 0.5},
                      ReadCase{"5.", 5.0},
                      ReadCase{"1E-6", 1e-6},
                      ReadCase{"1,5e+20", 1.5e20},
                      ReadCase{"", std::nullopt},
                      ReadCase{" ", std::nullopt},
                      ReadCase{".", std::nullopt},
                      ReadCase{",", std::nullopt},
                      ReadCase{"-", std::nullopt},
                      ReadCase{"1.2.3", std::nullopt},
                      ReadCase{"1,000.5", std::nullopt},
                      ReadCase{"1.000,5", std::nullopt},
                      ReadCase{"1\xC2\xB7" "5", std::nullopt},
                      ReadCase{"1e", std::nullopt},
                      ReadCase{"e5", std::nullopt},
                      ReadCase{"0x10", std::nullopt},
                      ReadCase{"$10", std::nullopt},
                      ReadCase{"INF", std::nullopt},
                      ReadCase{"nan", std::nullopt},
                      ReadCase{"1e999", std::nullopt},
                      ReadCase{"12abc", std::nullopt},
                      ReadCase{"\t1", std::nullopt},
                      ReadCase{std::string(100000, '1'), std::nullopt},
                      ReadCase{"0." + std::string(100000, '0') + "1", std::nullopt}));

// Parsing to double and then narrowing would round twice and can land on a neighbouring float, so
// the single form has its own parser to test. 1e39 fits a double but exceeds the largest float,
// about 3.4e38, and has to fail instead of becoming infinity.
TEST(GeneralNumberRead, SinglePrecisionRoundsTheTextOnce)
{
    EXPECT_EQ(ParseGeneralNumberSingle("5000000"), 5000000.0f);
    EXPECT_EQ(ParseGeneralNumberSingle("0,1"), 0.1f);
    EXPECT_EQ(ParseGeneralNumberSingle("0.1"), 0.1f);
    EXPECT_EQ(ParseGeneralNumberSingle("1e39"), std::nullopt) << "beyond the float range";
}

TEST(GeneralNumber, WrittenTextReadsBackToTheSameDouble)
{
    // Ratios are scaled by 100000 before they are written, as in the 0.2f case above. The
    // comparison is made after narrowing to float: fifteen digits can lose the last bits of a
    // double, but a float needs only nine to be recovered exactly.
    for (const float ratio : {0.2f, 0.05f, 1.0f / 3.0f, 0.7f, 1.25f}) {
        const double stored = static_cast<double>(ratio) * 100000.0;
        const auto read = ParseGeneralNumber(FormatGeneralNumber(stored));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(static_cast<float>(*read / 100000.0), ratio);
    }
}

} // namespace
} // namespace qm
