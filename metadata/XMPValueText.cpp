/*
 * Converts between property text and typed values, reporting unusable input as an empty optional
 * instead of throwing. The date parser moves one position through the text with ReadDigits and
 * ReadChar, and accepts a date only if that position ends exactly at the end. ParseXMPDateTime
 * builds on those parts and turns them into a moment, by the written zone or by the C library's
 * local one. Formatting goes the other way, through local time.
 */
#include "metadata/XMPValueText.h"

#include "platform/AsciiCase.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

namespace qm {

namespace {

// Reads exactly `count` decimal digits at `pos`, advancing it.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value)
{
    // The subtraction relies on pos never passing the end of the text. On failure pos stays where
    // it was, but value may already hold some of the digits.
    if (text.size() - pos < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// A mismatch leaves pos alone, so callers can use this to test for an optional separator.
bool ReadChar(std::string_view text, std::size_t& pos, char expected)
{
    if (pos >= text.size() || text[pos] != expected)
        return false;
    ++pos;
    return true;
}

} // namespace

std::optional<bool> XMPTextToBool(std::string_view text)
{
    if (EqualsIgnoringAsciiCase(text, "True") || text == "1")
        return true;
    if (EqualsIgnoringAsciiCase(text, "False") || text == "0")
        return false;
    return std::nullopt;
}

std::string XMPBoolToText(bool value)
{
    return value ? "True" : "False";
}

std::optional<int> XMPTextToInt(std::string_view text)
{
    // The sign comes before the base marker, so "-$1F" and "-0x1F" both give -31.
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars accepts a minus sign of its own, so "+-5" arrives here as -5 and is refused. The
    // end test refuses trailing characters, as in "12a".
    if (error != std::errc() || end != text.data() + text.size() || magnitude < 0)
        return std::nullopt;
    // The range is tested after the sign is applied, in the wider type: 2147483648 is too large,
    // yet "-2147483648" is the smallest int. "$FFFFFFFF" is refused, not wrapped to -1.
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::string FormatXMPDateTime(TXMPDateTime moment, bool withZoneOffset)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the milliseconds between 0 and 999 for moments before
    // 1970 too: -1 ms becomes second -1 and 999 ms.
    const auto wholeSeconds = floor<seconds>(moment);
    const auto milliseconds = (moment - wholeSeconds).count();
    const std::time_t time = static_cast<std::time_t>(wholeSeconds.time_since_epoch().count());
    std::tm local{};
    localtime_r(&time, &local);

    char text[48];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(milliseconds));
    if (withZoneOffset) {
        // The sign is written separately because division would lose it for offsets under an hour:
        // -30 minutes has 0 whole hours but must read "-00:30".
        const long offsetMinutes = local.tm_gmtoff / 60;
        const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%c%02ld:%02ld",
            offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<TXMPDateParts> ParseXMPDateParts(std::string_view text)
{
    using namespace std::chrono;
    std::size_t pos = 0;
    TXMPDateParts d;
    if (!ReadDigits(text, pos, 4, d.Year))
        return std::nullopt;
    // Month and day keep their default of 1 when absent, so "2024-05" stands for 1 May. Once a "-"
    // has been read, two digits must follow.
    if (ReadChar(text, pos, '-')) {
        if (!ReadDigits(text, pos, 2, d.Month))
            return std::nullopt;
        if (ReadChar(text, pos, '-') && !ReadDigits(text, pos, 2, d.Day))
            return std::nullopt;
    }
    if (ReadChar(text, pos, 'T')) {
        if (!ReadDigits(text, pos, 2, d.Hour) || !ReadChar(text, pos, ':') || !ReadDigits(text, pos, 2, d.Minute))
            return std::nullopt;
        if (ReadChar(text, pos, ':')) {
            if (!ReadDigits(text, pos, 2, d.Second))
                return std::nullopt;
            if (ReadChar(text, pos, '.')) {
                // Digits beyond the millisecond are read and dropped.
                int scale = 100;
                // Each digit counts a tenth of the one before: ".1234" adds 100, 20 and 3, then
                // nothing, as scale has reached 0. The saved position tells a lone "." from a
                // fraction.
                const std::size_t first = pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    d.Millisecond += (text[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
                if (pos == first)
                    return std::nullopt;
            }
        }
        // A zone is looked for only behind a time, so "2024-05-01Z" leaves the "Z" unread and
        // fails the end test below.
        if (ReadChar(text, pos, 'Z')) {
            d.ZoneMinutes = 0;
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const int sign = text[pos] == '-' ? -1 : 1;
            ++pos;
            int zoneHours = 0, zoneMins = 0;
            if (!ReadDigits(text, pos, 2, zoneHours) || !ReadChar(text, pos, ':') ||
                !ReadDigits(text, pos, 2, zoneMins) || zoneHours > 23 || zoneMins > 59)
                return std::nullopt;
            // The sign covers hours and minutes alike: "-03:30" gives -210.
            d.ZoneMinutes = sign * (zoneHours * 60 + zoneMins);
        }
    }
    if (pos != text.size() || d.Hour > 23 || d.Minute > 59 || d.Second > 59)
        return std::nullopt;
    // The calendar check covers month and day together, leap years included: 2024-02-29 passes,
    // 2023-02-29 does not.
    const year_month_day date{year{d.Year}, month{static_cast<unsigned>(d.Month)}, day{static_cast<unsigned>(d.Day)}};
    if (!date.ok())
        return std::nullopt;
    return d;
}

std::optional<TXMPDateTime> ParseXMPDateTime(std::string_view text)
{
    using namespace std::chrono;
    const std::optional<TXMPDateParts> d = ParseXMPDateParts(text);
    if (!d)
        return std::nullopt;
    const auto timeOfDay = hours{d->Hour} + minutes{d->Minute} + seconds{d->Second} + milliseconds{d->Millisecond};
    if (d->ZoneMinutes) {
        const year_month_day date{year{d->Year}, month{static_cast<unsigned>(d->Month)},
                                  day{static_cast<unsigned>(d->Day)}};
        // The offset is east of UTC, so it is subtracted: 12:00+02:00 is 10:00 UTC.
        return TXMPDateTime{sys_days{date} + timeOfDay - minutes{*d->ZoneMinutes}};
    }

    // A date or time without a zone designator is local; the C library knows
    // the local zone's offset for that date, daylight saving included.
    std::tm local{};
    local.tm_year = d->Year - 1900;
    local.tm_mon = d->Month - 1;
    local.tm_mday = d->Day;
    local.tm_hour = d->Hour;
    local.tm_min = d->Minute;
    local.tm_sec = d->Second;
    // A negative value has mktime itself find out whether daylight saving applies.
    local.tm_isdst = -1;
    local.tm_wday = -1; // mktime fills it in only when it succeeds
    const std::time_t time = std::mktime(&local);
    // The weekday shows failure because the return value cannot: -1 is also the correct result for
    // the last second before 1970.
    if (local.tm_wday < 0)
        return std::nullopt;
    // struct tm has no field for milliseconds, so they are added afterwards.
    return TXMPDateTime{seconds{time} + milliseconds{d->Millisecond}};
}

bool IsBeforeYearOne(TXMPDateTime moment)
{
    using namespace std::chrono;
    return moment < sys_days{year{1} / January / 1};
}

std::vector<std::string> SplitXMPListText(std::string_view text)
{
    // Bytes of multi-byte UTF-8 sequences are all above 127, so only the
    // ASCII separators themselves split.
    std::vector<std::string> parts;
    // start is the first byte not yet handed out. "a,,b;" gives "a", "" and "b": empty parts
    // between separators are kept.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',' || text[i] == ';') {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        parts.emplace_back(text.substr(start));
    return parts;
}

std::string_view TrimRightControls(std::string_view text)
{
    // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
    // signed, and would be cut off as controls.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace qm
