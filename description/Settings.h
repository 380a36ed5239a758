#pragma once
// The caption's layout settings with their defaults and ranges: the one
// place the window's controls, the batch's options and the record take them
// from.

#include <cstdint>
#include <optional>

namespace qm {

// Where the bar lies; the values are what the record stores under "pos".
enum class EBarPosition : std::int32_t { Below = 0, Above = 1 };

// The value the record stores for a position.
constexpr std::int32_t StoredBarPosition(EBarPosition position)
{
    return static_cast<std::int32_t>(position);
}

// A stored "pos" as a position; nothing for a value that no save writes.
constexpr std::optional<EBarPosition> BarPositionFromStored(std::int32_t stored)
{
    if (stored == StoredBarPosition(EBarPosition::Below))
        return EBarPosition::Below;
    if (stored == StoredBarPosition(EBarPosition::Above))
        return EBarPosition::Above;
    return std::nullopt;
}

constexpr EBarPosition OtherSide(EBarPosition position)
{
    return position == EBarPosition::Above ? EBarPosition::Below : EBarPosition::Above;
}

// Text alignment as the record stores it under "textalign": 0 left,
// 1 centred, 2 right.
inline constexpr std::int32_t kTextAlignLeft = 0;
inline constexpr std::int32_t kTextAlignRight = 2;
constexpr bool IsTextAlign(std::int32_t align)
{
    return align >= kTextAlignLeft && align <= kTextAlignRight;
}

// The values a setting takes from the user: the window's track bars and the
// batch's options.
struct TSettingRange {
    float Min;
    float Max;
    float Default;
};

// The text scale is the track bar's value; Default is the caption's normal
// size.
inline constexpr TSettingRange kTextScaleRange{1, 200, 50};
// Space between the bar's edges and the text, in caption units.
inline constexpr TSettingRange kMarginsRange{1, 30, 2};
// The bar's height over the picture's. The window's handles and keys take it
// anywhere from 0 up; the batch's option keeps to this range.
inline constexpr TSettingRange kBarRatioRange{0.01f, 10, 0.2f};

struct DescriptionSettings {
    EBarPosition BarPosition = EBarPosition::Below;
    float BarRatio = kBarRatioRange.Default; // bar height over picture height
    std::int32_t OriginalHeight = 0;          // picture height without the bar, pixels
    std::int32_t TextAlign = kTextAlignLeft;
    float TextScale = kTextScaleRange.Default;
    float Margins = kMarginsRange.Default;
};

} // namespace qm
