#pragma once
// Text forms of the typed values that XMP properties hold: Booleans,
// integers, dates (the ISO 8601 subset of the XMP specification) and lists
// written into a single text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A moment in time, to the millisecond.
using TXMPDateTime = std::chrono::sys_time<std::chrono::milliseconds>;

// "True"/"False" in any letter case, then "1"/"0".
std::optional<bool> XMPTextToBool(std::string_view text);
std::string XMPBoolToText(bool value);

// Decimal digits with an optional sign, or hexadecimal digits after "$",
// "0x" or "0X"; the value must fit 32 bits.
std::optional<int> XMPTextToInt(std::string_view text);

// The local date and time of the moment, "yyyy-mm-ddThh:nn:ss.zzz", followed
// when asked by the local zone's offset at that moment ("+02:00"; "+00:00"
// for UTC).
std::string FormatXMPDateTime(TXMPDateTime moment, bool withZoneOffset = true);
// A date as XMP writes it, its parts as written: "YYYY", "YYYY-MM",
// "YYYY-MM-DD" or a date with "Thh:mm", ":ss" and fractional seconds, then
// an optional zone designator ("Z", "+hh:mm", "-hh:mm"), which gives the
// zone in minutes east of UTC. Nothing for any other text or a day that the
// calendar does not have.
struct TXMPDateParts {
    int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    std::optional<int> ZoneMinutes;
};
std::optional<TXMPDateParts> ParseXMPDateParts(std::string_view text);
// The moment of such a date; one without a zone is taken as local time.
std::optional<TXMPDateTime> ParseXMPDateTime(std::string_view text);
// True for moments before 0001-01-01T00:00:00 UTC.
bool IsBeforeYearOne(TXMPDateTime moment);

// Splits at every "," and ";" without trimming; an empty text gives no part
// and a trailing separator no empty last part.
std::vector<std::string> SplitXMPListText(std::string_view text);
// Removes trailing blanks and control characters (codes up to 32).
std::string_view TrimRightControls(std::string_view text);

} // namespace qm
