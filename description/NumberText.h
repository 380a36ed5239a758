#pragma once
// The text forms of the numbers in the description record: written with a
// full stop whatever the user's locale, so that a record reads the same
// everywhere; read with a full stop or a comma, since records once were
// written with the locale's separator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Decimal digits with a leading "-" for negative numbers.
std::string FormatDecimalInteger(std::int32_t value);

// Optional leading spaces, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", and nothing after
// them. Empty text, any other character, or a value outside the 32-bit signed
// range gives nothing.
std::optional<std::int32_t> ParseDecimalInteger(std::string_view text);

// The value rounded to 15 significant digits. Fixed notation while the
// integer part has at most 15 digits and the magnitude is at least 0.00001,
// trailing zeros and a trailing separator removed ("20000.0002980232",
// "5000000"); otherwise scientific notation with "E" and no exponent padding
// ("1.5E20", "1E-6"). Zero is "0"; infinities and NaN are "INF", "-INF" and
// "NAN".
std::string FormatGeneralNumber(double value);

// Optional leading and trailing spaces around an optional sign, digits with at
// most one decimal separator, "." or "," (digits on at least one side of it), and an
// optional exponent: "E" or "e", an optional sign, digits. Anything else,
// empty text, and values beyond the type's range (too large, or so small that
// only zero would be left) give nothing. The single-precision
// form rounds the text directly to the nearest float.
std::optional<double> ParseGeneralNumber(std::string_view text);
std::optional<float> ParseGeneralNumberSingle(std::string_view text);

} // namespace qm
