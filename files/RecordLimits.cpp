/*
 * Checks the numbers of a description record against the picture they would be applied to; a
 * Refuse function answers with a message, or with nothing when the value may be used. StoredCutOf
 * joins the rules for an open: the height is judged first, because its outcome decides how many
 * rows the ratio is measured on.
 */
#include "files/RecordLimits.h"

#include "description/BarGeometry.h"
#include "description/Record.h"
#include "files/PictureBounds.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qm {
namespace {

constexpr float kRoundingSlack = 0.5f;

std::string NumberText(float value)
{
    // Nine significant digits tell any two floats apart; 0.1f reads 0.100000001.
    return QString::number(double(value), 'g', 9).toStdString();
}

} // namespace

std::optional<std::string> RefuseBarRatio(float ratio, int pictureWidth, int pictureRows)
{
    // Comes first because NaN would slip through the comparison with 0 below.
    if (!std::isfinite(ratio))
        return "Bar ratio " + NumberText(ratio) + " of the description not restored: it is not a finite number";
    if (ratio < 0)
        return "Bar ratio " + NumberText(ratio) +
               " of the description not restored: a bar ratio below 0 would cut rows of the picture";
    const long long rows = UnboundedComposedHeight(pictureRows, BarHeight(pictureRows, ratio));
    // Dividing the pixel limit avoids multiplying width by rows; a width of 0 counts as 1 to keep
    // the division defined.
    const long long byPixels = kMaxComposedPixels / std::max(1, pictureWidth);
    const long long limit = std::min<long long>(kMaxComposedRows, byPixels);
    if (rows > limit)
        return "Bar ratio " + NumberText(ratio) + " of the description not restored: the picture with its bar " +
               "would be more than " + std::to_string(limit) + " rows high";
    return std::nullopt;
}

std::optional<std::string> RefuseOriginalHeight(int originalHeight, float barTop, int loadedRows)
{
    // With 1000 original rows in 1200 loaded ones, a barTop of 200.4 fits (1200.4 against 1200.5)
    // and 200.6 does not. StoredCutOf computes barTop before the ratio is checked; a NaN fails the
    // comparisons and is refused.
    const bool fits = originalHeight >= 1 && originalHeight <= loadedRows && barTop >= -kRoundingSlack &&
                      barTop + float(originalHeight) <= float(loadedRows) + kRoundingSlack;
    if (fits)
        return std::nullopt;
    return "Original height " + std::to_string(originalHeight) +
           " of the description not restored: it does not fit the picture of " + std::to_string(loadedRows) +
           " rows, so the bar stays on the picture";
}

std::optional<std::string> RefuseCaptionedSize(int width, long long rows, const QString& fileName)
{
    return RefuseCaptionedSize(width, rows, BoundsOfFileName(fileName));
}

std::optional<std::string> RefuseCaptionedSize(int width, long long rows, const TPictureBounds& bounds)
{
    if (const std::optional<std::string> refused = RefusePictureSize(width, rows, bounds))
        return "with its bar the picture would be " + *refused + " again, so its caption could never come off";
    return std::nullopt;
}

TStoredCut StoredCutOf(float ratio, std::optional<std::int32_t> originalHeight, EBarPosition position, int width,
                       int loadedRows)
{
    TStoredCut stored;
    DescriptionSettings settings;
    settings.BarRatio = ratio;
    settings.BarPosition = position;
    // The bar's height as the composition made it, in single precision.
    const float barTop = originalHeight ? BarGeometryOf(width, *originalHeight, settings).PictureTop : 0.0f;
    // A record without an original height gives no message here: the bar simply stays.
    if (originalHeight)
        stored.CutRefused = RefuseOriginalHeight(*originalHeight, barTop, loadedRows);
    const bool fits = originalHeight && !stored.CutRefused;
    // The ratio is measured on the rows it will be composed with: 1000 when a fitting height cuts
    // 1200 loaded rows down to 1000, otherwise all 1200.
    stored.RatioRefused = RefuseBarRatio(ratio, width, fits ? *originalHeight : loadedRows);
    stored.Cut = fits && !stored.RatioRefused;
    if (stored.Cut)
        stored.PictureTop = StoredPictureTop(barTop);
    return stored;
}

} // namespace qm
