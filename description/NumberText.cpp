/*
 * Converts numbers to text and back, independent of the locale. Both floating-point parsers go
 * through ParseNumber, which lets NormalisedNumber check the syntax before std::from_chars
 * converts; integers have a parser of their own that also takes hexadecimal. Refused text gives an
 * empty optional. Infinities and NaN are written as words, which the parsers refuse.
 */
#include "description/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qm {
namespace {

// A double keeps 15 significant decimal digits through a round trip from text.
constexpr int kSignificantDigits = 15;
// Up to this exponent the integer part fits in the 15 digits, so 1E14 is still written out in
// full.
constexpr int kMaxFixedExponent = kSignificantDigits - 1;
constexpr int kMinFixedExponent = -5;

int HexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Records written under a comma-decimal locale hold a comma; every record
// written now holds a full stop.
bool IsDecimalSeparator(char c) noexcept
{
    return c == '.' || c == ',';
}

// Checks the number syntax and rewrites it with a full stop for the
// separator, so that the conversion itself is independent of any locale.
// The sign is returned apart because from_chars takes no "+".
std::optional<std::string> NormalisedNumber(std::string_view text, bool& negative)
{
    // Spaces are dropped at both ends only; one inside, as in "- 5", is refused. Cutting the tail
    // alone keeps the index i valid.
    std::size_t i = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    text = text.substr(0, end + 1);

    negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';

    // For "+1,50e3" this collects "1.50e3". A single separator is taken, so "1,234" means 1.234
    // and "1,234.5" is refused at the full stop.
    std::string out;
    std::size_t mantissaDigits = 0;
    bool separatorSeen = false;
    while (i < text.size()) {
        if (IsDigit(text[i])) {
            out += text[i++];
            ++mantissaDigits;
        } else if (!separatorSeen && IsDecimalSeparator(text[i])) {
            out += '.';
            ++i;
            separatorSeen = true;
        } else {
            break;
        }
    }
    // Digits may stand on either side of the separator, so "5." and ".5" pass while "." and "-" do
    // not.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            out += text[i++];
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            out += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return out;
}

// Converting straight into T rounds a float once, not first to double and then to float.
template <typename T>
std::optional<T> ParseNumber(std::string_view text)
{
    bool negative = false;
    const std::optional<std::string> normalised = NormalisedNumber(text, negative);
    if (!normalised)
        return std::nullopt;
    T value{};
    const char* first = normalised->data();
    const char* last = first + normalised->size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // A value too large for T, such as "1e999", is refused here, not turned into infinity.
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

std::string FormatDecimalInteger(std::int32_t value)
{
    return std::to_string(value);
}

std::optional<std::int32_t> ParseDecimalInteger(std::string_view text)
{
    // Leading spaces are skipped, but a trailing one reaches the digit loop and is refused.
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';

    int base = 10;
    // Hexadecimal is marked by "$", "x" or "0x" after the sign, so "-$1F" gives -31. A prefix with
    // no digits after it is refused below.
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt;

    // The magnitude may reach 2^31 for a negative number; anything beyond is
    // refused before it could overflow the accumulator.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16 ? HexDigitValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit)
            return std::nullopt;
    }
    // "-2147483648" is accepted but "2147483648" is not, since the positive range ends one lower.
    if (!negative && magnitude == kLimit)
        return std::nullopt;
    // Negating in 64 bits before narrowing lets the lowest value through without overflow.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string FormatGeneralNumber(double value)
{
    constexpr char decimalSeparator = '.';
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Negative zero also ends here and loses its sign.
    if (value == 0)
        return "0";

    // "%.14e" rounds to 15 significant digits, carrying into the exponent.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*e", kSignificantDigits - 1, std::fabs(value));
    const std::string_view scientific(buffer);
    const std::size_t e = scientific.find('e');
    // Skipping the character at index 1 leaves out the separator, which snprintf takes from the C
    // locale: 1234.5 gives the digits "12345" with exponent 3.
    std::string digits = std::string(scientific.substr(0, 1)) + std::string(scientific.substr(2, e - 2));
    const int exponent = std::atoi(buffer + e + 1);
    // At least one digit must stay, because the code below takes the first one.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent >= kMinFixedExponent && exponent <= kMaxFixedExponent) {
        if (exponent >= 0) {
            const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
            // With exponent 3 there are four integer digits: "15" is padded to "1500", and "12345"
            // is split into "1234.5".
            if (digits.size() <= integerDigits) {
                out += digits;
                out.append(integerDigits - digits.size(), '0');
            } else {
                out.append(digits, 0, integerDigits);
                out += decimalSeparator;
                out.append(digits, integerDigits);
            }
        } else {
            out += '0';
            out += decimalSeparator;
            // Exponent -5 needs four zeros after the separator, so the digits "1234" become
            // "0.00001234".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    // Outside the fixed range one digit precedes the separator and the exponent has no plus sign
    // or padding: "1E15", "1.5E-6".
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += decimalSeparator;
        out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
}

std::optional<double> ParseGeneralNumber(std::string_view text)
{
    return ParseNumber<double>(text);
}

std::optional<float> ParseGeneralNumberSingle(std::string_view text)
{
    return ParseNumber<float>(text);
}

} // namespace qm
