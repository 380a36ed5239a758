#pragma once
// The bounds within which a description record read from a file is applied.
// A record is outside input: its bar ratio and original height decide how
// large a bitmap the window allocates and which rows it copies, so values
// that no save of this program produces are refused with a message instead.

#include "description/Settings.h"
#include "files/PictureBounds.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

// A bar ratio is applied only when it is a number of at least 0 (a negative
// one would cut the picture instead of adding a bar) and the picture that it
// will be composed with (pictureWidth x pictureRows) and its bar stay within
// the composition's bounds (kMaxComposedRows, kMaxComposedPixels). Otherwise
// the message that says why.
std::optional<std::string> RefuseBarRatio(float ratio, int pictureWidth, int pictureRows);

// The bar is cut off only when the original height is at least one row and
// the rows to keep, from `barTop` (0 with the bar below, the bar height with
// the bar above) to barTop + originalHeight, lie within the loaded picture of
// `loadedRows` rows; up to half a row over either end is rounding of the
// composed height. Otherwise the message that says why.
std::optional<std::string> RefuseOriginalHeight(int originalHeight, float barTop, int loadedRows);

// A save writes a picture of width x rows (the photo with its bar, as the
// format lays it out) as fileName only when the program opens such a file
// again: else its caption could never come off. Otherwise the message that
// says why, for the user.
std::optional<std::string> RefuseCaptionedSize(int width, long long rows, const QString& fileName);
// The same for a file that opens within these bounds.
std::optional<std::string> RefuseCaptionedSize(int width, long long rows, const TPictureBounds& bounds);

// How an open applies a stored bar to a loaded picture of width x loadedRows:
// the ratio and the original height as the two rules above take them.
struct TStoredCut {
    std::optional<std::string> RatioRefused; // the ratio is not applied
    std::optional<std::string> CutRefused;   // the bar stays on the picture
    bool Cut = false;                        // the bar is cut off ...
    float PictureTop = 0;                    // ... and the picture starts here
};
TStoredCut StoredCutOf(float ratio, std::optional<std::int32_t> originalHeight, EBarPosition position, int width,
                       int loadedRows);

} // namespace qm
