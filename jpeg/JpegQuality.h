#pragma once
// What a re-encoding needs to match a source: its IJG quality and its chroma
// sampling.

#include "jpeg/JpegBlocks.h"

namespace qm::jpeg {

enum class ESampling { S444, S422, S420, Grey };

// For pictures that come with no JPEG quality (PNG, BMP): often screenshots
// and graphics, whose sharp coloured edges full chroma keeps.
inline constexpr int kPlainPictureQuality = 92;
inline constexpr ESampling kPlainPictureSampling = ESampling::S444;

// The IJG quality (1..100) whose scaled ISO/IEC 10918-1 Annex K luminance
// table is nearest to the given one; exact for tables that IJG-style
// encoders made from a quality.
int EstimateQuality(const TQuantTable& luminance);
// From the table of the first component.
int EstimateQuality(const TJpegBlocks& blocks);

// The standard sampling that keeps at least the source's chroma detail.
ESampling SourceSampling(const TJpegBlocks& blocks);

} // namespace qm::jpeg
