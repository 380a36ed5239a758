/*
 * Finds the settings with which a re-encoding comes closest to a source JPEG. The quality is found
 * by trial: the base luminance table is scaled to each quality from 1 to 100 and compared with the
 * source's table by squared differences. The sampling comes from comparing the largest factors
 * with the smallest chroma ones.
 */
#include "jpeg/JpegQuality.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qm::jpeg {

namespace {

// ISO/IEC 10918-1 Annex K, Table K.1, natural order.
constexpr TQuantTable kAnnexKLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The IJG scaling of a base table to a quality; baseline encoders clamp the
// steps to 255, others to 32767.
std::int64_t Distance(const TQuantTable& table, int quality, int largestStep)
{
    // Quality 75 gives scale 50, which makes the base step 16 an 8; quality 25 gives 200 and a
    // step of 32. The quality must be at least 1, as it is a divisor.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::int64_t distance = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // At quality 100 the scale is 0 and every step comes out as 0, which the clamp raises to
        // 1.
        const int step = std::clamp((kAnnexKLuminance[i] * scale + 50) / 100, 1, largestStep);
        const std::int64_t difference = std::int64_t(step) - table[i];
        distance += difference * difference;
    }
    return distance;
}

} // namespace

int EstimateQuality(const TQuantTable& luminance)
{
    // A single step above 255 shows that the table was not clamped to baseline's range, so the
    // candidates are not either.
    const bool baseline = std::all_of(luminance.begin(), luminance.end(), [](int step) { return step <= 255; });
    int best = 1;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (int quality = 1; quality <= 100; ++quality) {
        const std::int64_t distance = Distance(luminance, quality, baseline ? 255 : 32767);
        // Only a smaller distance replaces the best, so the lowest quality wins a tie.
        if (distance < bestDistance) {
            best = quality;
            bestDistance = distance;
        }
    }
    return best;
}

int EstimateQuality(const TJpegBlocks& blocks)
{
    return EstimateQuality(blocks.QuantTable(blocks.Components().front().QuantTable));
}

ESampling SourceSampling(const TJpegBlocks& blocks)
{
    const std::vector<TComponent>& components = blocks.Components();
    if (components.size() == 1)
        return ESampling::Grey;
    // The chroma minimums start at 4, the largest factor a JPEG allows, so that any component can
    // lower them.
    int maxH = 1, maxV = 1, chromaH = 4, chromaV = 4;
    for (std::size_t i = 0; i < components.size(); ++i) {
        maxH = std::max(maxH, components[i].HorizontalSampling);
        maxV = std::max(maxV, components[i].VerticalSampling);
        if (i > 0) {
            chromaH = std::min(chromaH, components[i].HorizontalSampling);
            chromaV = std::min(chromaV, components[i].VerticalSampling);
        }
    }
    // Luma 2x2 with chroma 1x1 halves both sides. A ratio of 4 also counts as half, so 4:1:1
    // becomes S422, which keeps more chroma than the source has.
    const bool halfWidth = maxH >= 2 * chromaH;
    const bool halfHeight = maxV >= 2 * chromaV;
    if (halfWidth && halfHeight)
        return ESampling::S420;
    // Chroma at full width but not full height (4:4:0) has no standard
    // equivalent but full sampling.
    return halfWidth ? ESampling::S422 : ESampling::S444;
}

} // namespace qm::jpeg
